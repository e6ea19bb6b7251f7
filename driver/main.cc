// qirapos: changes the part-of-speech codes of words in a ＱＩＲＡ main
// dictionary.  Usage: qirapos [DICTIONARY]  (default \QIRA.DIC)
//
// Exactly one argument -h, --help, -V or --version prints the help or the
// version on standard output and ends with status 0, before the terminal is
// touched; any other first argument is the dictionary's path, used as given
// (a file named "-x" opens).
#include <csignal>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "console/console_port.h"

namespace {

const char* const HELP =
    "usage: qirapos [DICTIONARY]\n"
    "Changes the part-of-speech codes of the words in a QIRA main dictionary:\n"
    "type a reading, choose a word from the list, type its new codes.\n"
    "DICTIONARY defaults to \\QIRA.DIC (QIRA.DIC in the root directory).\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 the prompt answered with an empty line, 1 the dictionary\n"
    "could not be opened, read or written.  See qirapos(1).\n";

bool is(const char* arg, const char* a, const char* b) { return strcmp(arg, a) == 0 || strcmp(arg, b) == 0; }

}  // namespace

int main(int argc, char** argv) {
    const bool help = argc == 2 && is(argv[1], "-h", "--help");
    const bool version = argc == 2 && is(argv[1], "-V", "--version");
    if (help || version) {
        if (help) {
            fputs(HELP, stdout);
        } else {
            printf("qirapos %s\n", QIRA_VERSION);
        }
        // A full disk or a closed pipe is a failure, not a silent success.
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    }
    // The console first: its shutdown then runs after the exit handler.
    port_init();
    // A write past a file-size limit comes back short, a write failure.
    signal(SIGXFSZ, SIG_IGN);
    return qirapos_main(argc, argv);
}
