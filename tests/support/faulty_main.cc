// qirapos (or, built with QIRA_FAULTY_QIRADIC, qiradic) with a file fault
// armed from the environment, for the end-to-end tests of the failure
// paths: QIRA_FAULT=CALL:N:HOW, CALL one of open, seek, read, write, sync,
// create, remove; N the call that fails (from 1); HOW fail, short or kill
// (the process is cut there).
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <csignal>

#include "cli/commands.h"
#include "driver/driver.h"
#include "console/console_port.h"
#include "platform/file.h"

int main(int argc, char** argv) {
#if defined(QIRA_FAULTY_QIRADIC)
    file_guard_standard_fds(true);
    setlocale(LC_ALL, "");
#else
    port_init();
#endif
    // A write past a file-size limit comes back short, a write failure.
    signal(SIGXFSZ, SIG_IGN);
    if (const char* armed = getenv("QIRA_FAULT")) {
        const std::string s = armed;
        const size_t a = s.find(':');
        const size_t b = s.find(':', a + 1);
        const std::string call = s.substr(0, a);
        const int nth = atoi(s.substr(a + 1, b - a - 1).c_str());
        const std::string h = s.substr(b + 1);
        const FileFault how = h == "short" ? FILE_FAULT_SHORT : h == "kill" ? FILE_FAULT_KILL : FILE_FAULT_FAIL;
        const FileCall c = call == "open" ? FILE_CALL_OPEN
                           : call == "seek" ? FILE_CALL_SEEK
                           : call == "read" ? FILE_CALL_READ
                           : call == "write" ? FILE_CALL_WRITE
                           : call == "create" ? FILE_CALL_CREATE
                           : call == "remove" ? FILE_CALL_REMOVE
                                             : FILE_CALL_SYNC;
        file_fault_set(c, nth, how);
    }
#if defined(QIRA_FAULTY_QIRADIC)
    return run_qiradic(argc, argv);
#else
    return qirapos_main(argc, argv);
#endif
}
