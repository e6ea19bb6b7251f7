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
    std::string reading;
    if (!from_terminal_text(argv[2], &reading)) return not_locale_text("READING", argv[2]);
    if (Fault fault; !parse_listing_reading(reading, &a.reading, &fault)) return refuse(fault.reason);
    a.reading.push_back(0);
    if (!parse_word_number(argv[3], &a.n)) return word_number_error();
    for (int i = 4; i < argc; ++i) {
        uint8_t code = 0;
        if (!parse_hex_field(argv[i], &code)) return usage_error("codes are hex numbers 01..7F");
        a.codes.push_back(code);
    }
    // A code without a label is the request's fault, not the dictionary's.
    if (std::string err; !word_codes_valid(a.codes, &err)) return refuse(err);
    std::string line;
    Fault fault;
    if (!set_word_codes(a.path, a.reading.data(), a.n, a.codes, &line, &fault)) return refuse_fault(a.path, fault);
    std::cout << to_terminal(line) << "\n";
    return 0;
}
