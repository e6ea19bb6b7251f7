// qiradic add DIC READING WORD ATTRIBUTE [CODE ...]
// qiradic add DIC --listing FILE
#include <cerrno>
#include <cstdio>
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
        std::string reading, word;
        if (!from_terminal_text(p.operands[0], &reading)) return not_locale_text("READING", p.operands[0]);
        if (!from_terminal_text(p.operands[1], &word)) return not_locale_text("WORD", p.operands[1]);
        // The hex fields as set reads them; the listing line gets two digits.
        std::string line = reading + "\t" + word + "\t";
        for (size_t i = 2; i < p.operands.size(); ++i) {
            uint8_t v = 0;
            if (!parse_hex_field(p.operands[i], &v)) {
                return usage_error(i == 2 ? "the attribute is a hex number 00..7F" : "codes are hex numbers 01..7F");
            }
            char hex[4];
            snprintf(hex, sizeof hex, "%s%02X", i > 2 ? " " : "", v);
            line += hex;
        }
        if (!parse_listing(line, &request.words, &lerr) || request.words.size() != 1) return refuse(lerr.reason);
    }
    AddResult added;
    Fault fault;
    if (!add_words(request, &added, &fault)) {
        // The listing's line where there is one, else the dictionary.
        if (added.refused_word < 0 || source.empty()) return refuse_fault(request.path, fault);
        if (request.words.size() > 1) fault.reason += " (no word of the listing was added)";
        return refuse_fault_at(source, fault);
    }
    for (const DicWord& w : request.words) std::cout << to_terminal(word_listing_line(w)) << "\n";
    summary_line(request.path, counted(request.words.size(), "word") + " added, " + ranges_written(added.written));
    return 0;
}
