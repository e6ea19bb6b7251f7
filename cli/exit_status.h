// The one table of qiradic's exit statuses: every command ends with one of
// these, and `qiradic --help` and qiradic(1) print the table.  find keeps
// grep's: 0 something found, 1 nothing found, 2 a usage error or a
// dictionary it cannot read.
#pragma once

#include "platform/fault.h"

enum QiradicExit : int {
    EXIT_DONE = 0,         // done (check: no fault found)
    EXIT_REFUSED = 1,      // refused: the input, a file or the system did not allow it; nothing written
    EXIT_USAGE = 2,        // a usage error: a command, an option or an operand it does not take
    EXIT_DAMAGED = 3,      // the dictionary is damaged (check: faults found; dump: blocks dumped as raw bytes)
    EXIT_NOT_FOUND = 4,    // the reading or the word asked for is not in the dictionary
    EXIT_UNCONFIRMED = 5,  // written, but the system could not confirm that it reached the disk
};

struct ExitStatusRow {
    QiradicExit status;
    const char* meaning;  // as --help prints it
};

// The table, in status order, as --help and the manual page print it.
extern const ExitStatusRow qiradic_exit_statuses[];
extern const int qiradic_exit_status_count;

// The status of a command that failed with a fault of that kind.
int exit_status_of(FaultKind kind);
