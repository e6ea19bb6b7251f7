// qiradic remove DIC READING N: word N of READING, removed in place.
#include <iostream>

#include "cli/commands.h"
#include "cli/options.h"
#include "listing/plain.h"
#include "ops/in_place.h"

namespace {

struct RemoveArgs {
    const char* path = nullptr;
    std::vector<uint8_t> reading;
    int n = 0;
};

int parse(char** argv, RemoveArgs* a) {
    a->path = argv[1];
    if (Fault fault; !parse_listing_reading(from_terminal(argv[2]), &a->reading, &fault)) return refuse(fault.reason);
    return word_number_operand(argv[3], &a->n);
}

}  // namespace

int run_remove(int, char** argv) {
    RemoveArgs a;
    if (const int status = parse(argv, &a); status != 0) return status;
    std::string removed;
    int ranges = 0;
    Fault fault;
    if (!remove_word_in_place(a.path, a.reading, a.n, &removed, &ranges, &fault)) {
        return refuse_written(a.path, fault.kind, fault.reason);
    }
    std::cout << to_terminal(removed);
    say_summary(a.path, "1 word removed, " + ranges_written(ranges));
    return 0;
}
