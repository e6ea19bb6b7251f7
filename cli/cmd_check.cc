// qiradic check DIC: each structural fault, then the notes.

#include "cli/commands.h"
#include "ops/dic_tools.h"

int run_check(int, char** argv) {
    const char* path = argv[1];
    std::vector<std::string> faults, notes;
    Fault fault;
    if (!check_dictionary(path, &faults, &fault, &notes)) return refuse_file(path, fault.reason);
    for (const std::string& f : faults) out_write(text_only(std::string(path) + ": " + f) + "\n");
    // Notes: what is harmless; they do not change the status.
    for (const std::string& n : notes) out_write(text_only(std::string(path) + ": note: " + n) + "\n");
    return faults.empty() ? EXIT_DONE : EXIT_DAMAGED;
}
