// qiradic add [--romaji] DIC READING WORD ATTRIBUTE [CODE ...]
// qiradic add DIC --listing FILE
// The words go into the dictionary in place, all of them or none.
#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "cli/options.h"
#include "listing/exact.h"
#include "listing/plain.h"
#include "ops/in_place.h"
#include "platform/whole_file.h"

namespace {

// These values index OPTIONS and the values and given() of the parsed arguments, so they must stay
// in the order of the rows below: LISTING is row 0, ROMAJI row 1.
enum { LISTING, ROMAJI };
const CliOption OPTIONS[] = {{"--listing", true}, ROMAJI_OPTION};
// DIC, then --listing FILE or the word's fields (a WORD may begin with -).
const CliForm FORM = {"add", OPTIONS, 2, -1, 2};

struct AddArgs {
    const char* path = nullptr;
    std::vector<DicWord> words;
    std::string source = "add";  // the listing's name, or "add" for a word of the command line
};

// Returns 0 with words filled, or the exit status of a refusal already reported. Both sources of
// words end in parse_listing and codes_refusal, and run_add goes to the dictionary only after a 0,
// so a mistake found here leaves it untouched.
int parse(int argc, char** argv, AddArgs* a) {
    CliArgs args;
    if (const int status = parse_cli_args(FORM, argc, argv, &args); status != 0) return status;
    a->path = args.operands[0];
    Fault lerr;
    if (const char* file = args.values[LISTING]; file != nullptr) {
        // With --listing the words come from the file, so DIC must be the only operand.
        if (args.operands.size() > 1) return usage_error("add: too many operands");
        if (args.given(ROMAJI)) return usage_error("add: --romaji reads a READING of the command line, not a listing");
        std::string text;
        if (!read_whole_file(file, &text)) return refuse_file(file, strerror(errno));
        a->source = input_name(file);
        if (listing_has_layout(text)) return refuse(a->source + ": add --listing takes a plain listing (no % lines)");
        if (!parse_listing(text, &a->words, &lerr)) return refuse(a->source + ":" + std::to_string(lerr.line) + ": " + lerr.reason);
        if (a->words.empty()) return refuse(a->source + ": the listing holds no word");
        // Every word's codes are checked before the caller writes: a bad code on the last line
        // stops the first word too.
        for (const DicWord& w : a->words) {
            const std::string why = codes_refusal(w.codes);
            if (!why.empty()) return refuse(a->source + ":" + std::to_string(w.line) + ": " + why + " (no word of the listing was added)");
        }
        return 0;
    }
    if (const int status = need_operands(FORM, args, 4); status != 0) return status;
    std::string reading, word;
    if (const int status = reading_operand(args.operands[1], args.given(ROMAJI), &reading); status != 0) return status;
    if (const int status = operand_text(args.operands[2], &word); status != 0) return status;
    // The operands are joined into one line of a plain listing, so that the command line and a
    // file obey the same parser. Operands DIC R W A C1 C2 give R, tab, W, tab, "A C1 C2"; the loop
    // starts at 4 because the codes follow the first four operands.
    std::string line = reading + "\t" + word + "\t" + args.operands[3];
    for (size_t i = 4; i < args.operands.size(); ++i) line += std::string(" ") + args.operands[i];
    // The joined line must give exactly one word; anything else is refused.
    if (!parse_listing(line, &a->words, &lerr) || a->words.size() != 1) return refuse(lerr.reason);
    if (const std::string why = codes_refusal(a->words[0].codes); !why.empty()) return refuse(std::string(a->path) + ": " + why);
    return 0;
}

}  // namespace

int run_add(int argc, char** argv) {
    AddArgs a;
    if (const int status = parse(argc, argv, &a); status != 0) return status;
    // A refused still negative after a failure means that no single word is to blame, and the
    // message then names only the dictionary.
    int ranges = 0, refused = -1;
    Fault fault;
    if (!add_words_in_place(a.path, a.words, &ranges, &refused, &fault)) {
        const int status = exit_status_of(fault.kind);
        if (refused < 0) return refuse_file(a.path, fault.reason, status);
        // The listing's line where there is one, else the dictionary.
        const std::string where = a.source == "add" ? std::string(a.path) + ": " : a.source + ":" + std::to_string(fault.line) + ": ";
        return refuse(where + fault.reason + (a.words.size() > 1 ? " (no word of the listing was added)" : ""), status);
    }
    // Reached only after the write succeeded, so a failed add lists no words on standard output.
    for (const DicWord& w : a.words) out_write(to_terminal(word_listing_line(w)) + "\n");
    say_summary(a.path, counted(a.words.size(), "word") + " added, " + ranges_written(ranges));
    return 0;
}
