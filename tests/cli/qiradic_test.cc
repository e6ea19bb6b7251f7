// The qiradic command: its statuses, build/dump/check from the command line,
// and set/find, which change and search a dictionary without the screens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "dic/dic.h"
#include "dic/format.h"
#include "tests/support/fixtures.h"
#include "cli/commands.h"
#include "text/convert.h"

namespace {

struct Result {
    int status;
    std::string out;  // standard output and error, or only output when err is asked for
    std::string err;
};

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs qiradic with the arguments (shell words), the environment assignments
// env before it; apart: standard error into Result::err.  A run that does not
// end in 10 s is cut and gives 124.
Result run(const std::string& args, const std::string& env = "", bool apart = false) {
    const std::string out_path = temp_dir() + "/out", err_path = temp_dir() + "/err";
    const std::string redirect = apart ? " > " + out_path + " 2> " + err_path : " > " + out_path + " 2>&1";
    const int st = system((env + " timeout 10 " + std::string(QIRADIC_PATH) + " " + args + redirect).c_str());
    return Result{WIFEXITED(st) ? WEXITSTATUS(st) : -1, file_text(out_path), apart ? file_text(err_path) : ""};
}

const char* const LISTING = KANA_LISTING;

std::string listing_file(const std::string& text) {
    const std::string path = temp_dir() + "/words.txt";
    std::ofstream(path) << text;
    return path;
}

TEST(Qiradic, StatusesAndUsage) {
    EXPECT_EQ(run("--help").status, 0);
    EXPECT_EQ(run("--help").out.rfind("usage: qiradic build [--header-from OLD.DIC] [--repack] [--fit] [--force]\n", 0), 0u);
    // Without a command it knows, every command's usage follows the reason.
    for (const char* args : {"", "frobnicate x"}) {
        const Result u = run(args);
        EXPECT_EQ(u.status, 2);
        EXPECT_NE(u.out.find("usage: qiradic build "), std::string::npos) << u.out;
        EXPECT_NE(u.out.find("qiradic import "), std::string::npos) << u.out;
    }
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
    // Its lines joined again: each synopsis, then its help.
    std::istringstream lines(run("--help").out);
    std::string usage, line;
    while (std::getline(lines, line)) {
        const size_t text = line.find_first_not_of(' ');
        if (text != std::string::npos) usage += " " + line.substr(text);
    }
    int rows = 0;
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c, ++rows) {
        SCOPED_TRACE(c->name);
        const std::string synopsis = std::string("qiradic ") + c->name + " " + c->args + " " + c->help;
        EXPECT_NE(usage.find(synopsis), std::string::npos) << usage;
        std::string few = c->name;
        for (int i = 1; i < c->min_args; ++i) few += " x";
        // Too few or too many: the reason, then this command's usage alone,
        // short enough that the reason stays on the screen.  (A command of
        // no operands has none too few: its too many below.)
        const Result r = run(c->min_args > 0 ? few : few + " x");
        const char* wrong = c->min_args > 0 ? ": too few operands" : ": too many operands";
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out.rfind(std::string("qiradic: ") + c->name + wrong + "\nusage: qiradic " + c->name + " ", 0), 0u)
            << r.out;
        EXPECT_NE(r.out.find(c->help), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("(qiradic --help lists every command)\n"), std::string::npos) << r.out;
        for (const QiradicCommand* d = qiradic_commands; d->name != nullptr; ++d) {
            if (d == c) continue;
            EXPECT_EQ(r.out.find(std::string("qiradic ") + d->name + " "), std::string::npos) << r.out;
        }
        // NAME --help: that row alone, on standard output.
        const Result h = run(std::string(c->name) + " --help", "", true);
        EXPECT_EQ(h.status, 0);
        EXPECT_EQ(h.err, "");
        EXPECT_EQ(h.out.rfind(std::string("usage: qiradic ") + c->name + " ", 0), 0u) << h.out;
        EXPECT_NE(h.out.find(c->help), std::string::npos) << h.out;
        EXPECT_EQ(h.out.find("qiradic", 15), std::string::npos) << "another command in: " << h.out;
        if (c->max_args >= 0) {
            std::string many = c->name;
            for (int i = 0; i <= c->max_args; ++i) many += " x";
            const Result m = run(many);
            EXPECT_EQ(m.status, 2);
            EXPECT_EQ(m.out.rfind(std::string("qiradic: ") + c->name + ": too many operands\n", 0), 0u) << m.out;
        }
    }
    EXPECT_GE(rows, 5);
}

// The one table of exit statuses, as --help and the manual page print it:
// every row, in order, with the find exception.
TEST(Qiradic, ExitStatusTableInHelpAndPage) {
    const std::string help = run("--help").out;
    const std::string page = file_text(QIRADIC_PAGE);
    const size_t section = page.find(".SH EXIT STATUS\n");
    ASSERT_NE(section, std::string::npos);
    const std::string statuses = page.substr(section, page.find(".SH ", section + 1) - section);
    EXPECT_NE(help.find("find as grep: 0 found, 1 nothing found, 2 usage"), std::string::npos) << help;
    size_t in_help = 0, in_page = 0;
    ASSERT_EQ(qiradic_exit_status_count, 6);
    for (int i = 0; i < qiradic_exit_status_count; ++i) {
        const ExitStatusRow& row = qiradic_exit_statuses[i];
        EXPECT_EQ(row.status, i);
        const size_t h = help.find("  " + std::to_string(row.status) + "  " + row.meaning + "\n");
        EXPECT_NE(h, std::string::npos) << row.meaning;
        EXPECT_GT(h, in_help);
        in_help = h;
        const size_t p = statuses.find(".B " + std::to_string(row.status) + "\n" + row.meaning + "\n");
        EXPECT_NE(p, std::string::npos) << row.meaning << statuses;
        EXPECT_GT(p, in_page);
        in_page = p;
    }
    EXPECT_NE(statuses.find("written, but the system could not confirm"), std::string::npos);
    // Each kind of fault below the command line ends with its row.
    const struct {
        FaultKind kind;
        int status;
    } kinds[] = {{FaultKind::NONE, EXIT_DONE},         {FaultKind::SYSTEM, EXIT_REFUSED},   {FaultKind::NO_MEMORY, EXIT_REFUSED},
                 {FaultKind::DAMAGED, EXIT_DAMAGED},   {FaultKind::REFUSED, EXIT_REFUSED},  {FaultKind::TOO_BIG, EXIT_REFUSED},
                 {FaultKind::NOT_FOUND, EXIT_NOT_FOUND}, {FaultKind::IN_USE, EXIT_REFUSED}, {FaultKind::UNCONFIRMED, EXIT_UNCONFIRMED}};
    for (const auto& k : kinds) EXPECT_EQ(exit_status_of(k.kind), k.status) << static_cast<int>(k.kind);
}

