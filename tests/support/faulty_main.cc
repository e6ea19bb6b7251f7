// qirapos with a file fault armed from the environment, for the end-to-end
// tests of the failure paths: QIRA_FAULT=CALL:N:HOW, CALL one of open, seek,
// read, write, sync; N the call that fails (from 1); HOW fail or short.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "platform/console_port.h"
#include "platform/file.h"

int main(int argc, char** argv) {
    port_init();
    if (const char* armed = getenv("QIRA_FAULT")) {
        const std::string s = armed;
        const size_t a = s.find(':');
        const size_t b = s.find(':', a + 1);
        const std::string call = s.substr(0, a);
        const int nth = atoi(s.substr(a + 1, b - a - 1).c_str());
        const FileFault how = s.substr(b + 1) == "short" ? FILE_FAULT_SHORT : FILE_FAULT_FAIL;
        const FileCall c = call == "open" ? FILE_CALL_OPEN
                           : call == "seek" ? FILE_CALL_SEEK
                           : call == "read" ? FILE_CALL_READ
                           : call == "write" ? FILE_CALL_WRITE
                                             : FILE_CALL_SYNC;
        file_fault_set(c, nth, how);
    }
    return qirapos_main(argc, argv);
}
