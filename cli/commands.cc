#include "cli/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "dic/dic.h"
#include "platform/whole_file.h"
#include "dic/journal.h"
#include "dic/writer.h"
#include "text/charset.h"
#include "text/convert.h"
#include "text/utf8.h"
#include "ops/in_place.h"
#include "ops/dic_tools.h"
#include "listing/exact.h"
#include "ops/fit.h"
#include "listing/plain.h"

const char* const ADD_ARGS = "DIC READING WORD ATTRIBUTE [CODE ...] | DIC --listing FILE";

// clang-format off
const QiradicCommand qiradic_commands[] = {
    {"build", "[--header-from OLD.DIC] [--repack] [--fit] LISTING OUT.DIC", 2, 6, run_build, "build a dictionary from a UTF-8 listing"},
    {"dump", "[--words] DIC", 1, 2, run_dump, "print a dictionary as an exact listing (--words: a plain one)"},
    {"check", "DIC", 1, 1, run_check, "report each structural fault of a dictionary, and notes"},
    {"set", "DIC READING N [CODE ...]", 3, -1, run_set, "change the codes of word N of READING"},
    {"find", "DIC TEXT", 2, 2, run_find, "list the words whose text or reading contains TEXT"},
    {"add", ADD_ARGS, 3, -1, run_add, "add a word, or every word of a listing (- for stdin), in place"},
    {"remove", "DIC READING N", 3, 3, run_remove, "remove word N of READING in place"},
    {"edit", "DIC", 1, 1, run_edit, "edit the exact listing in $VISUAL or $EDITOR and apply it in place"},
    {"export", "[--format mozc|msime] [--forms stored|dictionary] DIC", 1, 5, run_export,
     "write the words as another input method's text"},
    {"import", "[--format mozc|msime|skk|ipadic] [--forms stored|dictionary] [--default-code HH] FILE", 1, 7,
     run_import, "another input method's words (FILE, - or a directory) as a listing"},
    {nullptr, nullptr, 0, 0, nullptr, nullptr},
};
// clang-format on

namespace {

constexpr size_t USAGE_WIDTH = 80;  // columns of the terminal the usage is laid out for
const std::string USAGE_LEAD = "usage: ";  // before the first synopsis; as many spaces before the others
const std::string HELP_LEAD(USAGE_LEAD.size() + 4, ' ');  // before a help, beneath its synopsis

const char* const LISTING_SUMMARY =
    "\n"
    "Listing: one word a line, READING WORD ATTRIBUTE [CODE ...]; the reading in\n"
    "hiragana, the word as text or @hira/@kata/@half, the attribute and codes as\n"
    "two hex digits.  Lines starting with # are comments.  An exact listing (what\n"
    "dump prints) adds lines starting with % that place every byte of the file.\n"
    "A LISTING or an output of - is standard input or output; a dictionary is\n"
    "always a file.\n"
    "\n"
    "qiradic -h, --help shows this help; qiradic COMMAND --help one command's;\n"
    "qiradic -V, --version the version.\n";

// Appends text after lead, broken into lines of at most USAGE_WIDTH columns
// at spaces (with groups, only at spaces outside [...]), each further line
// indented by indent spaces.  A piece longer than a line stands alone.
void append_wrapped(std::string* out, const std::string& lead, const char* text, size_t indent, bool groups) {
    std::vector<std::string> pieces(1);
    int depth = 0;
    for (const char* p = text; *p != 0; ++p) {
        depth += *p == '[' ? 1 : *p == ']' ? -1 : 0;
        if (*p == ' ' && (!groups || depth == 0)) {
            pieces.emplace_back();
        } else {
            pieces.back() += *p;
        }
    }
    std::string line = lead;
    bool first = true;
    for (const std::string& piece : pieces) {
        if (!first && line.size() + 1 + piece.size() > USAGE_WIDTH) {
            *out += line + "\n";
            line.assign(indent, ' ');
            first = true;
        }
        line += (first ? "" : " ") + piece;
        first = false;
    }
    *out += line + "\n";
}

// One command's synopsis and help, the synopsis after lead_first.
void append_command(std::string* out, const QiradicCommand* c, const std::string& lead_first) {
    const std::string lead = lead_first + "qiradic " + c->name + " ";
    append_wrapped(out, lead, c->args, lead.size(), true);
    append_wrapped(out, HELP_LEAD, c->help, HELP_LEAD.size(), false);
}

}  // namespace