// Inside a command a usage error says what is wrong once, then that
// command's usage.
TEST(Qiradic, UsageErrorsSayWhatIsWrong) {
    const struct {
        const char* args;
        const char* reason;
    } cases[] = {
        {"build --bogus a b", "unknown option \"--bogus\""},
        {"build a b c", "build: too many operands"},
        {"build --header-from a b", "--header-from needs OLD.DIC before LISTING OUT.DIC"},
        {"dump --word a", "unknown option \"--word\""},
        {"dump a b", "dump: too many operands"},
        {"add x --listing", "add: too few operands"},
        {"add x --listing a b", "add: too many operands"},
        {"add x a b", "add: too few operands"},
        {"remove x かな 101", "N must be a word number, 1 to 100"},
        {"set x かな 0", "N must be a word number, 1 to 100"},
        {"import --format mozc", "import: too few operands"},
        {"import --format mozc a b", "import: too many operands"},
        {"import --format mozc --bogus x", "unknown option \"--bogus\""},
        {"export a b", "export: too many operands"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        const std::string name(c.args, strchr(c.args, ' '));
        EXPECT_EQ(r.out.rfind(std::string("qiradic: ") + c.reason + "\nusage: qiradic " + name + " ", 0), 0u) << r.out;
    }
}

// A listing read from standard input is named so in every command's message.
TEST(Qiradic, StandardInputNamedTheSameEverywhere) {
    const std::string bad = listing_file("かな\t仮名\n");
    const std::string dic = temp_dir() + "/STDIN.DIC";
    ASSERT_EQ(run("build " + listing_file(LISTING) + " " + dic).status, 0);
    for (const std::string& args : {"build - " + temp_dir() + "/NEW.DIC", "add " + dic + " --listing -"}) {
        const Result r = run(args + " < " + bad);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.out.rfind("qiradic: standard input:1: ", 0), 0u) << r.out;
    }
    EXPECT_EQ(run("import --format mozc - < " + bad).out.rfind("qiradic: standard input: ", 0), 0u);
}

TEST(Qiradic, BuildDumpCheck) {
    const std::string dic = temp_dir() + "/QIRA.DIC";
    const Result b = run("build " + listing_file(LISTING) + " " + dic);
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_NE(b.out.find("3 words, 2 readings, 1 block\n"), std::string::npos);
    const Result d = run("dump --words " + dic);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out, "かな\t@hira\t00 01\nかな\t仮名\t05 20 21\nかなり\t可成り\t00 22\n");
    EXPECT_EQ(run("check " + dic).status, 0);
    std::vector<uint8_t> bytes = read_bytes(dic);
    bytes[6144 + 17] = 0x00;  // the second record's length
    write_bytes(dic, bytes);
    const Result c = run("check " + dic);
    EXPECT_EQ(c.status, EXIT_DAMAGED);
    EXPECT_NE(c.out.find("block 0, byte 16"), std::string::npos) << c.out;
}

// The locale is the environment's whichever variable names it: with LC_ALL
// the character set and messages are taken alone, otherwise the whole is;
// a category that names no locale leaves every one as "C" (find then
// answers in UTF-8).
TEST(Qiradic, LocaleOfTheEnvironment) {
    if (setlocale(LC_CTYPE, "ja_JP.eucjp") == nullptr) GTEST_SKIP() << "no ja_JP.eucjp locale";
    setlocale(LC_CTYPE, "C");
    const std::string dic = temp_dir() + "/QIRA.DIC";
    ASSERT_EQ(run("build " + listing_file(LISTING) + " " + dic).status, 0);
    const Result u = run("find --romaji " + dic + " kana", "LC_ALL=C.UTF-8", true);
    ASSERT_EQ(u.status, 0) << u.err;
    std::string euc;
    ASSERT_TRUE(convert_text("EUC-JP", "UTF-8", u.out, &euc));
    ASSERT_NE(euc, u.out);
    const struct {
        const char* env;
        bool in_euc;
    } cases[] = {
        {"LC_ALL=ja_JP.eucjp", true},
        {"LC_ALL= LANG=ja_JP.eucjp", true},
        {"LC_ALL= LANG=C.UTF-8 LC_CTYPE=ja_JP.eucjp", true},
        {"LC_ALL=C.UTF-8 LANG=ja_JP.eucjp LC_CTYPE=ja_JP.eucjp", false},
        {"LC_ALL=no_SUCH.locale LANG=ja_JP.eucjp", false},
        {"LC_ALL= LANG=ja_JP.eucjp LC_TIME=no_SUCH.locale", false},  // one category fails: all stay "C"
        {"LC_ALL= LANG=ja_JP.eucjp LC_MESSAGES=no_SUCH.locale", false},
        {"LC_ALL= LANG=ja_JP.eucjp LC_CTYPE=C", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        const Result r = run("find --romaji " + dic + " kana", std::string("env -u LANGUAGE ") + c.env, true);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.in_euc ? euc : u.out);
    }
}

TEST(Qiradic, SetChangesExactlyOneWord) {
    const std::string dic = build_dictionary_file(LISTING);
    const Result s = run("set " + dic + " かな 2 23 70");
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.out, "かな\t仮名\t05 23 70\n");
    EXPECT_EQ(run("dump --words " + dic).out, "かな\t@hira\t00 01\nかな\t仮名\t05 23 70\nかなり\t可成り\t00 22\n");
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
        {"かな 3 20", EXIT_NOT_FOUND, "no word 3"},
        {"さくら 1 20", EXIT_NOT_FOUND, "not in the dictionary"},
        {"カナ 1 20", 1, "no reading code"},
        {"かな x 20", 2, "word number"},
        {"かな 1 2G", EXIT_REFUSED, "hex"},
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

// ---- The exact listing and the changes in place ---------------------------

