// qiradic add DIC READING WORD ATTRIBUTE [CODE ...]
// qiradic add DIC --listing FILE
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>

#include "cli/commands.h"
#include "listing/exact.h"
#include "listing/plain.h"
#include "ops/in_place.h"
#include "platform/whole_file.h"

namespace {

enum { LISTING };
const OptionSpec ADD_OPTIONS[] = {{"--listing", true}};

}  // namespace

int run_add(int argc, char** argv) {
    AddRequest request;
    request.path = argv[1];
    // The options stand after DIC: argv[1] is the name the reader skips.
    ParsedArgs p;
    if (const int status = parse_args(argc - 1, argv + 1, ADD_OPTIONS, std::size(ADD_OPTIONS), OptionPlace::BEFORE_OPERANDS, &p)) {
        return status;
    }
    const char* listing = p.value[LISTING];
    // Where a refused word is named: the listing's line, else the dictionary.
    std::string source;
    Fault lerr;
    if (listing != nullptr) {
        if (const int status = check_operand_count("add", p, 0, 0)) return status;
        std::string text;
        if (!read_whole_file(listing, &text)) return refuse_file(listing, strerror(errno));
        source = strcmp(listing, "-") == 0 ? "standard input" : listing;
        if (listing_has_layout(text)) return refuse(source + ": add --listing takes a plain listing (no % lines)");
        if (!parse_listing(text, &request.words, &lerr)) return refuse(source + ":" + std::to_string(lerr.line) + ": " + lerr.reason);
        if (request.words.empty()) return refuse(source + ": the listing holds no word");
    } else {
        if (const int status = check_operand_count("add", p, 3, -1)) return status;
        std::string line = from_terminal(p.operands[0]) + "\t" + from_terminal(p.operands[1]) + "\t" + p.operands[2];
        for (size_t i = 3; i < p.operands.size(); ++i) line += std::string(" ") + p.operands[i];
        if (!parse_listing(line, &request.words, &lerr) || request.words.size() != 1) return refuse(lerr.reason);
    }
    AddResult added;
    Fault fault;
    if (!add_words(request, &added, &fault)) {
        if (added.refused_word < 0) return refuse_file(request.path, fault.reason);
        const std::string where = source.empty() ? std::string(request.path) + ": " : source + ":" + std::to_string(fault.line) + ": ";
        return refuse(where + fault.reason + (request.words.size() > 1 ? " (no word of the listing was added)" : ""));
    }
    for (const DicWord& w : request.words) std::cout << to_terminal(word_listing_line(w)) << "\n";
    summary_line(request.path, counted(request.words.size(), "word") + " added, " + ranges_written(added.written));
    return 0;
}
