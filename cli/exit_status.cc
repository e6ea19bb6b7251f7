/*
 * Holds the text for each exit status and maps the kind of a fault to one, so that a command's
 * failure and the help's table share the same numbers.
 */
#include "cli/exit_status.h"

const ExitStatusRow qiradic_exit_statuses[] = {
    {EXIT_DONE, "done (check: no fault found)"},
    {EXIT_REFUSED, "refused: the input, a file or the system did not allow it; nothing written"},
    {EXIT_USAGE, "usage error"},
    {EXIT_DAMAGED, "the dictionary is damaged (check: faults found)"},
    {EXIT_NOT_FOUND, "the reading or word asked for is not in the dictionary"},
    {EXIT_UNCONFIRMED, "written, but the system could not confirm it reached the disk"},
};
const int qiradic_exit_status_count = sizeof qiradic_exit_statuses / sizeof qiradic_exit_statuses[0];

int exit_status_of(FaultKind kind) {
    // There is no default label, so a compiler can warn when a new kind is not listed.
    switch (kind) {
        case FaultKind::NONE: return EXIT_DONE;
        case FaultKind::DAMAGED: return EXIT_DAMAGED;
        case FaultKind::NOT_FOUND: return EXIT_NOT_FOUND;
        case FaultKind::UNCONFIRMED: return EXIT_UNCONFIRMED;
        case FaultKind::SYSTEM:
        case FaultKind::NO_MEMORY:
        case FaultKind::REFUSED:
        case FaultKind::TOO_BIG:
        case FaultKind::IN_USE: return EXIT_REFUSED;
    }
    // Reached only by a value outside the kinds above, which counts as a refusal.
    return EXIT_REFUSED;
}
