// qiradic: builds, dumps, checks and edits ＱＩＲＡ main dictionaries.  The
// commands, their arguments and their help are the table of
// tools/commands.cc; `qiradic --help` prints them.
//
// Exit status: 0 done, 1 refused or faults found, 2 usage.  READING and TEXT
// are read in the locale's character set, and set and find answer in it.
#include <clocale>

#include "tools/commands.h"

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    return run_qiradic(argc, argv);
}
