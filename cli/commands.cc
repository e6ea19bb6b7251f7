/*
 * Turns a command line into a call of one handler, and makes the help from the same table of rows.
 * run_qiradic answers help and version itself, finds the row by name, checks the operand count
 * against it and calls its function with the arguments shifted by one. The usage functions walk
 * that table up to its null row and wrap each synopsis and help to the terminal's width. A handler
 * may thus rely on the operand limits of its row.
 */
#include "cli/commands.h"

#include <cstring>
#include <vector>

// clang-format off
const QiradicCommand qiradic_commands[] = {
    {"build", "[--header-from OLD.DIC] [--repack] [--fit] [--force] LISTING OUT.DIC", 2, 7, run_build, "build a dictionary from a UTF-8 listing"},
    {"dump", "[--words] DIC", 1, 2, run_dump, "print a dictionary as an exact listing (--words: a plain one)"},
    {"check", "DIC", 1, 1, run_check, "report each structural fault of a dictionary, and notes"},
    {"set", "[--romaji] DIC READING N [CODE ...]", 3, -1, run_set, "change the codes of word N of READING (--romaji: READING in romaji)"},
    {"find", "[--romaji] DIC TEXT", 2, 3, run_find, "list the words whose text or reading holds TEXT (--romaji: in romaji)"},
    {"add", "[--romaji] DIC READING WORD ATTRIBUTE [CODE ...] | DIC --listing FILE", 3, -1, run_add, "add a word, or every word of a listing (- for stdin), in place"},
    {"remove", "[--romaji] DIC READING N", 3, 4, run_remove, "remove word N of READING in place (--romaji: READING in romaji)"},
    {"edit", "DIC", 1, 1, run_edit, "edit the exact listing in $VISUAL or $EDITOR and apply it in place"},
    {"codes", "", 0, 0, run_codes, "list the part-of-speech codes with their labels and legend groups"},
    {"export", "[--format mozc|msime|skk|anthy] [--forms stored|dictionary] [--encoding euc-jp|utf-8] [--notes FILE] DIC",
     1, 9, run_export,
     "write the words as another input method's text"},
    {"import",
     "[--format mozc|msime|skk|anthy|ipadic] [--forms stored|dictionary] [--default-code HH] [--rank-with FILE] "
     "[--notes FILE] FILE",
     1, -1,
     run_import, "another input method's words (FILE, - or a directory) as a listing"},
    {nullptr, nullptr, 0, 0, nullptr, nullptr},
};
// clang-format on

