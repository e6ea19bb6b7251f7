// qiradic set DIC READING N [CODE ...]: word N's codes, written back as
// qirapos writes them.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/commands.h"
#include "cli/options.h"
#include "listing/plain.h"
#include "ops/dic_tools.h"

namespace {

struct SetArgs {
    const char* path = nullptr;
    std::vector<uint8_t> reading;  // NUL-terminated
    int n = 0;
    std::vector<uint8_t> codes;
};

int parse(int argc, char** argv, SetArgs* a) {
    a->path = argv[1];
    if (Fault fault; !parse_listing_reading(from_terminal(argv[2]), &a->reading, &fault)) return refuse(fault.reason);
    a->reading.push_back(0);
    if (const int status = word_number_operand(argv[3], &a->n); status != 0) return status;
    for (int i = 4; i < argc; ++i) {
        char* end = nullptr;
        const long v = strtol(argv[i], &end, 16);
        if (end == argv[i] || *end != 0 || strlen(argv[i]) > 2 || v < 0) return usage_error("codes are hex numbers 01..7F");
        a->codes.push_back(static_cast<uint8_t>(v));
    }
    if (std::string err; !word_codes_valid(a->codes, &err)) return refuse(err);
    return 0;
}

}  // namespace

int run_set(int argc, char** argv) {
    SetArgs a;
    if (const int status = parse(argc, argv, &a); status != 0) return status;
    std::string line, err;
    const int set = set_word_codes(a.path, a.reading.data(), a.n, a.codes, &line, &err);
    if (set != 0) return refuse_written(a.path, set == 2 ? FaultKind::UNCONFIRMED : FaultKind::SYSTEM, err);
    std::cout << to_terminal(line) << "\n";
    return 0;
}