// dump then build gives back every byte, also of a block that does not
// decode (reported, status 1, the listing still whole) and of bytes after
// the last block (a note of check, not a fault).
TEST(Qiradic, ExactDumpBuildsTheSameBytes) {
    const std::string dic = build_dictionary_file(LISTING);
    std::vector<uint8_t> bytes = read_bytes(dic);
    bytes[0] = 'Q';  // a header byte outside the index
    std::vector<uint8_t> damaged(bytes.begin() + DIC_HEADER_SIZE, bytes.end());
    damaged[16] = 0x3F;  // the second record's header: its length runs past the block
    bytes.insert(bytes.end(), damaged.begin(), damaged.end());  // a spare block 1
    bytes.insert(bytes.end(), {0x00, 0x1A});
    write_bytes(dic, bytes);
    const Result d = run("dump " + dic, "", true);
    EXPECT_EQ(d.status, EXIT_DAMAGED);
    EXPECT_EQ(d.err, "qiradic: " + dic + ": block 1, byte 16: record runs to the block's end, leaving no room for the end byte (dumped as raw bytes)\n");
    EXPECT_NE(d.out.find("%header 0 51\n"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("%rest 0 00 1A\n"), std::string::npos) << d.out;
    const std::string again = temp_dir() + "/AGAIN.DIC";
    const Result b = run("build " + listing_file(d.out) + " " + again);
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(read_bytes(again), bytes);
    // check: the damaged block is spare, so only notes remain.
    const Result c = run("check " + dic);
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find(dic + ": note: block 1: a spare block"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find(dic + ": note: file: 2 bytes after the last whole block"), std::string::npos) << c.out;
    EXPECT_EQ(run("dump --words " + dic).out, run("dump --words " + again).out);
}

TEST(Qiradic, BuildKeepsTheHeaderWhenAsked) {
    const std::string old = build_dictionary_file(LISTING);
    std::vector<uint8_t> bytes = read_bytes(old);
    memcpy(bytes.data(), "QIRA", 4);
    bytes[DIC_HEADER_SIZE - 1] = 0x77;
    write_bytes(old, bytes);
    const std::string out = temp_dir() + "/NEW.DIC";
    // A plain listing with the old header's other bytes: the index is as long.
    ASSERT_EQ(run("build --header-from " + old + " " + listing_file("かき\t柿\t00\t20\n") + " " + out).status, 0);
    std::vector<uint8_t> made = read_bytes(out);
    EXPECT_EQ(std::string(made.begin(), made.begin() + 4), "QIRA");
    EXPECT_EQ(made[DIC_HEADER_SIZE - 1], 0x77);
    // Refused when the new index needs more room than the old one had.
    std::string many;
    const char* const kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ"};
    for (int i = 0; i < 100; ++i) {
        many += std::string("か") + kana[i / 10] + kana[i % 10] + "\t柿\t00\t20 20 20 20 20 20 20 20 20 20 20 20\n";
    }
    const Result r = run("build --header-from " + old + " " + listing_file(many) + " " + temp_dir() + "/NO.DIC");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("more than the 4 that " + old + " had"), std::string::npos) << r.out;
    EXPECT_NE(access((temp_dir() + "/NO.DIC").c_str(), F_OK), 0);
    // --repack: the exact listing's records packed afresh, its header kept.
    std::string text = run("dump " + old).out;
    text.replace(text.find("%end"), 0, "%record かなり\nかなり\t可也\t00\t22\n");  // a repeated reading
    ASSERT_EQ(run("build --force --repack " + listing_file(text) + " " + out).status, 0);
    made = read_bytes(out);
    EXPECT_EQ(made[DIC_HEADER_SIZE - 1], 0x77);
    EXPECT_EQ(run("dump --words " + out).out,
              "かな\t@hira\t00 01\nかな\t仮名\t05 20 21\nかなり\t可成り\t00 22\nかなり\t可也\t00 22\n");
    EXPECT_EQ(run("check " + out).status, 0);    // Every option at once, as the usage shows them (--repack means nothing to
    // a plain listing, --fit nothing when it fits).
    ASSERT_EQ(run("build --force --header-from " + old + " --repack --fit " + listing_file("かき\t柿\t00\t20\n") + " " + out).status, 0);
    EXPECT_EQ(read_bytes(out)[DIC_HEADER_SIZE - 1], 0x77);
}