namespace {

constexpr size_t USAGE_WIDTH = 80;  // columns of the terminal the usage is laid out for
const std::string USAGE_LEAD = "usage: ";  // before the first synopsis; as many spaces before the others
// Built from USAGE_LEAD, so it must stay below it: objects in one source file are initialized in
// order. It comes to 7 + 4 = 11 spaces.
const std::string HELP_LEAD(USAGE_LEAD.size() + 4, ' ');  // before a help, beneath its synopsis

const char* const LISTING_SUMMARY =
    "\n"
    "Listing: one word a line, READING WORD ATTRIBUTE [CODE ...]; the reading in\n"
    "hiragana, the word as text or @hira/@kata/@half, the attribute and codes as\n"
    "one or two hex digits (qiradic codes lists the codes).  Lines starting with #\n"
    "are comments.  An exact listing (what dump prints) adds lines starting with %\n"
    "that place every byte of the file.\n"
    "A LISTING or an output of - is standard input or output; a dictionary is\n"
    "always a file.\n"
    "\n"
    "qiradic -h, --help shows this help; qiradic COMMAND --help one command's;\n"
    "qiradic -V, --version the version.\n";

// Appends text after lead, broken into lines of at most USAGE_WIDTH columns
// at spaces (with groups, only at spaces outside [...]), each further line
// indented by indent spaces.  A piece longer than a line stands alone.
void append_wrapped(std::string* out, const std::string& lead, const char* text, size_t indent, bool groups) {
    // Starts with one empty piece, so a command without operands, such as codes, still gets its
    // line.
    std::vector<std::string> pieces(1);
    int depth = 0;
    for (const char* p = text; *p != 0; ++p) {
        // Tracks how deep in brackets the scan is. With groups, "[--header-from OLD.DIC]
        // [--repack]" splits into two pieces, not three, so an option is never parted from its
        // value.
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
        // The 1 is the joining space: a line of 60 columns still takes a piece of 19, which makes
        // exactly 80, but not one of 20. The first piece on a line is never moved down, or an
        // overlong one would leave a line holding only its indent.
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
    // The lead's length is also the indent of the lines that follow: "usage: qiradic dump " is 20
    // columns, so a wrapped synopsis goes on at column 20, beneath its first argument.
    const std::string lead = lead_first + "qiradic " + c->name + " ";
    append_wrapped(out, lead, c->args, lead.size(), true);
    append_wrapped(out, HELP_LEAD, c->help, HELP_LEAD.size(), false);
}

}  // namespace

std::string qiradic_exit_status_text() {
    std::string out = "Exit status of every command (find as grep: 0 found, 1 nothing found, 2 usage\nor a dictionary it cannot read):\n";
    for (int i = 0; i < qiradic_exit_status_count; ++i) {
        out += "  " + std::to_string(qiradic_exit_statuses[i].status) + "  " + qiradic_exit_statuses[i].meaning + "\n";
    }
    return out;
}

std::string qiradic_usage() {
    std::string out;
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c) {
        append_command(&out, c, c == qiradic_commands ? USAGE_LEAD : std::string(USAGE_LEAD.size(), ' '));
    }
    return out + LISTING_SUMMARY + "\n" + qiradic_exit_status_text();
}

std::string qiradic_command_usage(const QiradicCommand* c) {
    std::string out;
    append_command(&out, c, USAGE_LEAD);
    return out;
}

// Names must match in full, with no abbreviations. The walk relies on the null row that ends the
// table.
const QiradicCommand* find_qiradic_command(const char* name) {
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c) {
        if (strcmp(c->name, name) == 0) return c;
    }
    return nullptr;
}

int run_qiradic(int argc, char** argv) {
    // No command is known yet, so null is registered; the call further down replaces it with the
    // row found, before the operand checks can raise a usage error.
    set_usage_after_errors(nullptr, qiradic_command_usage, qiradic_usage);
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        out_write(qiradic_usage());
        return finish_output(0);
    }
    if (argc >= 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) {
        if (argc > 2) return usage_error(std::string(argv[1]) + " takes no operand");
        out_write(std::string("qiradic ") + QIRA_VERSION + "\n");
        return finish_output(0);
    }
    if (argc < 2) return usage_error("no command given");
    const QiradicCommand* c = find_qiradic_command(argv[1]);
    if (c == nullptr) return usage_error(std::string("unknown command \"") + argv[1] + "\"");
    // qiradic CMD -h: that command's synopsis and help alone.
    if (argc == 3 && (strcmp(argv[2], "--help") == 0 || strcmp(argv[2], "-h") == 0)) {
        out_write(qiradic_command_usage(c));
        return finish_output(0);
    }
    set_usage_after_errors(c, qiradic_command_usage, qiradic_usage);
    // Leaves out the program and the command name. Options count as operands: "qiradic dump
    // --words X.DIC" has argc 4 and 2 operands, the most that dump's row allows.
    const int operands = argc - 2;
    if (operands < c->min_args) return usage_error(std::string(c->name) + ": too few operands");
    if (c->max_args >= 0 && operands > c->max_args) return usage_error(std::string(c->name) + ": too many operands");
    // Shifted by one, so the handler sees its own name in argv[0] and its first operand in
    // argv[1]. Its status passes through finish_output, as on the help and version paths.
    return finish_output(c->run(argc - 1, argv + 1));
}

