#include "tools/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "dic/dic.h"
#include "dic/writer.h"
#include "platform/charset.h"
#include "platform/convert.h"
#include "tools/dic_tools.h"
#include "tools/listing_text.h"

// clang-format off
const QiradicCommand qiradic_commands[] = {
    {"build", "LISTING OUT.DIC", 2, 2, run_build, "build a dictionary from a UTF-8 listing"},
    {"dump", "DIC", 1, 1, run_dump, "print a dictionary as a listing"},
    {"check", "DIC", 1, 1, run_check, "report each structural fault of a dictionary"},
    {"set", "DIC READING N [CODE ...]", 3, -1, run_set, "change the codes of word N of READING"},
    {"find", "DIC TEXT", 2, 2, run_find, "list the words whose text or reading contains TEXT"},
    {nullptr, nullptr, 0, 0, nullptr, nullptr},
};
// clang-format on

namespace {

constexpr size_t HELP_COLUMN = 32;  // where the help starts after "qiradic NAME ARGS"

const char* const LISTING_SUMMARY =
    "\n"
    "Listing: one word a line, READING WORD ATTRIBUTE [CODE ...]; the reading in\n"
    "hiragana, the word as text or @hira/@kata/@half, the attribute and codes as\n"
    "two hex digits.  Lines starting with # are comments.  A LISTING or an output\n"
    "of - is standard input or output; a dictionary is always a file.\n"
    "\n"
    "qiradic -h, --help shows this help; qiradic -V, --version the version.\n";

}  // namespace

std::string qiradic_usage() {
    std::string out;
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c) {
        std::string synopsis = std::string("qiradic ") + c->name + " " + c->args;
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

namespace {

// A full disk or a closed pipe on standard output is a failure, not a
// silent success.
int finish(int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "qiradic: standard output: cannot write\n";
        return status == 0 ? 1 : status;
    }
    return status;
}

}  // namespace

int run_qiradic(int argc, char** argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        std::cout << qiradic_usage();
        return finish(0);
    }
    if (argc == 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) {
        std::cout << "qiradic " << QIRA_VERSION << "\n";
        return finish(0);
    }
    if (argc < 2) return usage_error("no command given");
    const QiradicCommand* c = find_qiradic_command(argv[1]);
    if (c == nullptr) return usage_error((std::string("unknown command \"") + argv[1] + "\"").c_str());
    const int operands = argc - 2;
    if (operands < c->min_args || (c->max_args >= 0 && operands > c->max_args)) {
        return usage_error((std::string(c->name) + " takes " + c->args).c_str());
    }
    return finish(c->run(argc - 1, argv + 1));
}

int usage_error(const char* what) {
    std::cerr << "qiradic: " << what << "\n" << qiradic_usage();
    return 2;
}

int refuse(const std::string& what) {
    std::cerr << "qiradic: " << what << "\n";
    return 1;
}

int refuse_file(const char* path, const std::string& reason) { return refuse(std::string(path) + ": " + reason); }

namespace {

bool locale_is_utf8() { return strcmp(locale_iconv_name(), "UTF-8") == 0; }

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

bool read_whole_file(const char* path, std::string* out) {
    const bool stdio = strcmp(path, "-") == 0;
    const int fd = stdio ? 0 : ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    const int saved = errno;
    if (!stdio) ::close(fd);
    errno = saved;
    return n == 0;
}

namespace {

// Writes through a temporary file renamed into place, so that a failed build
// leaves no partial file behind.
bool write_file_atomically(const char* path, const std::string& bytes) {
    const std::string tmp = std::string(path) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    bool ok = done == bytes.size() && fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    if (ok && rename(tmp.c_str(), path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) unlink(tmp.c_str());
    errno = saved;
    return ok;
}

}  // namespace

bool write_output(const char* path, const std::string& bytes) {
    if (strcmp(path, "-") != 0) return write_file_atomically(path, bytes);
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) errno = EIO;
    return static_cast<bool>(std::cout);
}

int run_build(int, char** argv) {
    const char* listing_path = argv[1];
    const char* out_path = argv[2];
    if (strcmp(out_path, "-") == 0) return refuse_file(out_path, "a dictionary is a file, not standard output");
    std::string text;
    if (!read_whole_file(listing_path, &text)) return refuse_file(listing_path, strerror(errno));
    std::vector<ListingWord> words;
    std::vector<uint8_t> file;
    ListingError err;
    BuildStats stats;
    if (!parse_listing(text, &words, &err) || !build_dictionary(words, &file, &err, &stats)) {
        std::string where = listing_path;
        if (err.line > 0) where += ":" + std::to_string(err.line);
        return refuse_file(where.c_str(), err.reason);
    }
    if (!write_output(out_path, std::string(file.begin(), file.end()))) {
        return refuse_file(out_path, std::string("cannot write: ") + strerror(errno));
    }
    std::cerr << out_path << ": " << stats.words << " words, " << stats.records << " readings, " << stats.blocks
              << " blocks\n";
    return 0;
}

int run_dump(int, char** argv) {
    std::string out;
    std::string err;
    const bool ok = dump_dictionary(argv[1], &out, &err);
    std::cout << out;
    return ok ? 0 : refuse_file(argv[1], err);
}

int run_check(int, char** argv) {
    const char* path = argv[1];
    std::vector<std::string> faults;
    std::string err;
    if (!check_dictionary(path, &faults, &err)) return refuse_file(path, err);
    for (const std::string& f : faults) std::cout << path << ": " << f << "\n";
    return faults.empty() ? 0 : 1;
}

int run_set(int argc, char** argv) {
    const char* path = argv[1];
    std::vector<uint8_t> reading;
    std::string err;
    if (!parse_listing_reading(from_terminal(argv[2]), &reading, &err)) return refuse(err);
    reading.push_back(0);
    char* end = nullptr;
    const long n = strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != 0 || n < 1 || n > MAX_ENTRIES) return usage_error("N must be a word number from 1");
    std::vector<uint8_t> codes;
    for (int i = 4; i < argc; ++i) {
        const long v = strtol(argv[i], &end, 16);
        if (end == argv[i] || *end != 0 || strlen(argv[i]) > 2 || v < 0) return usage_error("codes are hex numbers 01..7F");
        codes.push_back(static_cast<uint8_t>(v));
    }
    if (!word_codes_valid(codes, &err)) return refuse(err);
    std::string line;
    if (set_word_codes(path, reading.data(), static_cast<int>(n), codes, &line, &err) != 0) return refuse_file(path, err);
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
