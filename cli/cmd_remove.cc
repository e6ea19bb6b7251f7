// qiradic remove [--romaji] DIC READING N: word N of READING, removed in place.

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

enum { ROMAJI };
const CliOption OPTIONS[] = {ROMAJI_OPTION};
// --romaji before DIC: the READING after it may begin with -.
const CliForm FORM = {"remove", OPTIONS, 1, 3, 1};

// The reading is converted in two steps: reading_operand makes listing text of the operand, from
// romaji if asked, and parse_listing_reading turns that text into the bytes the removal takes.
// Both come before the dictionary is touched.
int parse(int argc, char** argv, RemoveArgs* a) {
    CliArgs args;
    if (const int status = parse_cli_args(FORM, argc, argv, &args); status != 0) return status;
    if (const int status = need_operands(FORM, args, 3); status != 0) return status;
    a->path = args.operands[0];
    std::string reading;
    if (const int status = reading_operand(args.operands[1], args.given(ROMAJI), &reading); status != 0) return status;
    if (Fault fault; !parse_listing_reading(reading, &a->reading, &fault)) return refuse(fault.reason);
    // The status of the number's own check is the result of the whole parse, so 0 here means that
    // all three operands were accepted.
    return word_number_operand(args.operands[2], &a->n);
}

}  // namespace

int run_remove(int argc, char** argv) {
    RemoveArgs a;
    if (const int status = parse(argc, argv, &a); status != 0) return status;
    std::string removed;
    int ranges = 0;
    Fault fault;
    if (!remove_word_in_place(a.path, a.reading, a.n, &removed, &ranges, &fault)) {
        return refuse_file(a.path, fault.reason, exit_status_of(fault.kind));
    }
    // The removal itself fills in this text, so it is printed only once the removal has succeeded.
    out_write(to_terminal(removed));
    say_summary(a.path, "1 word removed, " + ranges_written(ranges));
    return 0;
}
