/*
 * Turns listings and byte lists into dictionary files for the tests, and supplies the directories
 * those files live in. A listing passes through parse_listing and build_dictionary to become
 * bytes, which write_temp_file puts in a new directory. These directories are numbered children of
 * one temporary root, made on first use and removed with everything in it when the process exits
 * normally. The counter that numbers them is a plain int, so ask for directories from one thread.
 */
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kana/kana.h"
#include "text/convert.h"
#include "ops/dic_tools.h"
#include "listing/plain.h"

std::string sjis(const std::string& u) {
    std::string out;
    EXPECT_TRUE(utf8_to_sjis(u, &out)) << u;
    return out;
}

std::string bytes_of(std::initializer_list<int> bytes) {
    std::string s;
    for (int v : bytes) s.push_back(static_cast<char>(v));
    return s;
}

// Unlike sjis(), this ignores the converter's result: bytes that do not convert fail no test here.
std::string utf8(const std::string& s) {
    std::string out;
    sjis_to_utf8(s, &out);
    return out;
}

namespace {
struct TempRoot {
    std::string path;
    TempRoot() {
        char tmpl[] = "/tmp/qira-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        path = mkdtemp(tmpl);
    }
    ~TempRoot() {
        std::error_code ec;
        // The error_code form reports a failed removal in ec and does not throw, which a
        // destructor must not do.
        std::filesystem::remove_all(path, ec);
    }
};
TempRoot& root() {
    static TempRoot r;
    return r;
}
int counter = 0;
}  // namespace

std::string temp_dir() {
    const std::string dir = root().path + "/" + std::to_string(++counter);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string shared_temp_dir() {
    const std::string dir = temp_dir();
    // mkdtemp makes the root 0700, which would stop other users above dir; chmod also sidesteps
    // the umask that create_directories is subject to.
    chmod(root().path.c_str(), 0755);
    chmod(dir.c_str(), 0755);
    return dir;
}

std::string program_for_user(const std::string& program, int uid, std::string* why) {
    // A name without a slash is taken whole: rfind gives npos, and npos + 1 is 0.
    const std::string copy = shared_temp_dir() + "/" + program.substr(program.rfind('/') + 1);
    std::error_code ec;
    if (!std::filesystem::copy_file(program, copy, ec) || chmod(copy.c_str(), 0755) != 0) {
        *why = "cannot copy " + program + " to " + copy + ": " + ec.message();
        return "";
    }
    // A /tmp mounted noexec, or a root above it that the user cannot pass.
    const std::string probe = "/usr/bin/setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
                              " --clear-groups /bin/sh -c 'test -x " + copy + "' 2>/dev/null";
    if (system(probe.c_str()) != 0) {
        *why = "the user of uid " + std::to_string(uid) + " cannot run " + copy;
        return "";
    }
    return copy;
}

std::vector<uint8_t> dictionary_bytes(const std::string& listing) {
    std::vector<DicWord> words;
    std::vector<uint8_t> file;
    Fault err;
    BuildStats stats;
    // EXPECT lets the function go on and return; ASSERT cannot be used where a value is returned.
    EXPECT_TRUE(parse_listing(listing, &words, &err)) << err.line << ": " << err.reason;
    EXPECT_TRUE(build_dictionary(words, &file, &err, &stats)) << err.line << ": " << err.reason;
    return file;
}

std::string write_temp_file(const std::vector<uint8_t>& bytes) {
    const std::string path = temp_dir() + "/QIRA.DIC";
    write_bytes(path, bytes);
    return path;
}

std::string build_dictionary_file(const std::string& listing) { return write_temp_file(dictionary_bytes(listing)); }

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> codes_of(const std::string& reading) {
    KanaCode out[MAX_READING_CODES + 1];
    kana_from_input(out, sjis(reading).c_str());
    // The codes end in a zero byte, which strlen finds and the vector leaves out.
    return std::vector<uint8_t>(out, out + strlen(reinterpret_cast<char*>(out)));
}

std::string large_listing() {
    static const char* const kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ", "た"};
    std::string listing;
    for (int i = 0; i < 5 * 16 * 16 * 16; ++i) {
        // The digits of i in base 16 pick the kana: 4660 is 1,2,3,4 and gives いうえお. The first
        // digit stops at 4, as i stays below 5 * 4096.
        const std::string r = std::string(kana[i / 4096]) + kana[(i / 256) % 16] + kana[(i / 16) % 16] + kana[i % 16];
        listing += r + "\t漢字仮名\t00\t20 21\n" + r + "\t@kata\t05\t22\n";
    }
    return listing;
}

std::string full_block_listing() {
    std::string codes29;
    for (int i = 0; i < 29; ++i) codes29 += i ? " 20" : "20";
    std::string listing;
    for (int i = 0; i < 29; ++i) listing += "かな\t仮名\t00\t" + codes29 + "\n";
    // 26 codes of three characters, less the last blank: the first 77 characters.
    return listing + "かな\t仮名\t00\t" + codes29.substr(0, 26 * 3 - 1) + "\n";
}
