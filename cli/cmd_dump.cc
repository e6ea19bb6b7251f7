// qiradic dump [--words] DIC
#include <iostream>
#include <iterator>

#include "cli/commands.h"
#include "ops/dic_tools.h"

namespace {

enum { WORDS };
const OptionSpec DUMP_OPTIONS[] = {{"--words", false}};

}  // namespace

int run_dump(int argc, char** argv) {
    ParsedArgs p;
    if (const int status = parse_args(argc, argv, DUMP_OPTIONS, std::size(DUMP_OPTIONS), OptionPlace::BEFORE_OPERANDS, &p)) {
        return status;
    }
    if (const int status = check_operand_count("dump", p, 1, 1)) return status;
    DumpRequest request;
    request.path = p.operands[0];
    request.words = p.value[WORDS] != nullptr;
    DumpResult dumped;
    Fault fault;
    const bool ok = dump_listing(request, &dumped, &fault);
    // A plain dump that meets a fault still prints what came before it.
    for (const std::string& piece : dumped.pieces) std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::cout.flush();
    if (!ok) return refuse_fault(request.path, fault);
    for (const std::string& d : dumped.damaged) refuse(std::string(request.path) + ": " + d + " (dumped as raw bytes)");
    return dumped.damaged.empty() ? EXIT_DONE : EXIT_DAMAGED;
}