TEST(Qiradic, BuildSplitsBlocksAsPackedWhenTheOldHeaderHasNoRoomForTheSpreadIndex) {
    // 13 readings かかかかかX of 78, then 73 bytes fill block 0 to 954 bytes;
    // さ (73 more) starts block 1.  The index then says か and さ, as short as
    // that of the old dictionary (a full block かな, then さけ).  Spread over
    // two blocks, block 1 would start inside the かかかかか run and need a
    // longer index reading.
    std::string listing;
    const char* const tail[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す"};
    const std::string word = "\t漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字\t00\t20 21 22 23\n";
    for (const char* t : tail) listing += std::string("かかかかか") + t + word;
    listing += "さ" + word;
    const std::string old = build_dictionary_file(full_block_listing() + "さけ\t鮭\t00\t20\n");
    ASSERT_NE(run("dump " + old).out.find("%index 0 か\n%index 1 さ\n"), std::string::npos);
    const std::string spread = temp_dir() + "/SPREAD.DIC", packed = temp_dir() + "/PACKED.DIC";
    ASSERT_EQ(run("build " + listing_file(listing) + " " + spread).status, 0);
    EXPECT_NE(run("dump " + spread).out.find("%index 1 かかかかか"), std::string::npos);
    const Result r = run("build --header-from " + old + " " + listing_file(listing) + " " + packed);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string dumped = run("dump " + packed).out;
    EXPECT_NE(dumped.find("%index 0 か\n%index 1 さ\n"), std::string::npos) << dumped;
    EXPECT_EQ(run("dump --words " + packed).out, run("dump --words " + spread).out);
    EXPECT_EQ(run("check " + packed).status, 0);
}

TEST(Qiradic, AddFitsInEveryBlockOfTheDemoDictionary) {
    const std::string dic = write_temp_file(read_bytes(DEMO_DIC_PATH));
    // The first reading of each block, from the exact dump.
    const std::string dumped = run("dump " + dic, "", true).out;
    std::vector<std::string> firsts;
    for (size_t at = dumped.find("\n%block "); at != std::string::npos; at = dumped.find("\n%block ", at + 1)) {
        const size_t line = dumped.find('\n', at + 1) + 1;
        firsts.push_back(dumped.substr(line, dumped.find('\t', line) - line));
    }
    ASSERT_GT(firsts.size(), 1u) << dumped;
    for (const std::string& reading : firsts) {
        const Result r = run("add " + dic + " " + reading + " 亜 00 20");
        EXPECT_EQ(r.status, 0) << reading << ": " << r.out;
    }
    EXPECT_EQ(run("check " + dic).status, 0);
    const std::string found = run("find " + dic + " 亜").out;
    EXPECT_EQ(static_cast<size_t>(std::count(found.begin(), found.end(), '\n')), firsts.size()) << found;
}

TEST(Qiradic, AddThenRemoveInPlace) {
    const std::string dic = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(dic);
    const std::string words = run("dump --words " + dic).out;
    const Result a = run("add " + dic + " かなで 奏 00 20 70", "", true);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, "かなで\t奏\t00 20 70\n");
    EXPECT_EQ(a.err, dic + ": 1 word added, 1 range written\n");
    EXPECT_EQ(run("dump --words " + dic).out,
              "かな\t@hira\t00 01\nかな\t仮名\t05 20 21\nかなで\t奏\t00 20 70\nかなり\t可成り\t00 22\n");
    EXPECT_EQ(run("check " + dic).status, 0);
    const Result r = run("remove " + dic + " かなで 1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("- かなで\t奏\t00 20 70\n"), std::string::npos) << r.out;
    EXPECT_EQ(run("dump --words " + dic).out, words);
    EXPECT_EQ(read_bytes(dic), before);
    // Refusals leave every byte: a code without a label, a word too many.
    struct Case {
        std::string args;
        int status;
        const char* reason;
    } cases[] = {
        {"add " + dic + " かな 金 00 1F", 1, "code 1F has no label"},
        {"add " + dic + " カナ 金 00 20", 1, "no reading code"},
        {"add " + dic + " かな", 2, "add: too few operands"},
        {"remove " + dic + " かな 3", EXIT_NOT_FOUND, ": reading かな has 2 words, no word 3\n"},
        {"remove " + dic + " かに 1", EXIT_NOT_FOUND, ": reading かに is not in the dictionary\n"},
    };
    for (const Case& c : cases) {
        const Result x = run(c.args);
        EXPECT_EQ(x.status, c.status) << c.args;
        EXPECT_NE(x.out.find(c.reason), std::string::npos) << c.args << ": " << x.out;
        // A refusal about the dictionary names it, as set's do.
        if (c.status != EXIT_USAGE && c.reason[0] == ':') {
            EXPECT_EQ(x.out, "qiradic: " + dic + c.reason) << c.args;
        }
        EXPECT_EQ(read_bytes(dic), before) << c.args;
    }
}

TEST(Qiradic, AddThatDoesNotFitLeavesEveryByte) {
    const std::string full = build_dictionary_file(full_block_listing());
    const std::vector<uint8_t> before = read_bytes(full);
    const Result r = run("add " + full + " かな 金 00 20");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "qiradic: " + full + ": reading かな does not fit: block 0 has 0 bytes of room left, 4 bytes too few; " +
                         "the dictionary is unchanged (qiradic edit can move words to another block; qiradic build " +
                         "--repack packs every block afresh)\n");
    EXPECT_EQ(read_bytes(full), before);
    // All or nothing: the second word of the listing does not fit, so the
    // first is not added either.
    const std::string dic = build_dictionary_file(LISTING);
    const std::vector<uint8_t> small = read_bytes(dic);
    std::string lines = "さけ\t鮭\t00\t20\n";
    for (int i = 0; i < 40; ++i) lines += "かに\t蟹" + std::to_string(i % 10) + "\t00\t20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20\n";
    const Result a = run("add " + dic + " --listing " + listing_file(lines));
    EXPECT_EQ(a.status, 1);
    EXPECT_NE(a.out.find("words.txt:"), std::string::npos) << a.out;
    EXPECT_NE(a.out.find("(no word of the listing was added)"), std::string::npos) << a.out;
    EXPECT_EQ(read_bytes(dic), small);
    // From standard input, every word at once.
    const Result s = run("add " + dic + " --listing - < " + listing_file("さけ\t鮭\t00\t20\nかに\t蟹\t00\t20\n"));
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(run("dump --words " + dic).out, "かな\t@hira\t00 01\nかな\t仮名\t05 20 21\nかなり\t可成り\t00 22\nかに\t蟹\t00 20\nさけ\t鮭\t00 20\n");
}

// A change in place that the system refuses to write (here a file-size limit
// inside the dictionary's first block) says why, and the next command finds
// the old words.
TEST(Qiradic, AddThatCannotBeWrittenSaysWhy) {
    const std::string dic = build_dictionary_file(LISTING);
    const std::string words = run("dump --words " + dic).out;
    const std::string limit = "/usr/bin/prlimit --fsize=" + std::to_string(DIC_HEADER_SIZE + 300);
    const Result a = run("add " + dic + " かなで 奏 00 20", limit, true);
    EXPECT_EQ(a.status, 1);
    EXPECT_NE(a.err.find("qiradic: " + dic + ": the change cannot be written (code 5): "), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("cannot write the file: File too large; its journal "), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("-journal is rolled back at the next open; the dictionary is unchanged\n"), std::string::npos)
        << a.err;
    EXPECT_EQ(run("dump --words " + dic).out, words);
    EXPECT_EQ(run("check " + dic).status, 0);
}

TEST(Qiradic, AddBeforeTheFirstIndexReading) {
    // The index reading of block 0 is か; あい sorts before it.
    const std::string dic = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(dic);
    ASSERT_EQ(before[DIC_INDEX_AT + 2], 0x0C);  // か
    ASSERT_EQ(run("add " + dic + " あい 愛 00 20").status, 0);
    const std::vector<uint8_t> after = read_bytes(dic);
    EXPECT_EQ(after[DIC_INDEX_AT + 2], 0x03);  // lowered to あ, as long as か was
    for (int i = 0; i < DIC_HEADER_SIZE; ++i) {
        if (i != DIC_INDEX_AT + 2) {
            EXPECT_EQ(after[i], before[i]) << "header byte " << i;
        }
    }
    EXPECT_EQ(run("find " + dic + " 愛").out, "あい\t1\t愛\t20[名詞20]\n");
    EXPECT_EQ(run("check " + dic).status, 0);
}

