// qirapos: changes the part-of-speech codes of words in a ＱＩＲＡ main
// dictionary.  Usage: qirapos [DICTIONARY]  (default \QIRA.DIC)
#include <csignal>

#include "driver/driver.h"
#include "platform/console_port.h"

int main(int argc, char** argv) {
    // The console first: its shutdown then runs after the exit handler.
    port_init();
    // A write past a file-size limit comes back short, a write failure.
    signal(SIGXFSZ, SIG_IGN);
    return qirapos_main(argc, argv);
}
