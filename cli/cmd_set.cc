// qiradic set DIC READING N [CODE ...]
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/commands.h"
#include "listing/plain.h"
#include "ops/dic_tools.h"

namespace {

struct SetArgs {
    const char* path;
    std::vector<uint8_t> reading;  // NUL-terminated
    int n = 0;
    std::vector<uint8_t> codes;
};

}  // namespace

int run_set(int argc, char** argv) {
    SetArgs a;
    a.path = argv[1];
    std::string err;
    if (Fault fault; !parse_listing_reading(from_terminal(argv[2]), &a.reading, &fault)) return refuse(fault.reason);
    a.reading.push_back(0);
    if (!parse_word_number(argv[3], &a.n)) return word_number_error();
    for (int i = 4; i < argc; ++i) {
        char* end = nullptr;
        const long v = strtol(argv[i], &end, 16);
        if (end == argv[i] || *end != 0 || strlen(argv[i]) > 2 || v < 0) return usage_error("codes are hex numbers 01..7F");
        a.codes.push_back(static_cast<uint8_t>(v));
    }
    // A code without a label is the request's fault, not the dictionary's.
    if (!word_codes_valid(a.codes, &err)) return refuse(err);
    std::string line;
    if (set_word_codes(a.path, a.reading.data(), a.n, a.codes, &line, &err) != 0) return refuse_file(a.path, err);
    std::cout << to_terminal(line) << "\n";
    return 0;
}