std::string qiradic_usage() {
    std::string out;
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c) {
        append_command(&out, c, c == qiradic_commands ? USAGE_LEAD : std::string(USAGE_LEAD.size(), ' '));
    }
    return out + LISTING_SUMMARY;
}

std::string qiradic_command_usage(const QiradicCommand* c) {
    std::string out;
    append_command(&out, c, USAGE_LEAD);
    return out;
}

const QiradicCommand* find_qiradic_command(const char* name) {
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c) {
        if (strcmp(c->name, name) == 0) return c;
    }
    return nullptr;
}

namespace {

// The command being run, for its usage after a usage error.
const QiradicCommand* usage_command = nullptr;

// A full disk or a closed pipe on standard output is a failure, not a
// silent success.
int finish(int status) {
    std::cout.flush();
    if (!std::cout && status == 0) {  // a command that failed has said why
        std::cerr << "qiradic: standard output: cannot write\n";
        return 1;
    }
    return status;
}

}  // namespace

int run_qiradic(int argc, char** argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        std::cout << qiradic_usage();
        return finish(0);
    }
    if (argc >= 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) {
        if (argc > 2) return usage_error((std::string(argv[1]) + " takes no operand").c_str());
        std::cout << "qiradic " << QIRA_VERSION << "\n";
        return finish(0);
    }
    if (argc < 2) return usage_error("no command given");
    const QiradicCommand* c = find_qiradic_command(argv[1]);
    if (c == nullptr) return usage_error((std::string("unknown command \"") + argv[1] + "\"").c_str());
    // qiradic CMD -h: that command's synopsis and help alone.
    if (argc == 3 && (strcmp(argv[2], "--help") == 0 || strcmp(argv[2], "-h") == 0)) {
        std::cout << qiradic_command_usage(c);
        return finish(0);
    }
    usage_command = c;
    const int operands = argc - 2;
    if (operands < c->min_args) return usage_error((std::string(c->name) + ": too few operands").c_str());
    if (c->max_args >= 0 && operands > c->max_args) return usage_error((std::string(c->name) + ": too many operands").c_str());
    return finish(c->run(argc - 1, argv + 1));
}

// A usage error of a command is followed by that command's usage, so that
// the reason stays on the screen; without a known command, by every one.
int usage_error(const char* what) {
    std::cerr << "qiradic: " << text_only(what) << "\n";
    if (usage_command != nullptr) {
        std::cerr << qiradic_command_usage(usage_command) << "(qiradic --help lists every command)\n";
    } else {
        std::cerr << qiradic_usage();
    }
    return 2;
}

int unexpected_operand(const char* command, const char* arg) {
    if (arg[0] == '-' && arg[1] != 0) return usage_error((std::string("unknown option \"") + arg + "\"").c_str());
    return usage_error((std::string(command) + ": too many operands").c_str());
}

int refuse(const std::string& what) {
    std::cerr << "qiradic: " << text_only(what) << "\n";
    return 1;
}

int refuse_file(const char* path, const std::string& reason) { return refuse(std::string(path) + ": " + reason); }

int written_unconfirmed(const char* path, const std::string& reason) {
    refuse_file(path, reason);
    return STATUS_WRITTEN_UNCONFIRMED;
}

