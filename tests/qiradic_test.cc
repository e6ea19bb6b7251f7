// The qiradic command: its statuses, build/dump/check from the command line,
// and set/find, which change and search a dictionary without the screens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/fixtures.h"
#include "tools/commands.h"

namespace {

// status is the exit status of the command, or -1 when it did not end by exiting; out is standard
// output and standard error mixed, as run sends both to one file.
struct Result {
    int status;
    std::string out;
};

// Runs qiradic with the arguments (shell words); a run that does not end in
// 10 s is cut and gives 124.
Result run(const std::string& args) {
    const std::string out_path = temp_dir() + "/out";
    // The arguments go through the shell unquoted, so a caller can put quotes or its own "< file"
    // in them; the redirection of the output is simply added behind. 2>&1 has to follow the ">
    // file", or the messages would miss the file.
    const int st = system(("timeout 10 " + std::string(QIRADIC_PATH) + " " + args + " > " + out_path + " 2>&1").c_str());
    std::ifstream in(out_path);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // system gives a wait status, not an exit status, so it has to be unpacked. The 124 of a run
    // that was cut is an ordinary exit status of timeout and comes through here unchanged.
    return Result{WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// Four columns with tabs between them: reading, word, a byte, and the codes. @hira stands for a
// word written as its reading, and find prints it as かな. Many expectations below are worked out
// from these three words under two readings, so a change here changes them too.
const char* const LISTING =
    "かな\t@hira\t00\t01\n"
    "かな\t仮名\t05\t20 21\n"
    "かなり\t可成り\t00\t22\n";

// The stream is a temporary: it is flushed and closed at the end of its statement, so the file is
// complete before the path is handed to a command.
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
    // The table ends with a row whose name is null.
    for (const QiradicCommand* c = qiradic_commands; c->name != nullptr; ++c, ++rows) {
        SCOPED_TRACE(c->name);
        const std::string synopsis = std::string("qiradic ") + c->name + " " + c->args;
        const size_t at = usage.find(synopsis);
        ASSERT_NE(at, std::string::npos) << usage;
        EXPECT_NE(usage.find(c->help, at), std::string::npos);
        // The first character after the synopsis that is not a blank must begin the help text. A
        // newline is not a blank here, so both have to stand on the same line of the usage.
        EXPECT_EQ(usage.find(c->help, at), usage.find_first_not_of(' ', at + synopsis.size()));
        std::string few = c->name;
        // Counting from 1 gives one operand less than the minimum: for min_args 2 the command gets
        // a single x. A row with a minimum of 0 would fail this test, since nothing can be left
        // out there.
        for (int i = 1; i < c->min_args; ++i) few += " x";
        const Result r = run(few);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(std::string("qiradic: ") + c->name + " takes " + c->args + "\n"), std::string::npos) << r.out;
        // A negative max_args means no upper limit, so there is no count that would be too many.
        if (c->max_args >= 0) {
            std::string many = c->name;
            // Counting from 0 up to and including max_args gives one operand more than allowed.
            for (int i = 0; i <= c->max_args; ++i) many += " x";
            EXPECT_EQ(run(many).status, 2);
        }
    }
    // Without this, a table that ended too early would pass the loop above with little or nothing
    // tested.
    EXPECT_GE(rows, 5);
}

TEST(Qiradic, BuildDumpCheck) {
    const std::string dic = temp_dir() + "/QIRA.DIC";
    const Result b = run("build " + listing_file(LISTING) + " " + dic);
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_NE(b.out.find("3 words, 2 readings, 1 blocks"), std::string::npos);
    const Result d = run("dump " + dic);
    EXPECT_EQ(d.status, 0);
    // dump sets the third and fourth columns of the listing in one, with a blank between: 05 and
    // "20 21" become "05 20 21".
    EXPECT_EQ(d.out, "かな\t@hira\t00 01\nかな\t仮名\t05 20 21\nかなり\t可成り\t00 22\n");
    EXPECT_EQ(run("check " + dic).status, 0);
    std::vector<uint8_t> bytes = read_bytes(dic);
    // Block 0 begins at offset 6144 of the file. The damaged byte is byte 17 of the block, but
    // check reports 16, where the record it belongs to begins. The check above passed on the same
    // file, so this one byte is what makes the next one fail.
    bytes[6144 + 17] = 0x00;  // the second record's length
    write_bytes(dic, bytes);
    const Result c = run("check " + dic);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find("block 0, byte 16"), std::string::npos) << c.out;
}

