// qiradic: builds, dumps and checks ＱＩＲＡ main dictionaries.
//
//   qiradic build LISTING OUT.DIC   build a dictionary from a UTF-8 listing
//   qiradic dump DIC                print the dictionary as a listing
//   qiradic check DIC               report every structural fault
//   qiradic set DIC READING N CODE...   change the codes of word N of READING
//   qiradic find DIC TEXT           words whose text or reading contains TEXT
//
// Exit status: 0 done, 1 refused or faults found, 2 usage.  READING and TEXT
// are read in the locale's character set, and set and find answer in it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <langinfo.h>

#include <clocale>

#include "tools/cmd_exchange.h"
#include "tools/fit.h"
#include "tools/listing.h"

namespace {

const char* const USAGE =
    "usage: qiradic build LISTING OUT.DIC   build a dictionary from a UTF-8 listing\n"
    "       qiradic dump DIC                print a dictionary as a listing\n"
    "       qiradic check DIC               report each structural fault of a dictionary\n"
    "       qiradic set DIC READING N CODE...  change the codes of word N of READING\n"
    "       qiradic find DIC TEXT           list the words whose text or reading contains TEXT\n"
    "\n"
    "Listing: one word a line, READING WORD ATTRIBUTE [CODE ...]; the reading in\n"
    "hiragana, the word as text or @hira/@kata/@half, the attribute and codes as\n"
    "two hex digits.  Lines starting with # are comments.\n";

int usage_error(const char* what) {
    std::cerr << "qiradic: " << what << "\n" << USAGE;
    return 2;
}

bool read_file(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

// Writes through a temporary file renamed into place, so that a failed build
// leaves no partial dictionary behind.
bool write_file_atomically(const char* path, const std::vector<uint8_t>& bytes) {
    const std::string tmp = std::string(path) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    const bool ok = done == bytes.size() && fsync(fd) == 0;
    ::close(fd);
    if (!ok || rename(tmp.c_str(), path) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

int run_build(const char* listing_path, const char* out_path, bool fit_only) {
    std::string text;
    if (!read_file(listing_path, &text)) {
        std::cerr << "qiradic: cannot read " << listing_path << "\n";
        return 1;
    }
    std::vector<ListingWord> words;
    std::vector<uint8_t> file;
    ListingError err;
    BuildStats stats;
    FitResult fit;
    const bool parsed = parse_listing(text, &words, &err);
    bool built = parsed && build_dictionary(words, &file, &err, &stats);
    if (parsed && !built && build_error_is_size(err)) {
        ListingError fit_err;
        if (build_fitting(words, &file, &fit_err, &stats, &fit) && !fit_only) {
            std::cerr << listing_path << ": the words need more than one dictionary: " << fit_summary(fit)
                      << " (qiradic build --fit builds those)\n";
            return 1;
        }
        built = fit.readings > 0;
        if (!built) err = fit_err;
    }
    if (!built) {
        std::cerr << listing_path;
        if (err.line > 0) std::cerr << ":" << err.line;
        std::cerr << ": " << err.reason << "\n";
        return 1;
    }
    if (!write_file_atomically(out_path, file)) {
        std::cerr << "qiradic: cannot write " << out_path << ": " << strerror(errno) << "\n";
        return 1;
    }
    if (fit.stop_line > 0) std::cerr << listing_path << ": --fit: " << fit_summary(fit) << "\n";
    std::cerr << out_path << ": " << stats.words << " words, " << stats.records << " readings, " << stats.blocks
              << " blocks\n";
    return 0;
}

int run_dump(const char* path) {
    std::string out;
    std::string err;
    const bool ok = dump_dictionary(path, &out, &err);
    std::cout << out;
    if (!ok) {
        std::cerr << "qiradic: " << err << "\n";
        return 1;
    }
    return 0;
}

// The locale's character set, when it is not UTF-8 (empty otherwise).
std::string locale_charset() {
    const std::string cs = nl_langinfo(CODESET);
    return cs == "UTF-8" || cs == "ANSI_X3.4-1968" ? "" : cs;
}

std::string recode(const std::string& in, const char* to, const char* from) {
    std::string out;
    convert_text(to, from, in, &out, "?");
    return out;
}

std::string from_terminal(const char* arg) {
    const std::string cs = locale_charset();
    return cs.empty() ? arg : recode(arg, "UTF-8", cs.c_str());
}

std::string to_terminal(const std::string& utf8) {
    const std::string cs = locale_charset();
    return cs.empty() ? utf8 : recode(utf8, cs.c_str(), "UTF-8");
}

int run_set(int argc, char** argv) {
    const char* path = argv[2];
    std::vector<uint8_t> reading;
    std::string err;
    if (!parse_listing_reading(from_terminal(argv[3]), &reading, &err)) {
        std::cerr << "qiradic: " << err << "\n";
        return 1;
    }
    reading.push_back(0);
    char* end = nullptr;
    const long n = strtol(argv[4], &end, 10);
    if (end == argv[4] || *end != 0 || n < 1 || n > 100) return usage_error("N must be a word number from 1");
    std::vector<uint8_t> codes;
    for (int i = 5; i < argc; ++i) {
        const long v = strtol(argv[i], &end, 16);
        if (end == argv[i] || *end != 0 || strlen(argv[i]) > 2 || v < 0) return usage_error("codes are hex numbers 01..7F");
        codes.push_back(static_cast<uint8_t>(v));
    }
    std::string line;
    if (set_word_codes(path, reading.data(), static_cast<int>(n), codes, &line, &err) != 0) {
        std::cerr << "qiradic: " << err << "\n";
        return 1;
    }
    std::cout << to_terminal(line) << "\n";
    return 0;
}

int run_find(const char* path, const char* text) {
    std::string out;
    std::string err;
    const bool ok = find_words(path, from_terminal(text), &out, &err);
    std::cout << to_terminal(out);
    if (!ok) {
        std::cerr << "qiradic: " << err << "\n";
        return 1;
    }
    return 0;
}

int run_check(const char* path) {
    std::vector<std::string> faults;
    std::string err;
    if (!check_dictionary(path, &faults, &err)) {
        std::cerr << "qiradic: " << err << "\n";
        return 1;
    }
    for (const std::string& f : faults) std::cout << path << ": " << f << "\n";
    return faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        std::cout << USAGE;
        return 0;
    }
    if (argc < 2) return usage_error("no command given");
    const std::string cmd = argv[1];
    if (cmd == "build" && argc == 5 && strcmp(argv[2], "--fit") == 0) return run_build(argv[3], argv[4], true);
    if (cmd == "build") return argc == 4 ? run_build(argv[2], argv[3], false) : usage_error("build takes [--fit] LISTING OUT.DIC");
    if (cmd == "dump") return argc == 3 ? run_dump(argv[2]) : usage_error("dump takes DIC");
    if (cmd == "check") return argc == 3 ? run_check(argv[2]) : usage_error("check takes DIC");
    if (cmd == "set") return argc >= 5 ? run_set(argc, argv) : usage_error("set takes DIC READING N [CODE ...]");
    if (cmd == "export") return run_export(argc - 1, argv + 1);
    if (cmd == "import") return run_import(argc - 1, argv + 1);
    if (cmd == "find") return argc == 4 ? run_find(argv[2], argv[3]) : usage_error("find takes DIC TEXT");
    return usage_error(("unknown command \"" + cmd + "\"").c_str());
}