namespace {

bool locale_is_utf8() { return strcmp(locale_iconv_name(), "UTF-8") == 0; }

bool is_control(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string text_only(const std::string& message) {
    std::string out;
    const bool utf8 = locale_is_utf8();
    for (size_t i = 0; i < message.size();) {
        uint32_t cp = static_cast<uint8_t>(message[i]);
        // Outside UTF-8 a byte of 0x80 or more belongs to a multibyte
        // character of the locale's set (Shift-JIS trail bytes are 0x40 up).
        const size_t n = !utf8 || cp < 0x80 ? 1 : utf8_decode(message.data() + i, message.size() - i, &cp);
        if (n == 0 || (is_control(cp) && (utf8 || cp < 0x80))) {
            out += '?';
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(message, i, n);
        i += n;
    }
    return out;
}

namespace {

std::string recode(const std::string& in, const char* to, const char* from) {
    std::string out;
    convert_text(to, from, in, &out, "?");
    return out;
}

}  // namespace

std::string from_terminal(const char* arg) { return locale_is_utf8() ? arg : recode(arg, "UTF-8", locale_iconv_name()); }

std::string to_terminal(const std::string& utf8) {
    return locale_is_utf8() ? utf8 : recode(utf8, locale_iconv_name(), "UTF-8");
}

bool write_output(const char* path, const std::string& bytes, const char* source, std::string* reason,
                  bool* unconfirmed) {
    if (strcmp(path, "-") == 0) {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        if (!std::cout) *reason = "standard output: cannot write";
        return static_cast<bool>(std::cout);
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    Fault fault;
    if (dic_write_new_file(path, data, bytes.size(), source != nullptr ? source : "", &fault)) return true;
    *reason = fault.reason;
    if (unconfirmed != nullptr) *unconfirmed = fault.kind == FaultKind::UNCONFIRMED;
    return false;
}

int run_build(int argc, char** argv) {
    const char* header_from = nullptr;
    bool repack = false, fit_only = false;
    int i = 1;
    for (; i < argc - 2; ++i) {
        if (strcmp(argv[i], "--header-from") == 0 && i + 1 < argc - 2) {
            header_from = argv[++i];
        } else if (strncmp(argv[i], "--header-from=", 14) == 0) {
            header_from = argv[i] + 14;
        } else if (strcmp(argv[i], "--repack") == 0) {
            repack = true;
        } else if (strcmp(argv[i], "--fit") == 0) {
            fit_only = true;
        } else if (strcmp(argv[i], "--header-from") == 0) {
            return usage_error("--header-from needs OLD.DIC before LISTING OUT.DIC");
        } else {
            return unexpected_operand("build", argv[i]);
        }
    }
    if (i != argc - 2) return usage_error("build: too few operands");
    const char* listing_path = argv[argc - 2];
    const char* out_path = argv[argc - 1];
    // Messages name a listing of - as standard input, as import and add do.
    const std::string listing_name = strcmp(listing_path, "-") == 0 ? "standard input" : listing_path;
    if (strcmp(out_path, "-") == 0) return refuse_file(out_path, "a dictionary is a file, not standard output");
    // A header file at fault is named itself, before the listing is read.
    KeptHeader kept;
    if (std::string why; header_from != nullptr && !read_kept_header(header_from, &kept, &why)) return refuse_file(header_from, why);
    const KeptHeader* keep = header_from != nullptr ? &kept : nullptr;
    std::string text;
    if (!read_whole_file(listing_path, &text)) return refuse_file(listing_name.c_str(), strerror(errno));
    std::vector<DicWord> words;
    std::vector<uint8_t> file;
    Fault err;
    BuildStats stats;
    FitResult fit;
    bool built = false;
    if (listing_has_layout(text)) {
        // An exact listing: its layout, or (--repack) its records afresh.
        if (fit_only) return usage_error("--fit takes a plain listing");
        built = make_dictionary_bytes(text, keep, repack, &file, &err, &stats);
    } else {
        const bool parsed = parse_listing(text, &words, &err);
        const int index_end = keep != nullptr ? keep->index_end : DIC_HEADER_SIZE;
        built = parsed && build_dictionary(words, &file, &err, &stats, index_end);
        // More words than one dictionary holds: say how much fits, or build that.
        if (parsed && !built && err.kind == FaultKind::TOO_BIG) {
            Fault fit_err;
            built = build_fitting(words, &file, &fit_err, &stats, &fit, index_end);
            if (built && !fit_only) {
                return refuse_file(listing_name.c_str(), "the words need more than one dictionary: " + fit_summary(fit) +
                                                     " (qiradic build --fit builds those)");
            }
            if (!built) err = fit_err;
        }
        if (built && keep != nullptr) built = take_kept_header(&file, *keep, &err);
    }
    if (!built) {
        std::string where = listing_name;
        if (err.line > 0) where += ":" + std::to_string(err.line);
        return refuse_file(where.c_str(), err.reason);
    }
    if (fit.stop_line > 0) std::cerr << text_only(listing_name) << ": --fit: " << fit_summary(fit) << "\n";
    // Never over the listing or a dictionary in use; nothing left behind.
    std::string why;
    if (bool unconfirmed = false; !write_output(out_path, std::string(file.begin(), file.end()), listing_path, &why, &unconfirmed)) {
        return unconfirmed ? written_unconfirmed(out_path, why) : refuse_file(out_path, why);
    }
    std::cerr << text_only(out_path) << ": " << counted(stats.words, "word") << ", " << counted(stats.records, "reading") << ", "
              << counted(stats.blocks, "block") << "\n";
    return 0;
}

int run_check(int, char** argv) {
    const char* path = argv[1];
    std::vector<std::string> faults, notes;
    std::string err;
    if (!check_dictionary(path, &faults, &err, &notes)) return refuse_file(path, err);
    for (const std::string& f : faults) std::cout << text_only(std::string(path) + ": " + f) << "\n";
    // Notes: what is harmless; they do not change the status.
    for (const std::string& n : notes) std::cout << text_only(std::string(path) + ": note: " + n) << "\n";
    return faults.empty() ? 0 : 1;
}

int run_set(int argc, char** argv) {
    const char* path = argv[1];
    std::vector<uint8_t> reading;
    std::string err;
    if (Fault fault; !parse_listing_reading(from_terminal(argv[2]), &reading, &fault)) return refuse(fault.reason);
    reading.push_back(0);
    char* end = nullptr;
    const long n = strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != 0 || n < 1 || n > MAX_ENTRIES) return usage_error(("N must be a word number, 1 to " + std::to_string(MAX_ENTRIES)).c_str());
    std::vector<uint8_t> codes;
    for (int i = 4; i < argc; ++i) {
        const long v = strtol(argv[i], &end, 16);
        if (end == argv[i] || *end != 0 || strlen(argv[i]) > 2 || v < 0) return usage_error("codes are hex numbers 01..7F");
        codes.push_back(static_cast<uint8_t>(v));
    }
    if (!word_codes_valid(codes, &err)) return refuse(err);
    std::string line;
    const int set = set_word_codes(path, reading.data(), static_cast<int>(n), codes, &line, &err);
    if (set == 2) return written_unconfirmed(path, err);
    if (set != 0) return refuse_file(path, err);
    std::cout << to_terminal(line) << "\n";
    return 0;
}

// As grep: 0 something matched, 1 nothing did, 2 the dictionary could not be
// read (what was found before the fault is still printed).
int run_find(int, char** argv) {
    std::string out;
    std::string err;
    const bool ok = find_words(argv[1], from_terminal(argv[2]), &out, &err);
    std::cout << to_terminal(out);
    if (!ok) {
        refuse_file(argv[1], err);
        return 2;
    }
    return out.empty() ? 1 : 0;
}
