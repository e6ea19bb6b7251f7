// qiradic dump [--words] DIC: the exact listing, or the plain one.

#include "cli/commands.h"
#include "cli/options.h"
#include "ops/dic_tools.h"

namespace {

// Row 0 is the one that args.given(0) asks about in run_dump.
const CliOption OPTIONS[] = {{"--words", false}};
const CliForm FORM = {"dump", OPTIONS, 1, 1, -1};

struct DumpArgs {
    bool words = false;
    const char* path = nullptr;
};

}  // namespace

int run_dump(int argc, char** argv) {
    CliArgs args;
    if (const int status = parse_cli_args(FORM, argc, argv, &args); status != 0) return status;
    if (const int status = need_operands(FORM, args, 1); status != 0) return status;
    // Filled by position: the values must follow the order of the fields in DumpArgs.
    const DumpArgs a{args.given(0), args.operands[0]};
    Fault fault;
    std::vector<std::string> pieces;
    // Flushes as well as writes, so that the listing is out before any fault is reported after it.
    const auto print = [&pieces] {
        for (const std::string& p : pieces) out_write(p);
        out_flush();
    };
    if (a.words) {
        // What was listed before a fault is printed, then the fault.
        const bool ok = dump_dictionary_pieces(a.path, &pieces, &fault);
        print();
        return ok ? EXIT_DONE : refuse_file(a.path, fault.reason, exit_status_of(fault.kind));
    }
    std::vector<std::string> damaged;
    // Failure here prints no listing at all, unlike --words. Damaged parts are no such failure:
    // the listing is printed whole, each part is then reported, and the status becomes
    // EXIT_DAMAGED. The value refuse returns is not used.
    if (!dump_exact_pieces(a.path, &pieces, &damaged, &fault)) return refuse_file(a.path, fault.reason);
    print();
    for (const std::string& d : damaged) refuse(std::string(a.path) + ": " + d + " (dumped as raw bytes)");
    return damaged.empty() ? EXIT_DONE : EXIT_DAMAGED;
}