TEST(Qiradic, SetChangesExactlyOneWord) {
    const std::string dic = build_dictionary_file(LISTING);
    // The operands are the reading, the number of the word within that reading counted from 1, and
    // the new codes. The 05 before the codes is not among them and must survive.
    const Result s = run("set " + dic + " かな 2 23 70");
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.out, "かな\t仮名\t05 23 70\n");
    EXPECT_EQ(run("dump " + dic).out, "かな\t@hira\t00 01\nかな\t仮名\t05 23 70\nかなり\t可成り\t00 22\n");
    EXPECT_EQ(run("check " + dic).status, 0);
    // find also matches inside the word: 仮 is in no reading. Its lines give the reading, the word
    // number, the word, and each code with its label.
    const Result f = run("find " + dic + " 仮");
    EXPECT_EQ(f.out, "かな\t2\t仮名\t23[名サ23] 70[地名70]\n");
    // かな finds three words: both of its own, the second with the same line as the search above,
    // and the one under かなり, whose reading begins with it. The lengths of the three lines are
    // added up and compared.
    EXPECT_EQ(run("find " + dic + " かな").out.size(), std::string("かな\t1\tかな\t01[形容01]\n").size() +
                                                      f.out.size() + std::string("かなり\t1\t可成り\t22[名副22]\n").size());
}

