// qiradic export and qiradic import: words to and from other input methods.
//
//   qiradic export [--format FORMAT] [--forms stored|dictionary] [--encoding euc-jp|utf-8]
//                  [--notes FILE] DIC
//   qiradic import [--format FORMAT] [--forms stored|dictionary]
//                  [--default-code HH] [--rank-with FILE]... [--notes FILE] FILE
//
// --encoding chooses between EUC-JP and UTF-8 where a format has both (skk:
// EUC-JP unless told; anthy: UTF-8 unless told).
//
// FORMAT is a name of the table of formats (exchange/exchange.h): one that
// writes for export, one that reads for import.
//
// export writes the other input method's text to standard output (Mozc's
// unless --format says otherwise); import writes a plain listing, reading
// FILE (- for standard input, a directory for mecab-ipadic) in the format
// --format names or, without it, the one its first bytes show.  Both report
// on standard error what they read, wrote, left out and changed, and write
// every such note, one a line, to the file --notes names.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/whole_file.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "ops/dic_tools.h"
#include "exchange/exchange.h"
#include "listing/plain.h"

namespace {

struct ExchangeArgs {
    const ExchangeFormat* format = &EXCHANGE_FORMATS[0];
    bool have_format = false;
    ExchangeOptions options;
    const char* notes = nullptr;  // --notes FILE
    std::vector<const char*> rank_with;  // --rank-with FILE, in order
    const char* path = nullptr;
};

// Both commands' first three options, then each one's own.
enum { FORMAT, FORMS, NOTES, ENCODING = 3, DEFAULT_CODE = 3, RANK_WITH = 4 };
const CliOption EXPORT_OPTIONS[] = {{"--format", true}, {"--forms", true}, {"--notes", true}, {"--encoding", true}};
const CliOption IMPORT_OPTIONS[] = {
    {"--format", true}, {"--forms", true}, {"--notes", true}, {"--default-code", true}, {"--rank-with", true}};
const CliForm EXPORT_FORM = {"export", EXPORT_OPTIONS, 4, 1, -1};
const CliForm IMPORT_FORM = {"import", IMPORT_OPTIONS, 5, 1, -1};

// 0 parsed; else the exit status of a usage error.
int parse_args(int argc, char** argv, bool import, ExchangeArgs* a) {
    const CliForm& form = import ? IMPORT_FORM : EXPORT_FORM;
    CliArgs args;
    if (const int status = parse_cli_args(form, argc, argv, &args); status != 0) return status;
    if (const char* v = args.values[FORMAT]; v != nullptr) {
        a->format = exchange_format_named(v);
        if (a->format == nullptr) return usage_error(std::string("unknown format \"") + v + "\"");
        a->have_format = true;
    }
    if (const char* v = args.values[FORMS]; v != nullptr) {
        if (strcmp(v, "stored") != 0 && strcmp(v, "dictionary") != 0) return usage_error("--forms takes stored or dictionary");
        a->options.stored_forms = strcmp(v, "stored") == 0;
    }
    if (const char* v = import ? nullptr : args.values[ENCODING]; v != nullptr) {
        if (strcmp(v, "euc-jp") != 0 && strcmp(v, "utf-8") != 0) return usage_error("--encoding takes euc-jp or utf-8");
        a->options.encoding = v;
    }
    if (const char* v = import ? args.values[DEFAULT_CODE] : nullptr; v != nullptr) {
        unsigned c = 0;
        if (!listing_hex_field(v, 0x01, 0x7F, &c)) return usage_error("--default-code takes a hex code 01..7F (one or two digits)");
        a->options.default_code = static_cast<uint8_t>(c);
    }
    for (const auto& [row, value] : args.given_in_order) {
        if (import && row == RANK_WITH) a->rank_with.push_back(value);
    }
    a->notes = args.values[NOTES];
    if (a->notes != nullptr && strcmp(a->notes, "-") == 0) return usage_error("--notes takes a file: standard output has the words");
    if (const int status = need_operands(form, args, 1); status != 0) return status;
    a->path = args.operands[0];
    if (!import && a->format->write == nullptr) return usage_error("export writes " + exchange_format_names(false));
    if (import && a->format->read == nullptr) return usage_error("import reads " + exchange_format_names(true));
    return 0;
}

int finish(const std::vector<std::string>& pieces, const ExchangeReport& report, const std::string& source, bool import,
           const char* notes) {
    // The text first: the report says what was written, and comes last on a
    // terminal.
    std::string why;
    for (const std::string& piece : pieces) out_write(piece);
    if (!out_flush()) return refuse("standard output: cannot write");
    if (notes != nullptr && !write_output(notes, exchange_notes_text(report, source), nullptr, &why)) {
        return refuse_file(notes, why);
    }
    // Text only, a line at a time.
    for (const std::string& line : split_at(exchange_report_text(report, source, import), '\n')) {
        if (!line.empty()) err_write(text_only(to_terminal(line)) + "\n");
    }
    return 0;
}

}  // namespace

