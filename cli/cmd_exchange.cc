// qiradic export and qiradic import: words to and from other input methods.
//
//   qiradic export [--format FORMAT] [--forms stored|dictionary] DIC
//   qiradic import [--format FORMAT] [--forms stored|dictionary]
//                  [--default-code HH] FILE
//
// FORMAT is a name of the table of formats (exchange/exchange.h): one that
// writes for export, one that reads for import.
//
// export writes the other input method's text to standard output (Mozc's
// unless --format says otherwise); import writes a plain listing, reading
// FILE (- for standard input, a directory for mecab-ipadic) in the format
// --format names or, without it, the one its first bytes show.  Both report
// on standard error what they read, wrote and left out.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/whole_file.h"
#include "cli/commands.h"
#include "ops/dic_tools.h"
#include "exchange/exchange.h"

namespace {

struct ExchangeArgs {
    const ExchangeFormat* format = &EXCHANGE_FORMATS[0];
    bool have_format = false;
    ExchangeOptions options;
    const char* path = nullptr;
};

// The value of an option given as "--name VALUE" or "--name=VALUE"; nullptr
// when argv[*i] is not that option.  *i moves past what was read.
const char* option_value(int argc, char** argv, int* i, const char* name, bool* missing) {
    const size_t n = strlen(name);
    if (strncmp(argv[*i], name, n) != 0) return nullptr;
    if (argv[*i][n] == '=') return argv[*i] + n + 1;
    if (argv[*i][n] != 0) return nullptr;
    if (*i + 1 >= argc) {
        *missing = true;
        return nullptr;
    }
    return argv[++*i];
}

// 0 parsed; else the exit status of a usage error.
int parse_args(int argc, char** argv, bool import, ExchangeArgs* a) {
    for (int i = 1; i < argc; ++i) {
        bool missing = false;
        const char* v;
        if ((v = option_value(argc, argv, &i, "--format", &missing)) != nullptr) {
            a->format = exchange_format_named(v);
            if (a->format == nullptr) return usage_error((std::string("unknown format \"") + v + "\"").c_str());
            a->have_format = true;
        } else if ((v = option_value(argc, argv, &i, "--forms", &missing)) != nullptr) {
            if (strcmp(v, "stored") != 0 && strcmp(v, "dictionary") != 0) {
                return usage_error("--forms takes stored or dictionary");
            }
            a->options.stored_forms = strcmp(v, "stored") == 0;
        } else if (import && (v = option_value(argc, argv, &i, "--default-code", &missing)) != nullptr) {
            char* end = nullptr;
            const unsigned long c = strtoul(v, &end, 16);
            if (strlen(v) != 2 || *end != 0 || c < 0x01 || c > 0x7F) {
                return usage_error("--default-code takes two hex digits 01..7F");
            }
            a->options.default_code = static_cast<uint8_t>(c);
        } else if (missing) {
            return usage_error((std::string(argv[i]) + " needs a value").c_str());
        } else if ((argv[i][0] == '-' && argv[i][1] != 0) || a->path != nullptr) {
            return unexpected_operand(import ? "import" : "export", argv[i]);
        } else {
            a->path = argv[i];
        }
    }
    if (a->path == nullptr) return usage_error(import ? "import: too few operands" : "export: too few operands");
    if (!import && a->format->write == nullptr) return usage_error(("export writes " + exchange_format_names(false)).c_str());
    if (import && a->format->read == nullptr) return usage_error(("import reads " + exchange_format_names(true)).c_str());
    return 0;
}

int finish(const std::string& out, const ExchangeReport& report, const std::string& source, bool import) {
    // The text first: the report says what was written, and comes last on a
    // terminal.
    std::string why;
    if (!write_output("-", out, nullptr, &why)) return refuse(why);
    // Text only, a line at a time.
    for (const std::string& line : split_at(exchange_report_text(report, source, import), '\n')) {
        if (!line.empty()) std::cerr << text_only(to_terminal(line)) << "\n";
    }
    return 0;
}

}  // namespace

int run_export(int argc, char** argv) {
    ExchangeArgs a;
    if (const int status = parse_args(argc, argv, false, &a); status != 0) return status;
    Fault fault;
    std::vector<DicWord> words;
    if (!dictionary_words(a.path, &words, &fault)) return refuse_file(a.path, fault.reason);
    std::string out;
    ExchangeReport report;
    export_words(words, *a.format, a.options, &out, &report);
    return finish(out, report, a.path, false);
}

int run_import(int argc, char** argv) {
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
        std::cerr << text_only(to_terminal("qiradic: " + source + ": read as " + a.format->name + " (no --format given)"))
                  << "\n";
    }
    std::string listing;
    ExchangeReport report;
    Fault fault;
    if (!import_words(src, *a.format, a.options, &listing, &report, &fault)) return refuse_file(a.path, fault.reason);
    return finish(listing, report, source, true);
}
