// qiradic: builds, dumps, checks and edits ＱＩＲＡ main dictionaries.  The
// commands, their arguments and their help are the table of
// cli/commands.cc; `qiradic --help` prints them.
//
// Exit status: the table of cli/exit_status.h, which --help prints.  READING and TEXT
// are read in the locale's character set, and set and find answer in it.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/file.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "dic/dic.h"

namespace {

// The locale of the environment, as setlocale(LC_ALL, "") takes it, for
// what this program reads of it: the character set (LC_CTYPE) and the
// system's messages (LC_MESSAGES); no other category is used.  With LC_ALL
// set every category is named by it, so these two load as the whole would
// (and fail as it would); otherwise each may be named apart, and a category
// that fails leaves them all as they were, so the whole is set.
void take_locale() {
    const char* all = getenv("LC_ALL");
    if (all == nullptr || all[0] == 0) {
        setlocale(LC_ALL, "");
        return;
    }
    if (setlocale(LC_CTYPE, "") != nullptr && setlocale(LC_MESSAGES, "") == nullptr) setlocale(LC_CTYPE, "C");
}

}  // namespace

int main(int argc, char** argv) {
    file_guard_standard_fds(true);  // no dictionary or output is taken for fd 0-2
    take_locale();
    // A write past a file-size limit comes back short (a write failure the
    // journal undoes) instead of killing the program.
    signal(SIGXFSZ, SIG_IGN);
    // Memory that runs out ends the command with a message; a change under
    // way is still old or new (the journal rolls it back at the next open).
    try {
        const int status = run_qiradic(argc, argv);
        // A journal the open kept aside is named, whatever the command.
        if (dic_open_note()[0] != 0) refuse(dic_open_note());
        return status;
    } catch (const std::bad_alloc&) {
        fputs("qiradic: out of memory\n", stderr);
        return EXIT_REFUSED;
    }
}