int run_export(int argc, char** argv) {
    ExchangeArgs a;
    if (const int status = parse_args(argc, argv, false, &a); status != 0) return status;
    Fault fault;
    DicWordLists words;
    // A large dictionary is read on a few threads while one more works out
    // the EUC-JP tables its words will want.
    constexpr long LARGE = 256L * 1024;
    struct stat st;
    std::thread tables;
    if (export_writes_euc_jp(*a.format, a.options) && stat(a.path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= LARGE) {
        try {
            tables = std::thread([&a] { export_tables_fill(*a.format, a.options); });
        } catch (const std::system_error&) {
            // No thread to be had: the export works the tables out as it goes.
        }
    }
    const bool read = dictionary_word_lists(a.path, &words, &fault);
    if (tables.joinable()) tables.join();
    if (!read) return refuse_file(a.path, fault.reason);
    std::vector<std::string> pieces;  // none: the text is written as it is made
    ExchangeReport report;
    a.options.every_note = a.notes != nullptr;  // only a notes file lists every one
    a.options.emit = [](const std::string& piece) { out_write(piece); };
    export_word_lists(words, *a.format, a.options, &pieces, &report);
    return finish(pieces, report, a.path, false, a.notes);
}

int run_import(int argc, char** argv) {
    // An import's buffers come and go by the megabyte: kept in the heap
    // when freed, for the next ones to take, rather than handed back to the
    // system and asked for (and faulted in) afresh.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    ExchangeArgs a;
    if (const int status = parse_args(argc, argv, true, &a); status != 0) return status;
    const bool stdio = strcmp(a.path, "-") == 0;
    const std::string source = stdio ? "standard input" : a.path;
    ExchangeSource src;
    src.path = a.path;
    struct stat st;
    src.directory = !stdio && stat(a.path, &st) == 0 && S_ISDIR(st.st_mode);
    if (src.directory && a.have_format && !a.format->directory) {
        return refuse_file(a.path, "a directory is read only as mecab-ipadic's (--format ipadic)");
    }
    // A file's bytes are read first, for the guess as for the reader; a
    // format that reads a directory is given only its path.
    const bool reads_bytes = a.have_format ? !a.format->directory : !src.directory;
    if (reads_bytes && !read_whole_file(a.path, &src.bytes)) return refuse_file(source.c_str(), strerror(errno));
    // The format a guess chose is said, for a directory as for a file.
    if (!a.have_format) {
        a.format = &guess_exchange_format(src);
        err_write(text_only(to_terminal("qiradic: " + source + ": read as " + a.format->name + " (no --format given)")) + "\n");
    }
    if (!a.rank_with.empty() && !a.format->ranks) {
        std::string which;
        for (size_t f = 0; f < EXCHANGE_FORMAT_COUNT; ++f) {
            if (EXCHANGE_FORMATS[f].ranks) which += std::string(which.empty() ? "" : " or ") + EXCHANGE_FORMATS[f].name;
        }
        return usage_error("--rank-with is for --format " + which);
    }
    for (const char* path : a.rank_with) {
        ExchangeSource rank;
        rank.path = path;
        if (!read_whole_file(path, &rank.bytes)) return refuse_file(path, strerror(errno));
        a.options.rank_with.push_back(std::move(rank));
    }
    std::string listing;
    ExchangeReport report;
    report.keep_notes = a.notes != nullptr;  // every note only for the notes file
    Fault fault;
    if (!import_words(src, *a.format, a.options, &listing, &report, &fault)) return refuse_file(a.path, fault.reason);
    // A listing of megabytes into a pipe goes in fewer, larger pieces
    // through a larger pipe (nothing changes where standard output is no pipe).
    if (listing.size() > (1u << 20)) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    std::vector<std::string> pieces(1);
    pieces[0].swap(listing);
    return finish(pieces, report, source, true, a.notes);
}
