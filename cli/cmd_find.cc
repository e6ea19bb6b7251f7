// qiradic find [--romaji] DIC TEXT: the words whose text or reading holds TEXT.

#include "cli/commands.h"
#include "cli/options.h"
#include "ops/dic_tools.h"

namespace {

enum { ROMAJI };
const CliOption OPTIONS[] = {ROMAJI_OPTION};
// --romaji before DIC: the TEXT after it may begin with -.
const CliForm FORM = {"find", OPTIONS, 1, 2, 1};

}  // namespace

// As grep: 0 something matched, 1 nothing did, 2 the dictionary could not be
// read (what was found before the fault is still printed) or TEXT could not.
int run_find(int argc, char** argv) {
    CliArgs args;
    if (const int status = parse_cli_args(FORM, argc, argv, &args); status != 0) return status;
    if (const int status = need_operands(FORM, args, 2); status != 0) return status;
    const char* path = args.operands[0];
    std::string text;
    if (const int status = reading_operand(args.operands[1], args.given(ROMAJI), &text, 2); status != 0) return status;
    std::string out;
    Fault fault;
    const bool ok = find_words(path, text, &out, &fault);
    out_write(to_terminal(out));
    if (!ok) {
        refuse_file(path, fault.reason);
        return 2;
    }
    return out.empty() ? 1 : 0;
}
