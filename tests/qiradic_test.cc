// The qiradic command: its statuses, build/dump/check from the command line,
// and set/find, which change and search a dictionary without the screens.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/fixtures.h"
#include "tools/commands.h"

namespace {

struct Result {
    int status;
    std::string out;
};

Result run(const std::string& args) {
    const std::string out_path = temp_dir() + "/out";
    const int st = system((std::string(QIRADIC_PATH) + " " + args + " > " + out_path + " 2>&1").c_str());
    std::ifstream in(out_path);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Result{WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

const char* const LISTING =
    "かな\t@hira\t00\t01\n"
    "かな\t仮名\t05\t20 21\n"
    "かなり\t可成り\t00\t22\n";

std::string listing_file(const std::string& text) {
    const std::string path = temp_dir() + "/words.txt";
    std::ofstream(path) << text;
    return path;
}

TEST(Qiradic, StatusesAndUsage) {
    EXPECT_EQ(run("--help").status, 0);
    EXPECT_NE(run("--help").out.find("qiradic build [--fit] LISTING OUT.DIC"), std::string::npos);
    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("frobnicate x").status, 2);
    EXPECT_EQ(run("build onlyone").status, 2);
    EXPECT_EQ(run("dump /nonexistent").status, 1);
    const std::string bad = listing_file("かな\t仮名\t00\t20\nカナ\t仮名\t00\t20\n");
    const std::string out = temp_dir() + "/BAD.DIC";
    const Result r = run("build " + bad + " " + out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(":2: no reading code"), std::string::npos) << r.out;
    EXPECT_NE(access(out.c_str(), F_OK), 0);  // nothing written
}

// The usage is made from the command table, and each command's operand
// count is held to its row: one row is all a command needs.
TEST(Qiradic, EveryCommandOfTheTableInUsageAndArity) {
    const std::string usage = run("--help").out;
    int rows = 0;
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c, ++rows) {
        SCOPED_TRACE(c->name);
        const std::string synopsis = std::string("qiradic ") + c->name + " " + c->args;
        const size_t at = usage.find(synopsis);
        ASSERT_NE(at, std::string::npos) << usage;
        EXPECT_NE(usage.find(c->help, at), std::string::npos);
        EXPECT_EQ(usage.find(c->help, at), usage.find_first_not_of(' ', at + synopsis.size()));
        std::string few = c->name;
        for (int i = 1; i < c->min_args; ++i) few += " x";
        const Result r = run(few);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(std::string("qiradic: ") + c->name + " takes " + c->args + "\n"), std::string::npos) << r.out;
        if (c->max_args >= 0) {
            std::string many = c->name;
            for (int i = 0; i <= c->max_args; ++i) many += " x";
            EXPECT_EQ(run(many).status, 2);
        }
    }
    EXPECT_GE(rows, 5);
}

TEST(Qiradic, BuildDumpCheck) {
    const std::string dic = temp_dir() + "/QIRA.DIC";
    const Result b = run("build " + listing_file(LISTING) + " " + dic);
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_NE(b.out.find("3 words, 2 readings, 1 blocks"), std::string::npos);
    const Result d = run("dump " + dic);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out, "かな\t@hira\t00 01\nかな\t仮名\t05 20 21\nかなり\t可成り\t00 22\n");
    EXPECT_EQ(run("check " + dic).status, 0);
    std::vector<uint8_t> bytes = read_bytes(dic);
    bytes[6144 + 17] = 0x00;  // the second record's length
    write_bytes(dic, bytes);
    const Result c = run("check " + dic);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find("block 0, byte 16"), std::string::npos) << c.out;
}

TEST(Qiradic, SetChangesExactlyOneWord) {
    const std::string dic = build_dictionary_file(LISTING);
    const Result s = run("set " + dic + " かな 2 23 70");
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.out, "かな\t仮名\t05 23 70\n");
    EXPECT_EQ(run("dump " + dic).out, "かな\t@hira\t00 01\nかな\t仮名\t05 23 70\nかなり\t可成り\t00 22\n");
    EXPECT_EQ(run("check " + dic).status, 0);
    const Result f = run("find " + dic + " 仮");
    EXPECT_EQ(f.out, "かな\t2\t仮名\t23[名サ23] 70[地名70]\n");
    EXPECT_EQ(run("find " + dic + " かな").out.size(), std::string("かな\t1\tかな\t01[形容01]\n").size() +
                                                      f.out.size() + std::string("かなり\t1\t可成り\t22[名副22]\n").size());
}

TEST(Qiradic, SetRefusals) {
    const std::string dic = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(dic);
    struct Case {
        std::string args;
        int status;
        const char* reason;
    } cases[] = {
        {"かな 2 1F", 1, "no label"},
        {"かな 2 80", 1, "no label"},
        {"かな 3 20", 1, "no word 3"},
        {"さくら 1 20", 1, "not in the dictionary"},
        {"カナ 1 20", 1, "no reading code"},
        {"かな x 20", 2, "word number"},
        {"かな 1 2G", 2, "hex"},
    };
    for (const Case& c : cases) {
        const Result r = run("set " + dic + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.args << ": " << r.out;
        EXPECT_EQ(read_bytes(dic), before) << c.args;
    }
    // A record that fills its block to 1022 bytes: one more code does not fit.
    const std::string full = build_dictionary_file(full_block_listing());
    const std::vector<uint8_t> full_before = read_bytes(full);
    std::string codes27;
    for (int i = 0; i < 27; ++i) codes27 += i ? " 20" : "20";
    const Result r = run("set " + full + " かな 30 " + codes27);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no longer fits"), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes(full), full_before);
}

}  // namespace