TEST(Qiradic, EditThroughAScriptedEditor) {
    const std::string dic = build_dictionary_file(LISTING);
    const std::string dir = temp_dir();
    // An editor: a script of the shell, given the file to edit as $1.
    const auto editor = [&](const std::string& name, const std::string& body) {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    };
    // It tries a second writer on the dictionary (locked), then edits.
    const std::string first = editor("first.sh", std::string(QIRADIC_PATH) + " set " + dic + " かな 1 20 > /dev/null 2>&1; echo $? > " +
                                                     dir + "/locked\nsed -i -e 's/05 20 21/05 20 21 23/' -e '/^かなり/d' \"$1\"");
    const Result e = run("edit " + dic, "VISUAL=" + first + " EDITOR=false", true);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out,
              "~ かな\t仮名\t05 20 21 23 (was 20 21)\n"
              "- かなり\t可成り\t00 22\n"
              "0 words added, 1 removed, 1 with codes changed\n");
    EXPECT_EQ(e.err, dic + ": 1 range written\n");
    EXPECT_EQ(file_text(dir + "/locked"), "1\n");  // the file stayed locked
    EXPECT_EQ(run("dump --words " + dic).out, "かな\t@hira\t00 01\nかな\t仮名\t05 20 21 23\n");
    // An edit that cannot be applied: nothing written, the text kept.
    const std::vector<uint8_t> edited = read_bytes(dic);
    const std::string outside = editor("outside.sh", "sed -i 's/^かな\t@hira/あ\t@hira/' \"$1\"");
    const Result bad = run("edit " + dic, "TMPDIR=" + dir + " EDITOR=" + outside, true);
    EXPECT_EQ(bad.status, 1);
    const std::string said = "line 6: block 0: the reading lies outside the block's range in the index; nothing written; "
                             "the edited text is kept in " + dir + "/qiradic-edit-";
    const size_t at = bad.err.find(said);
    ASSERT_NE(at, std::string::npos) << bad.err;
    const std::string kept = bad.err.substr(at + said.size() - dir.size() - 14);
    EXPECT_NE(file_text(kept.substr(0, kept.size() - 1)).find("あ\t@hira"), std::string::npos) << kept;
    EXPECT_EQ(read_bytes(dic), edited);
    // No change, and an editor that fails: nothing written either.
    EXPECT_EQ(run("edit " + dic, "EDITOR=true", true).err, dic + ": no change\n");
    const Result failed = run("edit " + dic, "EDITOR=false", true);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "qiradic: " + dic + ": the editor ended with status 1; nothing written\n");
    EXPECT_EQ(read_bytes(dic), edited);
}