TEST(Qiradic, SetRefusals) {
    const std::string dic = build_dictionary_file(LISTING);
    // Each refusal below is followed by a comparison with these bytes, so a set that fails must
    // leave the file exactly as it was, whatever step it failed at.
    const std::vector<uint8_t> before = read_bytes(dic);
    // Status 1 is for well-formed operands that cannot be carried out, 2 for operands that cannot
    // be read. So 1F, proper hex without a label, gives 1, while 2G gives 2.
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
    // Code 20 has a label and the word exists, so the lack of room is the only thing left to
    // refuse.
    const Result r = run("set " + full + " かな 30 " + codes27);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no longer fits"), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes(full), full_before);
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
    // The damaged bytes go to a file of their own; good stays intact for the set cases below.
    const std::string damaged = write_temp_file(bytes);
    const std::string listing = listing_file(LISTING);
    struct Case {
        std::string args;
        int status;
        std::string said;  // the whole output
    } cases[] = {
        {"build " + dir + "/nosuch.txt " + dir + "/o.dic", 1, "qiradic: " + dir + "/nosuch.txt: No such file or directory\n"},
        {"build " + dir + " " + dir + "/o.dic", 1, "qiradic: " + dir + ": Is a directory\n"},
        {"build " + listing + " " + dir + "/no/o.dic", 1,
         "qiradic: " + dir + "/no/o.dic: cannot create a file in its directory: No such file or directory\n"},
        {"dump " + missing, 1, "qiradic: " + missing + ": No such file or directory\n"},
        {"dump " + dir, 1, "qiradic: " + dir + ": not a regular file\n"},
        {"dump " + shorter, 1, "qiradic: " + shorter + ": shorter than a dictionary header\n"},
        {"check " + shorter, 1, shorter + ": header: shorter than a dictionary header\n"},
        {"check " + missing, 1, "qiradic: " + missing + ": No such file or directory\n"},
        {"find " + missing + " か", 2, "qiradic: " + missing + ": No such file or directory\n"},
        {"set " + missing + " かな 1 20", 1, "qiradic: " + missing + ": No such file or directory\n"},
        {"set " + good + " かな 1 80", 1, "qiradic: code 80 has no label\n"},
        {"set " + good + " さくら 1 20", 1, "qiradic: " + good + ": reading さくら is not in the dictionary\n"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        // Comparing the whole output also catches a path named twice or a second message, which a
        // search for the reason would let through. The line of check for the short file has no
        // "qiradic: " in front, as it is a finding about the dictionary; the missing file is an
        // error and has it.
        EXPECT_EQ(r.out, c.said) << c.args;
    }
    // A damaged block: dump keeps what it listed and says where it stopped.
    const Result d = run("dump " + damaged);
    EXPECT_EQ(d.status, 1);
    const std::string said = "qiradic: " + damaged + ": block 0, byte 16: ";
    EXPECT_NE(d.out.find(said), std::string::npos) << d.out;
    // The first and the last occurrence being the same means the path occurs once.
    EXPECT_EQ(d.out.find(damaged), d.out.rfind(damaged)) << d.out;
}

TEST(Qiradic, VersionFindStatusesAndStandardStreams) {
    for (const char* arg : {"--version", "-V"}) {
        EXPECT_EQ(run(arg).status, 0);
        EXPECT_EQ(run(arg).out, std::string("qiradic ") + QIRA_VERSION + "\n");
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
    // Finding nothing is told by the status alone, without a message.
    EXPECT_EQ(run("find " + dic + " さくら").out, "");

    // "-": a listing from standard input; never a dictionary.
    const std::string dir = temp_dir();
    const std::string from_file = dir + "/file.dic";
    const std::string from_stdin = dir + "/stdin.dic";
    ASSERT_EQ(run("build " + listing_file(LISTING) + " " + from_file).status, 0);
    // The shell takes the "<" out of the arguments, so qiradic sees only "build - OUT" and reads
    // the listing from its standard input.
    const Result b = run("build - " + from_stdin + " < " + listing_file(LISTING));
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(read_bytes(from_stdin), read_bytes(from_file));
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the text. "-" takes the place of the file name, and lines are counted as in a file.
    EXPECT_EQ(run("build - " + dir + "/bad.dic < " + listing_file("カナ\t仮名\t00\t20\n")).out.rfind("qiradic: -:1: ", 0), 0u);
    const Result r = run("build " + listing_file(LISTING) + " -");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "qiradic: -: a dictionary is a file, not standard output\n");
    for (const char* cmd : {"dump -", "check -", "set - かな 1 20"}) {
        const Result x = run(cmd);
        EXPECT_EQ(x.status, 1) << cmd;
        EXPECT_EQ(x.out, "qiradic: -: a dictionary is a file, not standard input or output\n") << cmd;
    }
    // Standard output that cannot be written is a failure.
    if (access("/dev/full", W_OK) == 0) {
        // run would send the output to its own file, so the command is started directly. Writes to
        // /dev/full fail for lack of space; with output this short the error may not show before
        // the buffer is flushed, so dump must look at the result of that as well.
        const int st = system((std::string(QIRADIC_PATH) + " dump " + dic + " > /dev/full 2> /dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    }
}

// A FIFO is no dictionary: every command that opens one refuses it at once,
// with the reason.  Paths in messages, and in check's lines, are text only.
TEST(Qiradic, FifosAndControlsInMessages) {
    const std::string dir = temp_dir();
    const std::string fifo = dir + "/fifo.dic";
    // Nothing ever writes to this FIFO, so a plain open for reading would wait until timeout ends
    // the run.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& args : {"dump " + fifo, "check " + fifo, "find " + fifo + " かな", "set " + fifo + " かな 1 20"}) {
        const Result r = run(args);
        // find keeps 1 for "nothing matched", so its failures give 2; the other three give 1.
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
    // Now a file of that name exists, so check gets as far as its own lines about blocks, which
    // must show the name in the same way.
    write_bytes(odd, bytes);
    const Result check = run("check '" + odd + "'");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("/x?[43mX???: block 0, byte 16"), std::string::npos) << check.out;
    for (const Result* r : {&missing, &listing, &check}) {
        EXPECT_EQ(r->out.find_first_of("\x1b\x07\xff"), std::string::npos) << r->out;
        // The two bytes are searched for as a pair because each of them can also be part of an
        // ordinary UTF-8 character.
        EXPECT_EQ(r->out.find("\xc2\x9b"), std::string::npos);
    }
}

// An output of "-" is standard output; any other is a new file put in place,
// never over the input it was made from.
TEST(Qiradic, OutputsGoToStandardOutputOrAFile) {
    std::string why;
    // write_output is called within the test process here, so its standard output has to be
    // captured; the capture lasts until GetCapturedStdout.
    testing::internal::CaptureStdout();
    const bool ok = write_output("-", "かな\t仮名\t00\n", nullptr, &why);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "かな\t仮名\t00\n");
    EXPECT_TRUE(ok) << why;
    const std::string dir = temp_dir();
    const std::string listing = listing_file(LISTING);
    // The third argument is the input that must not be overwritten, null when there is none. Here
    // it is a different file, so the output is written.
    ASSERT_TRUE(write_output((dir + "/out.txt").c_str(), "x\n", listing.c_str(), &why)) << why;
    EXPECT_EQ(read_bytes(dir + "/out.txt"), std::vector<uint8_t>({'x', '\n'}));
    // Output and input are the same path, which is refused with the reason left in why.
    EXPECT_FALSE(write_output(listing.c_str(), "y\n", listing.c_str(), &why));
    EXPECT_EQ(why, "the same file as the listing");
    EXPECT_FALSE(write_output((dir + "/none/out.txt").c_str(), "y\n", nullptr, &why));
    EXPECT_EQ(why, "cannot create a file in its directory: No such file or directory");
}

}  // namespace
