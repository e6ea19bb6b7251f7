// qiradic's --romaji: set, add, remove and find reading their READING (find:
// TEXT) through the prompt's romaji table, into the dictionary's bytes;
// without it ASCII stays the ASCII reading.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/fixtures.h"

namespace {

struct Ran {
    int status;
    std::string out;
    std::string err;
};

Ran qiradic(const std::string& args) {
    const std::string err_path = temp_dir() + "/stderr";
    const std::string cmd = std::string("LC_ALL=C.UTF-8 ") + QIRADIC_PATH + " " + args + " < /dev/null 2> " + err_path;
    FILE* p = popen(cmd.c_str(), "r");
    Ran r{-1, "", ""};
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    const std::vector<uint8_t> err = read_bytes(err_path);
    r.err.assign(err.begin(), err.end());
    return r;
}

const char* const LISTING =
    "さくら\t桜\t00\t20\n"
    "かな\t仮名\t00\t20 21\n"
    "ｓａｋｕｒａ\tsakura\t00\t20\n";

TEST(RomajiOption, EachCommandReadsItsReadingAsRomaji) {
    const std::string path = build_dictionary_file(LISTING);
    struct Case {
        const char* args;  // DIC stands for the dictionary's path
        int status;
        const char* out;  // contained in standard output
    } cases[] = {
        {"find --romaji DIC sakura", 0, "さくら\t1\t桜"},
        {"find DIC sakura", 0, "ｓａｋｕｒａ\t1\tsakura"},  // without it, the ASCII reading
        {"find --romaji DIC SAKURA", 0, "桜"},
        {"set --romaji DIC kana 1 22", 0, "かな\t仮名\t00 22"},
        {"add --romaji DIC ra-men 拉麺 00 20", 0, "らーめん\t拉麺\t00 20"},
        {"add DIC --romaji kitte 切手 00 20", 0, "きって\t切手\t00 20"},
        {"remove --romaji DIC sakura 1", 0, "さくら\t桜"},
    };
    for (const Case& c : cases) {
        std::string args = c.args;
        args.replace(args.find("DIC"), 3, path);
        const Ran r = qiradic(args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << "\n" << r.out;
    }
    // What the commands changed is in the file: its words as dump prints them.
    const Ran dump = qiradic("dump --words " + path);
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("かな\t仮名\t00 22\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("らーめん\t拉麺\t00 20\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("きって\t切手\t00 20\n"), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("桜"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("ｓａｋｕｒａ\tsakura"), std::string::npos) << dump.out;
}

TEST(RomajiOption, WhatIsNotRomajiIsAUsageError) {
    const std::string path = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(path);
    for (const char* args : {"find --romaji DIC qx", "set --romaji DIC さくら 1 20", "remove --romaji DIC kk 1",
                             "add --romaji DIC l 字 00 20", "add --romaji DIC --listing /dev/null"}) {
        std::string a = args;
        a.replace(a.find("DIC"), 3, path);
        const Ran r = qiradic(a);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("romaji"), std::string::npos) << args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << args;
    }
    EXPECT_EQ(read_bytes(path), before);
    // After DIC, find's TEXT may begin with -: it is looked for, not an option.
    std::string a = "find " + path + " --romaji";
    EXPECT_EQ(qiradic(a).status, 1);
}

}  // namespace
