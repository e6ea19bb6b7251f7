/*
 * Runs the qiradic command line: run_qiradic finds argv[1] in qiradic_commands, checks the operand
 * count against that row and calls its handler. Search text and readings typed by the user pass
 * through from_terminal, and the words found or changed through to_terminal, so the code between
 * them sees UTF-8. The exit status is 0 for success, 1 when the work fails or check finds faults,
 * and 2 for a wrong command line.
 */
#include "tools/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "dic/dic.h"
#include "dic/journal.h"
#include "dic/writer.h"
#include "platform/charset.h"
#include "platform/convert.h"
#include "tools/dic_tools.h"
#include "tools/fit.h"
#include "tools/listing_text.h"

// clang-format off
const QiradicCommand qiradic_commands[] = {
    {"build", "[--fit] LISTING OUT.DIC", 2, 3, run_build, "build a dictionary from a UTF-8 listing"},
    {"dump", "DIC", 1, 1, run_dump, "print a dictionary as a listing"},
    {"check", "DIC", 1, 1, run_check, "report each structural fault of a dictionary"},
    {"set", "DIC READING N [CODE ...]", 3, -1, run_set, "change the codes of word N of READING"},
    {"find", "DIC TEXT", 2, 2, run_find, "list the words whose text or reading contains TEXT"},
    {"export", "--format mozc|msime [--forms stored] DIC", 3, 5, run_export,
     "write the words in another input method's text"},
    {"import", "--format mozc|msime|skk|ipadic [--forms stored] [--default-code HH] SOURCE|-", 2, 7, run_import,
     "another input method's words as a listing"},
    {nullptr, nullptr, 0, 0, nullptr, nullptr},
};
// clang-format on

namespace {

constexpr size_t HELP_COLUMN = 32;  // where the help starts after "qiradic NAME ARGS"

const char* const LISTING_SUMMARY =
    "\n"
    "Listing: one word a line, READING WORD ATTRIBUTE [CODE ...]; the reading in\n"
    "hiragana, the word as text or @hira/@kata/@half, the attribute and codes as\n"
    "two hex digits.  Lines starting with # are comments.\n";

}  // namespace

std::string qiradic_usage() {
    std::string out;
    // Stops at the row with a null name, so new commands go above it.
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c) {
        std::string synopsis = std::string("qiradic ") + c->name + " " + c->args;
        // "qiradic dump DIC" is 16 characters and gets 16 spaces to reach column 32; the set
        // synopsis is 36 characters long, so it gets two spaces and its help starts further right.
        synopsis.append(synopsis.size() + 2 <= HELP_COLUMN ? HELP_COLUMN - synopsis.size() : 2, ' ');
        out += (c == qiradic_commands ? "usage: " : "       ") + synopsis + c->help + "\n";
    }
    return out + LISTING_SUMMARY;
}

const QiradicCommand* find_qiradic_command(const char* name) {
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c) {
        if (strcmp(c->name, name) == 0) return c;
    }
    return nullptr;
}

int run_qiradic(int argc, char** argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        std::cout << qiradic_usage();
        return 0;
    }
    if (argc < 2) return usage_error("no command given");
    const QiradicCommand* c = find_qiradic_command(argv[1]);
    if (c == nullptr) return usage_error((std::string("unknown command \"") + argv[1] + "\"").c_str());
    const int operands = argc - 2;
    // A negative max_args sets no upper limit, as for set, whose list of codes may be of any
    // length here.
    if (operands < c->min_args || (c->max_args >= 0 && operands > c->max_args)) {
        return usage_error((std::string(c->name) + " takes " + c->args).c_str());
    }
    // Drops the program name: the handler finds the command in argv[0], its operands from argv[1],
    // and an argc one above the operand count.
    return c->run(argc - 1, argv + 1);
}

int usage_error(const char* what) {
    std::cerr << "qiradic: " << what << "\n" << qiradic_usage();
    return 2;
}

int refuse(const std::string& what) {
    std::cerr << "qiradic: " << what << "\n";
    return 1;
}

namespace {

bool locale_is_utf8() { return strcmp(locale_iconv_name(), "UTF-8") == 0; }

std::string recode(const std::string& in, const char* to, const char* from) {
    std::string out;
    // Each byte that does not convert gives one "?", so a three-byte character the target lacks
    // can show as three.
    convert_text(to, from, in, &out, "?");
    return out;
}

}  // namespace

std::string from_terminal(const char* arg) { return locale_is_utf8() ? arg : recode(arg, "UTF-8", locale_iconv_name()); }

