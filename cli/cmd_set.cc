// qiradic set DIC READING N [CODE ...]: word N's codes, written back as
// qirapos writes them.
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
    std::string reading;
    if (const int status = operand_text(argv[2], &reading); status != 0) return status;
    if (Fault fault; !parse_listing_reading(reading, &a->reading, &fault)) return refuse(fault.reason);
    a->reading.push_back(0);
    if (const int status = word_number_operand(argv[3], &a->n); status != 0) return status;
    for (int i = 4; i < argc; ++i) {
        // Read as a listing's code field; 00 is left to the label check.
        unsigned v = 0;
        if (!listing_hex_field(argv[i], 0x00, 0xFF, &v)) return refuse("codes are hex numbers 01..7F");
        a->codes.push_back(static_cast<uint8_t>(v));
    }
    if (const std::string why = codes_refusal(a->codes); !why.empty()) return refuse(why);
    return 0;
}

}  // namespace

int run_set(int argc, char** argv) {
    SetArgs a;
    if (const int status = parse(argc, argv, &a); status != 0) return status;
    std::string line;
    Fault fault;
    if (!set_word_codes(a.path, a.reading.data(), a.n, a.codes, &line, &fault)) {
        return refuse_file(a.path, fault.reason, exit_status_of(fault.kind));
    }
    std::cout << to_terminal(line) << "\n";
    return 0;
}