// An edit of the index alone may not hide words from the lookup: a block that
// holds words keeps an index record, and no index record names a block the
// file does not have.  Refused with the line, the text kept, nothing written.
TEST(Qiradic, EditThatWouldHideWordsIsRefused) {
    const std::string dic = build_dictionary_file(LISTING);
    const std::string dir = temp_dir();
    const std::vector<uint8_t> before = read_bytes(dic);
    struct Case {
        const char* sed;
        const char* reason;
    } cases[] = {
        {"s/^%index 0 /%index 3 /", "block 0 holds words, but no index record names it any more"},
        {"/^%index 0 /a %index 7 ん", "the index names block 7, past the last block of the file (1 blocks)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sed);
        const std::string script = dir + "/index.sh";
        std::ofstream(script) << "#!/bin/sh\nsed -i '" << c.sed << "' \"$1\"\n";
        chmod(script.c_str(), 0755);
        const Result r = run("edit " + dic, "TMPDIR=" + dir + " EDITOR=" + script, true);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; nothing written; the edited text is kept in " + dir + "/qiradic-edit-"), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(dic), before);
    }
    // Naming the same block from a second index record is still an edit.
    const std::string script = dir + "/second.sh";
    std::ofstream(script) << "#!/bin/sh\nsed -i '/^%index 0 /a %index 0 ん' \"$1\"\n";
    chmod(script.c_str(), 0755);
    const Result ok = run("edit " + dic, "TMPDIR=" + dir + " EDITOR=" + script, true);
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(run("find " + dic + " 仮名").status, 0);
}

// An editor that leaves no text to read (deleted, made a directory, a FIFO or
// a link) or that ends badly: a message that says so, status 1, no hang, the
// dictionary unchanged.
TEST(Qiradic, EditWithAnEditorThatLeavesNoText) {
    const std::string dic = build_dictionary_file(LISTING);
    const std::string dir = temp_dir();
    const std::vector<uint8_t> before = read_bytes(dic);
    const struct {
        const char* name;
        const char* body;
        const char* said;
    } cases[] = {
        {"deletes", "rm -f \"$1\"", "the edited text " },
        {"directory", "rm -f \"$1\"; mkdir \"$1\"", "the edited text "},
        {"fifo", "rm -f \"$1\"; mkfifo \"$1\"", "the edited text "},
        {"link", "rm -f \"$1\"; ln -s /etc/passwd \"$1\"", "the edited text "},
        {"killed", "kill -9 $$", "the editor ended with status 137; nothing written"},
        {"fails", "exit 3", "the editor ended with status 3; nothing written"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/ed-" + c.name + ".sh";
        std::ofstream(path) << "#!/bin/sh\n" << c.body << "\n";
        chmod(path.c_str(), 0755);
        const Result r = run("edit " + dic, "TMPDIR=" + dir + " VISUAL=" + path, true);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
        if (std::string(c.said) == "the edited text ") {
            EXPECT_NE(r.err.find("; nothing written"), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ(r.err.find("status 0"), std::string::npos) << c.name << ": " << r.err;
        }
        EXPECT_EQ(read_bytes(dic), before) << c.name;
    }
}

// The dictionary replaced by another file while the editor runs: the edit is
// refused (its blocks belong to the file that was opened), the replacement
// stays as it is, the text is kept, and the message says each thing once.
TEST(Qiradic, EditOfADictionaryReplacedMeanwhile) {
    const std::string dic = build_dictionary_file(LISTING);
    const std::string dir = temp_dir();
    const std::string other = build_dictionary_file("あ\t亜\t00\t20\n");
    const std::vector<uint8_t> replacement = read_bytes(other);
    const std::string editor = dir + "/replace.sh";
    std::ofstream(editor) << "#!/bin/sh\ncp " << other << " " << dic << ".new && mv " << dic << ".new " << dic
                          << "\nsed -i 's/05 20 21/05 20 21 23/' \"$1\"\n";
    chmod(editor.c_str(), 0755);
    const Result r = run("edit " + dic, "TMPDIR=" + dir + " VISUAL=" + editor, true);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("qiradic: " + dic + ": the change cannot be written (code " + std::to_string(DIC_ERR_WRITE) +
                              "): the file was replaced or removed since it was opened; nothing was written; the dictionary "
                              "is unchanged; the edited text is kept in " + dir + "/qiradic-edit-",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(read_bytes(dic), replacement);
}

// A source that never ends (a device that reads forever) ends the command
// with a message when memory runs out, never an abort; nothing is written.
// (Past 1 GiB a source is refused as too large, where memory does not end
// first.)  The address space is cut with ulimit, which the sanitizers'
// reservations do not bear.
TEST(Qiradic, EndlessSourceEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "ulimit -v under AddressSanitizer";
#else
    const std::string dic = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(dic);
    const std::string out = temp_dir() + "/ENDLESS.DIC";
    for (const std::string& args : {std::string("import /dev/zero"), "build /dev/zero " + out, "add " + dic + " --listing /dev/zero"}) {
        const Result r = run(args, "ulimit -v 600000;", true);
        EXPECT_EQ(r.status, 1) << args << ": " << r.err;
        EXPECT_TRUE(r.err == "qiradic: out of memory\n" || r.err == "qiradic: /dev/zero: File too large\n") << args << ": " << r.err;
    }
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    EXPECT_EQ(read_bytes(dic), before);
#endif
}

// Standard output closed: what a command prints cannot go anywhere, so the
// command fails as on a full disk (the dictionary never becomes fd 1).
TEST(Qiradic, ClosedStandardOutputIsAFailure) {
    const std::string dic = build_dictionary_file(LISTING);
    const std::string err = temp_dir() + "/err";
    for (const std::string& args : {"dump " + dic, "dump --words " + dic, "find " + dic + " かな", "export " + dic,
                                    "import " + listing_file("かな\t仮名\t名詞\n")}) {
        const int st = system((std::string(QIRADIC_PATH) + " " + args + " >&- 2> " + err).c_str());
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 1) << args;
        EXPECT_NE(file_text(err).find("cannot write"), std::string::npos) << args << ": " << file_text(err);
    }
}

// Each refusal says what was wrong and the next step, with the status of
// the one table; the dictionary is left as it was.
TEST(Qiradic, RefusalsSayTheNextStep) {
    const std::string dic = build_dictionary_file(LISTING);
    const std::string full = build_dictionary_file(full_block_listing());
    const std::string listing = listing_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(dic), full_before = read_bytes(full);
    std::string codes27;
    for (int i = 0; i < 27; ++i) codes27 += i ? " 20" : "20";
    const std::string as_text = "a text file, not a dictionary (qiradic build LISTING DIC makes a dictionary of a listing)\n";
    // The bytes shown as text only.
    const std::string cannot_read = "\"??\" cannot be read in the locale's character set, UTF-8 (LC_ALL or LANG names the locale)\n";
    const std::string sjis_ka = "\"$(printf '\\202\\251')\"";
    struct Case {
        std::string args;
        int status;
        std::string said;  // the whole output
    } cases[] = {
        // Building over a dictionary would lose its changes.
        {"build " + listing + " " + dic, EXIT_REFUSED,
         "qiradic: " + dic + ": already exists; qiradic build --force replaces it (qiradic edit changes it in place)\n"},
        // A listing where a dictionary belongs.
        {"dump " + listing, EXIT_REFUSED, "qiradic: " + listing + ": " + as_text},
        {"check " + listing, EXIT_REFUSED, "qiradic: " + listing + ": " + as_text},
        {"set " + listing + " かな 1 20", EXIT_REFUSED, "qiradic: " + listing + ": " + as_text},
        {"remove " + listing + " かな 1", EXIT_REFUSED, "qiradic: " + listing + ": " + as_text},
        {"find " + listing + " かな", 2, "qiradic: " + listing + ": " + as_text},
        // A code without a label: where the labels are listed.
        {"set " + dic + " かな 1 7F", EXIT_REFUSED, "qiradic: code 7F has no label (qiradic codes lists every code and its label)\n"},
        {"add " + dic + " かな 金 00 7F", EXIT_REFUSED,
         "qiradic: " + dic + ": code 7F has no label (qiradic codes lists every code and its label)\n"},
        // A record that no longer fits: by how much, and what makes room.
        {"set " + full + " かな 30 " + codes27, EXIT_REFUSED,
         "qiradic: " + full + ": the record no longer fits its block by 1 byte; the dictionary is unchanged (qiradic edit can move "
         "words to another block; qiradic build --repack packs every block afresh)\n"},
        // Text the locale's character set cannot read (Shift-JIS bytes in UTF-8).
        {"set " + dic + " " + sjis_ka + " 1 20", EXIT_REFUSED, "qiradic: " + cannot_read},
        {"find " + dic + " " + sjis_ka, 2, "qiradic: " + cannot_read},
        // What is asked for and not there; a malformed code as set and add refuse it.
        {"remove " + dic + " かに 1", EXIT_NOT_FOUND, "qiradic: " + dic + ": reading かに is not in the dictionary\n"},
        {"set " + dic + " かな 3 20", EXIT_NOT_FOUND, "qiradic: " + dic + ": reading かな has 2 words, no word 3\n"},
        {"set " + dic + " かな 1 zz", EXIT_REFUSED, "qiradic: codes are hex numbers 01..7F\n"},
        {"add " + dic + " かな 金 00 zz", EXIT_REFUSED, "qiradic: code \"zz\" must be one or two hex digits 01..7F\n"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args, "LC_ALL=C.UTF-8");
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, c.said) << c.args;
    }
    EXPECT_EQ(read_bytes(dic), before);
    EXPECT_EQ(read_bytes(full), full_before);
}

// Attributes and codes are read as one or two hex digits everywhere ("1"
// is 01); listings are written with two.
TEST(Qiradic, HexFieldsOfOneOrTwoDigits) {
    const std::string dic = build_dictionary_file(LISTING);
    const struct {
        std::string args;
        std::string out;
    } cases[] = {
        {"set " + dic + " かな 1 1 20", "かな\t@hira\t00 01 20\n"},
        {"set " + dic + " かな 1 2f 7", "かな\t@hira\t00 2F 07\n"},
        {"add " + dic + " かなで 奏 0 20 1", "かなで\t奏\t00 20 01\n"},
        {"add " + dic + " かなめ 要 5 2F", "かなめ\t要\t05 2F\n"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args, "", true);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
    EXPECT_NE(run("dump --words " + dic).out.find("かなで\t奏\t00 20 01\nかなめ\t要\t05 2F\n"), std::string::npos);
    const std::string built = temp_dir() + "/ONE.DIC";
    ASSERT_EQ(run("build " + listing_file("かき\t柿\t0\t20 1\n") + " " + built).status, 0);
    EXPECT_EQ(run("dump --words " + built).out, "かき\t柿\t00 20 01\n");
}

// qiradic codes: every code of the editor with its label and legend group.
TEST(Qiradic, CodesListsEveryLabel) {
    const Result r = run("codes", "", true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    }
    EXPECT_EQ(rows, 113);  // 128 values, 15 without a label
    for (const char* row : {"01\t[形容01]\t形容詞 *\n", "1B\t[連体1B]\t連体詞\n", "23\t[名サ23]\t名詞 (サ)\n",
                            "2D\t[数字2D]\t数詞 (数字)\n", "61\t[ラ五61]\t動詞 (ラ)\n", "69\t[サ変69]\t動詞 (サ変) *\n",
                            "76\t[固有76]\t固有名詞 (一般)\n", "7D\t【単漢7D】\tﾕｰｻﾞ品詞 漢字\n"}) {
        EXPECT_NE(r.out.find(row), std::string::npos) << row;
    }
    EXPECT_EQ(r.out.find("1F\t"), std::string::npos);
    EXPECT_EQ(r.out.find("7F\t"), std::string::npos);
}

// Every message names its file once, as "qiradic: PATH: reason", with the
// system's own reason where there is one.
TEST(Qiradic, MessagesNameTheFileOnceWithItsReason) {
    const std::string dir = temp_dir();
    const std::string good = build_dictionary_file(LISTING);
    const std::string missing = dir + "/nosuch.dic";
    const std::string shorter = dir + "/short.dic";
    write_bytes(shorter, std::vector<uint8_t>(100, 0));
    std::vector<uint8_t> bytes = read_bytes(good);
    bytes[6144 + 17] = 0x00;  // the second record's length
    const std::string damaged = write_temp_file(bytes);
    const std::string listing = listing_file(LISTING);
    struct Case {
        std::string args;
        int status;
        std::string said;  // the whole output
    } cases[] = {
        {"build " + dir + "/nosuch.txt " + dir + "/o.dic", 1, "qiradic: " + dir + "/nosuch.txt: No such file or directory\n"},
        {"build --header-from " + missing + " " + listing + " " + dir + "/o.dic", 1, "qiradic: " + missing + ": No such file or directory\n"},
        {"build --header-from " + shorter + " " + listing + " " + dir + "/o.dic", 1,
         "qiradic: " + shorter + ": shorter than a dictionary header\n"},
        {"build " + dir + " " + dir + "/o.dic", 1, "qiradic: " + dir + ": Is a directory\n"},
        {"build " + listing + " " + dir + "/no/o.dic", 1,
         "qiradic: " + dir + "/no/o.dic: cannot create a file in its directory: No such file or directory\n"},
        {"dump " + missing, 1, "qiradic: " + missing + ": No such file or directory\n"},
        {"dump " + dir, 1, "qiradic: " + dir + ": not a regular file\n"},
        {"dump " + shorter, 1, "qiradic: " + shorter + ": shorter than a dictionary header\n"},
        {"check " + shorter, EXIT_DAMAGED, shorter + ": header: shorter than a dictionary header\n"},
        {"check " + missing, 1, "qiradic: " + missing + ": No such file or directory\n"},
        {"find " + missing + " か", 2, "qiradic: " + missing + ": No such file or directory\n"},
        {"set " + missing + " かな 1 20", 1, "qiradic: " + missing + ": No such file or directory\n"},
        {"set " + good + " かな 1 80", 1, "qiradic: code 80 has no label (qiradic codes lists every code and its label)\n"},
        {"set " + good + " さくら 1 20", EXIT_NOT_FOUND, "qiradic: " + good + ": reading さくら is not in the dictionary\n"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, c.said) << c.args;
    }
    // set on a reading of a damaged block says so, not that it is missing.
    const Result s = run("set " + damaged + " かな 1 20");
    EXPECT_EQ(s.status, EXIT_DAMAGED);
    EXPECT_EQ(s.out, "qiradic: " + damaged + ": reading かな cannot be looked up: its block is damaged at byte 16: " +
                         "record length shorter than its header and reading (qiradic check lists every fault)\n");
    // A damaged block: dump keeps what it listed and says where it stopped.
    const Result d = run("dump " + damaged);
    EXPECT_EQ(d.status, EXIT_DAMAGED);
    const std::string said = "qiradic: " + damaged + ": block 0, byte 16: ";
    EXPECT_NE(d.out.find(said), std::string::npos) << d.out;
    EXPECT_EQ(d.out.find(damaged), d.out.rfind(damaged)) << d.out;
}

// A large dictionary is checked and dumped on a few threads; where no thread
// can be had (too many processes for the user) the calling one does it all,
// with the same output and status.
TEST(Qiradic, NoThreadToBeHadChangesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user whose process limit can be set";
    // A damaged block halfway, so that each command has something to say.
    std::vector<uint8_t> bytes = dictionary_bytes(large_listing());
    uint8_t* block = bytes.data() + DIC_HEADER_SIZE + (bytes.size() - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE / 2 * DIC_BLOCK_SIZE;
    block[0] |= 0x3F;  // its first record runs past the block
    // The user runs a copy of qiradic, on a dictionary, where it can reach
    // them, whatever the folder the checkout sits in.
    std::string why;
    const std::string qiradic = program_for_user(QIRADIC_PATH, 65534, &why);
    if (qiradic.empty()) GTEST_SKIP() << why;
    const std::string path = shared_temp_dir() + "/QIRA.DIC";
    write_bytes(path, bytes);
    chmod(path.c_str(), 0644);
    // prlimit sets the limit and becomes qiradic: its first thread is one
    // process too many.  (The leak checker of a sanitized build would need a
    // thread of its own at the end.)
    const std::string alone =
        "ASAN_OPTIONS=detect_leaks=0 /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/prlimit --nproc=1 ";
    for (const char* cmd : {"check ", "dump ", "dump --words "}) {
        const std::string out = temp_dir() + "/out";
        const int threaded = system((std::string(QIRADIC_PATH) + " " + cmd + path + " > " + out + " 2>&1").c_str());
        const std::string with_threads = file_text(out);
        const int single = system((alone + qiradic + " " + cmd + path + " > " + out + " 2>&1").c_str());
        EXPECT_EQ(single, threaded) << cmd;
        EXPECT_TRUE(file_text(out) == with_threads) << cmd << file_text(out).substr(0, 300);
        EXPECT_NE(with_threads.find("record runs to the block's end"), std::string::npos) << cmd;
    }
}

// A checkout in a private folder (mktemp -d, root's home) is out of another
// user's reach: the tests that run a program as that user run a copy of it
// from where the user reaches it.
TEST(Qiradic, AnotherUserRunsACopyOutOfAPrivateFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    char tmpl[] = "/tmp/qira-private-XXXXXX";  // 0700, as mktemp -d makes it
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string private_copy = std::string(tmpl) + "/qiradic";
    ASSERT_EQ(system(("cp " + std::string(QIRADIC_PATH) + " " + private_copy).c_str()), 0);
    // Through prlimit, as NoThreadToBeHadChangesNothing runs it.
    const std::string as_nobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/prlimit --nproc=64 ";
    const std::string out = temp_dir() + "/out";
    EXPECT_NE(system((as_nobody + private_copy + " --version > " + out + " 2>&1").c_str()), 0);
    EXPECT_NE(file_text(out).find("Permission denied"), std::string::npos) << file_text(out);
    std::string why;
    const std::string copy = program_for_user(private_copy, 65534, &why);
    ASSERT_FALSE(copy.empty()) << why;
    EXPECT_EQ(copy.rfind("/tmp/", 0), 0u) << copy;
    EXPECT_EQ(system((as_nobody + copy + " --version > " + out + " 2>&1").c_str()), 0);
    EXPECT_EQ(file_text(out), std::string("qiradic ") + QIRA_VERSION + "\n");
    std::filesystem::remove_all(tmpl);
}

TEST(Qiradic, VersionFindStatusesAndStandardStreams) {
    for (const std::string arg : {"--version", "-V"}) {
        EXPECT_EQ(run(arg).status, 0);
        EXPECT_EQ(run(arg).out, std::string("qiradic ") + QIRA_VERSION + "\n");
        const Result extra = run(arg + " x");  // not taken for an unknown command
        EXPECT_EQ(extra.status, 2);
        EXPECT_EQ(extra.out.rfind("qiradic: " + arg + " takes no operand\n", 0), 0u) << extra.out;
    }
    // find as grep: 0 matched, 1 nothing, 2 usage or an unreadable dictionary.
    const std::string dic = build_dictionary_file(LISTING);
    const std::string shorter = write_temp_file(std::vector<uint8_t>(100, 0));
    const struct {
        std::string args;
        int status;
    } finds[] = {{"find " + dic + " 仮", 0}, {"find " + dic + " さくら", 1}, {"find " + dic, 2},
                 {"find " + shorter + " 仮", 2}, {"find - 仮", 2}};
    for (const auto& f : finds) EXPECT_EQ(run(f.args).status, f.status) << f.args;
    EXPECT_EQ(run("find " + dic + " さくら").out, "");

    // "-": a listing from standard input; never a dictionary.
    const std::string dir = temp_dir();
    const std::string from_file = dir + "/file.dic";
    const std::string from_stdin = dir + "/stdin.dic";
    ASSERT_EQ(run("build " + listing_file(LISTING) + " " + from_file).status, 0);
    const Result b = run("build - " + from_stdin + " < " + listing_file(LISTING));
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(read_bytes(from_stdin), read_bytes(from_file));
    EXPECT_EQ(run("build - " + dir + "/bad.dic < " + listing_file("カナ\t仮名\t00\t20\n")).out.rfind("qiradic: standard input:1: ", 0), 0u);
    const Result r = run("build " + listing_file(LISTING) + " -");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "qiradic: -: a dictionary is a file, not standard output\n");
    for (const char* cmd : {"dump -", "check -", "set - かな 1 20"}) {
        const Result x = run(cmd);
        EXPECT_EQ(x.status, 1) << cmd;
        EXPECT_EQ(x.out, "qiradic: -: a dictionary is a file, not standard input or output\n") << cmd;
    }
    // Standard output that cannot be written is a failure, said once, and
    // nothing claims to have been written.
    if (access("/dev/full", W_OK) == 0) {
        const std::string words = listing_file(run("export " + dic, "", true).out);
        for (const std::string& cmd : {"dump " + dic, "export " + dic, "import --format mozc " + words}) {
            const int st = system((std::string(QIRADIC_PATH) + " " + cmd + " > /dev/full 2> " + dir + "/said").c_str());
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << cmd << ": " << st;
            EXPECT_EQ(file_text(dir + "/said"), "qiradic: standard output: cannot write\n") << cmd;
        }
    }
}

// A FIFO is no dictionary: every command that opens one refuses it at once,
// with the reason.  Paths in messages, and in check's lines, are text only.
TEST(Qiradic, FifosAndControlsInMessages) {
    const std::string dir = temp_dir();
    const std::string fifo = dir + "/fifo.dic";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& args : {"dump " + fifo, "check " + fifo, "find " + fifo + " かな", "set " + fifo + " かな 1 20"}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, args.rfind("find", 0) == 0 ? 2 : 1) << args;  // not 124: it did not hang
        EXPECT_NE(r.out.find("fifo.dic: not a regular file"), std::string::npos) << args << ": " << r.out;
    }
    // ESC, BEL, a UTF-8 C1 control (U+009B, a CSI) and a byte that is no UTF-8.
    const std::string odd = dir + "/x\x1b[43mX\x07\xc2\x9b\xff";
    const Result missing = run("dump '" + odd + "'");
    EXPECT_NE(missing.out.find("/x?[43mX???: No such file or directory"), std::string::npos) << missing.out;
    const Result listing = run("build '" + odd + "' " + dir + "/OUT.DIC");
    EXPECT_NE(listing.out.find("/x?[43mX???"), std::string::npos) << listing.out;
    std::vector<uint8_t> bytes = dictionary_bytes(LISTING);
    bytes[6144 + 17] = 0x00;  // the second record's length
    write_bytes(odd, bytes);
    const Result check = run("check '" + odd + "'");
    EXPECT_EQ(check.status, EXIT_DAMAGED);
    EXPECT_NE(check.out.find("/x?[43mX???: block 0, byte 16"), std::string::npos) << check.out;
    for (const Result* r : {&missing, &listing, &check}) {
        EXPECT_EQ(r->out.find_first_of("\x1b\x07\xff"), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find("\xc2\x9b"), std::string::npos);
    }
}

// An output of "-" is standard output; any other is a new file put in place,
// never over the input it was made from.
TEST(Qiradic, OutputsGoToStandardOutputOrAFile) {
    std::string why;
    testing::internal::CaptureStdout();
    const bool ok = write_output("-", "かな\t仮名\t00\n", nullptr, &why);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "かな\t仮名\t00\n");
    EXPECT_TRUE(ok) << why;
    const std::string dir = temp_dir();
    const std::string listing = listing_file(LISTING);
    ASSERT_TRUE(write_output((dir + "/out.txt").c_str(), "x\n", listing.c_str(), &why)) << why;
    EXPECT_EQ(read_bytes(dir + "/out.txt"), std::vector<uint8_t>({'x', '\n'}));
    EXPECT_FALSE(write_output(listing.c_str(), "y\n", listing.c_str(), &why));
    EXPECT_EQ(why, "the same file as the listing");
    EXPECT_FALSE(write_output((dir + "/none/out.txt").c_str(), "y\n", nullptr, &why));
    EXPECT_EQ(why, "cannot create a file in its directory: No such file or directory");
}

}  // namespace