std::string to_terminal(const std::string& utf8) {
    return locale_is_utf8() ? utf8 : recode(utf8, locale_iconv_name(), "UTF-8");
}

bool read_whole_file(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    // For an empty file this sets the fail bit of ss and adds nothing; the result is still true,
    // with an empty string.
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

namespace {

}  // namespace

int run_build(int argc, char** argv) {
    // The table admits two or three operands, so argc is 3 or 4, and with three the flag has to
    // come first.
    const bool fit_only = argc == 4;
    if (fit_only && strcmp(argv[1], "--fit") != 0) return usage_error("build takes [--fit] LISTING OUT.DIC");
    const char* listing_path = argv[fit_only ? 2 : 1];
    const char* out_path = argv[fit_only ? 3 : 2];
    std::string text;
    if (!read_whole_file(listing_path, &text)) return refuse(std::string("cannot read ") + listing_path);
    std::vector<ListingWord> words;
    std::vector<uint8_t> file;
    ListingError err;
    BuildStats stats;
    FitResult fit;
    const bool parsed = parse_listing(text, &words, &err);
    bool built = parsed && build_dictionary(words, &file, &err, &stats);
    // More words than one dictionary holds: say how much fits, or build that.
    if (parsed && !built && err.too_big) {
        ListingError fit_err;
        built = build_fitting(words, &file, &fit_err, &stats, &fit);
        // Without --fit the smaller dictionary is dropped: the user learns how much would fit and
        // no file is written.
        if (built && !fit_only) {
            std::cerr << listing_path << ": the words need more than one dictionary: " << fit_summary(fit)
                      << " (qiradic build --fit builds those)\n";
            return 1;
        }
        if (!built) err = fit_err;
    }
    if (!built) {
        std::cerr << listing_path;
        if (err.line > 0) std::cerr << ":" << err.line;
        std::cerr << ": " << err.reason << "\n";
        return 1;
    }
    if (fit.stop_line > 0) std::cerr << listing_path << ": --fit: " << fit_summary(fit) << "\n";
    // Never over the listing or a dictionary in use; nothing left behind.
    if (dic_write_new_file(out_path, file.data(), file.size(), listing_path) != 0) return refuse(dic_error_reason());
    std::cerr << out_path << ": " << stats.words << " words, " << stats.records << " readings, " << stats.blocks
              << " blocks\n";
    return 0;
}

int run_dump(int, char** argv) {
    std::string out;
    std::string err;
    const bool ok = dump_dictionary(argv[1], &out, &err);
    // Printed before the result is looked at, so the words ahead of a damaged block still come
    // out. The text stays UTF-8 whatever the locale, as build reads its listing without
    // conversion.
    std::cout << out;
    return ok ? 0 : refuse(err);
}

int run_check(int, char** argv) {
    const char* path = argv[1];
    std::vector<std::string> faults;
    std::string err;
    if (!check_dictionary(path, &faults, &err)) return refuse(err);
    for (const std::string& f : faults) std::cout << path << ": " << f << "\n";
    return faults.empty() ? 0 : 1;
}

int run_set(int argc, char** argv) {
    const char* path = argv[1];
    std::vector<uint8_t> reading;
    std::string err;
    if (!parse_listing_reading(from_terminal(argv[2]), &reading, &err)) return refuse(err);
    // set_word_codes takes the reading as a zero-terminated string, and the parsed codes have no
    // terminator.
    reading.push_back(0);
    char* end = nullptr;
    const long n = strtol(argv[3], &end, 10);
    // The range is tested while n is still a long, so the cast to int below cannot cut it.
    if (end == argv[3] || *end != 0 || n < 1 || n > MAX_ENTRIES) return usage_error("N must be a word number from 1");
    std::vector<uint8_t> codes;
    for (int i = 4; i < argc; ++i) {
        const long v = strtol(argv[i], &end, 16);
        // Two characters at most keep v within FF, so the cast to a byte loses nothing.
        if (end == argv[i] || *end != 0 || strlen(argv[i]) > 2 || v < 0) return usage_error("codes are hex numbers 01..7F");
        codes.push_back(static_cast<uint8_t>(v));
    }
    std::string line;
    if (set_word_codes(path, reading.data(), static_cast<int>(n), codes, &line, &err) != 0) return refuse(err);
    std::cout << to_terminal(line) << "\n";
    return 0;
}

int run_find(int, char** argv) {
    std::string out;
    std::string err;
    const bool ok = find_words(argv[1], from_terminal(argv[2]), &out, &err);
    // The number in each line found is the N that set expects.
    std::cout << to_terminal(out);
    return ok ? 0 : refuse(err);
}
