// qiradic set [--romaji] DIC READING N [CODE ...]: word N's codes, written back as
// qirapos writes them.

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

enum { ROMAJI };
const CliOption OPTIONS[] = {ROMAJI_OPTION};
// --romaji before DIC: the READING after it may begin with -.
const CliForm FORM = {"set", OPTIONS, 1, -1, 1};

int parse(int argc, char** argv, SetArgs* a) {
    CliArgs args;
    if (const int status = parse_cli_args(FORM, argc, argv, &args); status != 0) return status;
    if (const int status = need_operands(FORM, args, 3); status != 0) return status;
    const std::vector<const char*>& op = args.operands;
    a->path = op[0];
    std::string reading;
    if (const int status = reading_operand(op[1], args.given(ROMAJI), &reading); status != 0) return status;
    if (Fault fault; !parse_listing_reading(reading, &a->reading, &fault)) return refuse(fault.reason);
    a->reading.push_back(0);
    if (const int status = word_number_operand(op[2], &a->n); status != 0) return status;
    for (size_t i = 3; i < op.size(); ++i) {
        // Read as a listing's code field; 00 is left to the label check.
        unsigned v = 0;
        if (!listing_hex_field(op[i], 0x00, 0xFF, &v)) return refuse("codes are hex numbers 01..7F");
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
    out_write(to_terminal(line) + "\n");
    return 0;
}
