// Failing disks, damaged input, a second copy, and a terminal that misbehaves:
// the program keeps its messages and statuses, writes nothing it was not
// asked to, and leaves the terminal sane.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "dic/format.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_session.h"

namespace {

const char* const LISTING = KANA_LISTING;

bool exited_with(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

PtyOptions with_fault(const std::string& fault) {
    PtyOptions o;
    o.env.push_back("QIRA_FAULT=" + fault);
    return o;
}

TEST(Faults, EachFileFailureReachesTheDriversMessage) {
    struct Case {
        const char* fault;
        const char* typed;  // keys that lead to the failing call
        const char* message;
    } cases[] = {
        {"open:1:fail", "", "をオープンできません: 2"},
        {"read:1:fail", "", "をオープンできません: 4"},
        {"read:1:short", "", "をオープンできません: 4"},
        {"seek:1:fail", "かな\r", "Read error"},
        {"read:2:fail", "かな\r", "Read error"},
        {"read:2:short", "かな\r", "Read error"},
        {"seek:2:fail", "かな\r2\r\r\x1b[3;2~20\r\r\r", "Write error"},
        {"write:1:fail", "かな\r2\r\r\x1b[3;2~20\r\r\r", "Write error"},
        {"write:1:short", "かな\r2\r\r\x1b[3;2~20\r\r\r", "Write error"},
        {"sync:1:fail", "かな\r2\r\r\x1b[3;2~20\r\r\r", "Write error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string path = build_dictionary_file(LISTING);
        PtySession pty({QIRAPOS_FAULTY_PATH, path}, with_fault(c.fault));
        if (c.typed[0] != 0) {
            ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
            pty.send_text(c.typed);
        }
        EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();
        EXPECT_FALSE(pty.alternate_screen());
        EXPECT_TRUE(pty.wait_screen(c.message, 1000)) << pty.dump();
        // "Read error" and "Write error" carry their own line end: an empty
        // line follows, and the cursor ends below it.
        if (c.message[0] == 'R' || c.message[0] == 'W') {
            int row = 0;
            for (int r = 1; r <= 25; ++r) {
                if (pty.row(r) == c.message) row = r;
            }
            ASSERT_GT(row, 0) << pty.dump();
            EXPECT_EQ(pty.row(row + 1), "");
            EXPECT_EQ(pty.cursor_row(), row + 2);
            EXPECT_EQ(pty.cursor_col(), 1);
        }
    }
}

TEST(Faults, ReadFailuresWriteNothing) {
    const std::string path = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(path);
    PtySession pty({QIRAPOS_FAULTY_PATH, path}, with_fault("read:2:fail"));
    ASSERT_TRUE(pty.wait_row(3, PROMPT));
    pty.send_text("かな\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 1));
    EXPECT_EQ(read_bytes(path), before);
}

TEST(Hostile, SecondCopyCannotOpenTheSameDictionary) {
    const std::string path = build_dictionary_file(LISTING);
    PtySession first({QIRAPOS_PATH, path});
    ASSERT_TRUE(first.wait_row(3, PROMPT));
    PtySession second({QIRAPOS_PATH, path});
    EXPECT_TRUE(exited_with(second.wait_exit(), 1));
    EXPECT_TRUE(second.wait_screen("をオープンできません: 2", 1000)) << second.dump();
    first.send("\r");
    EXPECT_TRUE(exited_with(first.wait_exit(), 0));
    // Once the first has ended, the file opens again.
    PtySession third({QIRAPOS_PATH, path});
    ASSERT_TRUE(third.wait_row(3, PROMPT));
    third.send("\r");
    EXPECT_TRUE(exited_with(third.wait_exit(), 0));
}

TEST(Hostile, BurstsPastesAndResizes) {
    const std::string path = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(path);
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT));
    // A very long paste at the prompt, then a reading.
    pty.send(std::string(3000, 'x') + "\r");
    ASSERT_TRUE(pty.wait_screen("単語が見つかりませんしでした")) << pty.dump();
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == PROMPT; }, 4000)) << pty.dump();
    pty.send_text("かな\r");
    ASSERT_TRUE(pty.wait_row(2, "＜かな＞")) << pty.dump();
    // A burst of keys with unknown sequences and junk between them, in one write.
    pty.send("\x1b[1;5P\x1b]0;title\x07\x1b[?2004h" "99999999999999999999\r\x1b[24~\x7f\x1b[200~2\x1b[201~\r");
    ASSERT_TRUE(pty.wait_row(3, "単語？ 仮名")) << pty.dump();
    // The terminal is resized under the list.
    struct winsize ws = {30, 100, 0, 0};
    ioctl(pty.master(), TIOCSWINSZ, &ws);
    kill(pty.pid(), SIGWINCH);
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(5, "品詞(１６進)？ 20 21")) << pty.dump();
    pty.send("\x1b\x1b");  // leave the editor, then the list: nothing written
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    EXPECT_FALSE(pty.alternate_screen());
    EXPECT_EQ(read_bytes(path), before);
    struct termios t;
    tcgetattr(pty.master(), &t);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
}

TEST(Hostile, ResizeDrawsTheScreensAgain) {
    const std::string path = build_dictionary_file(LISTING);
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT));
    pty.send_text("かな\r2\r");
    ASSERT_TRUE(pty.wait_row(3, "単語？ 仮名")) << pty.dump();
    std::vector<std::string> rows;
    for (int r = 1; r <= 20; ++r) rows.push_back(pty.row(r));
    const CellColor bar = pty.color_at(5, 10);
    const int cursor_col = pty.cursor_col();
    pty.disturb_screen("\x1b[H\x1b[2Jjunk");  // the terminal lost the screen
    ASSERT_EQ(pty.row(1), "junk");
    kill(pty.pid(), SIGWINCH);
    ASSERT_TRUE(pty.wait_row(2, "＜かな＞")) << pty.dump();
    for (int r = 1; r <= 20; ++r) EXPECT_EQ(pty.row(r), rows[static_cast<size_t>(r - 1)]) << r;
    EXPECT_EQ(pty.color_at(5, 10).bg, bar.bg);
    EXPECT_EQ(pty.cursor_row(), 3);
    EXPECT_EQ(pty.cursor_col(), cursor_col);
    // The editor too, with its legend in colour.
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(19, "ﾕｰｻﾞ品詞")) << pty.dump();
    pty.disturb_screen("\x1b[H\x1b[2J");
    kill(pty.pid(), SIGWINCH);
    ASSERT_TRUE(pty.wait_row(19, "ﾕｰｻﾞ品詞")) << pty.dump();
    EXPECT_EQ(pty.row(5), "品詞(１６進)？ 20 21");
    EXPECT_EQ(pty.color_at(7, 1).fg, 6);
    EXPECT_EQ(pty.cursor_col(), 22);
    pty.send("\x1b\x1b");
    ASSERT_TRUE(pty.wait_row(3, PROMPT));
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Hostile, DamagedBlockIsShownAsNotFound) {
    std::vector<uint8_t> bytes = dictionary_bytes(LISTING);
    bytes[DIC_HEADER_SIZE + 1] = 0x00;  // the first record's length: shorter than its header
    const std::string path = write_temp_file(bytes);
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT));
    const auto typed = std::chrono::steady_clock::now();
    pty.send_text("かなり\r");
    ASSERT_TRUE(pty.wait_screen("単語が見つかりませんしでした")) << pty.dump();
    // Under the message: which block, and where to look, within 80 columns.
    int row = 0;
    for (int r = 1; r <= 25; ++r) {
        if (pty.row(r) == "単語が見つかりませんしでした") row = r;
    }
    ASSERT_GT(row, 0) << pty.dump();
    EXPECT_EQ(pty.row(row + 1), "block 0 is damaged; qiradic check " + path + " shows where") << pty.dump();
    EXPECT_LT(pty.row(row + 1).size(), 80u);
    // The pause is the message's one second, then the prompt again.
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(row) != "単語が見つかりませんしでした"; }, 4000)) << pty.dump();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 2.5);
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send("\x03");
    pty.wait_exit();
    EXPECT_EQ(read_bytes(path), bytes);
    // A path too long for the line leaves the path out.
    const std::string deep = temp_dir() + "/" + std::string(60, 'd');
    std::filesystem::create_directories(deep);
    const std::string far = deep + "/QIRA.DIC";
    write_bytes(far, bytes);
    PtySession again({QIRAPOS_PATH, far});
    ASSERT_TRUE(again.wait_row(3, PROMPT));
    again.send_text("かな\r");
    ASSERT_TRUE(again.wait_screen("block 0 is damaged; qiradic check DICTIONARY shows where")) << again.dump();
    again.send("\x03");
    again.wait_exit();
    // A reading that is only absent says nothing more.
    const std::string sound = build_dictionary_file(LISTING);
    PtySession plain({QIRAPOS_PATH, sound});
    ASSERT_TRUE(plain.wait_row(3, PROMPT));
    plain.send_text("ぬぬぬ\r");
    ASSERT_TRUE(plain.wait_screen("単語が見つかりませんしでした")) << plain.dump();
    for (int r = 1; r <= 25; ++r) {
        if (plain.row(r) == "単語が見つかりませんしでした") {
            EXPECT_EQ(plain.row(r + 1), "") << plain.dump();
        }
    }
    plain.send("\x03");
    plain.wait_exit();
}

// A journal another user planted beside the dictionary (in a folder both
// may write) is never applied: qiradic check and qirapos refuse with the
// journal's path and the reason, and both files stay as they are.
TEST(Hostile, JournalPlantedByAnotherUserIsNotApplied) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a journal to another user needs root";
    }
    const std::string path = build_dictionary_file(LISTING);
    // A real change cut short by a file-size limit leaves a whole journal
    // that would roll the file back; then it is handed to another user.
    const std::string limit = "/usr/bin/prlimit --fsize=" + std::to_string(DIC_HEADER_SIZE + 300) + " ";
    ASSERT_NE(system((limit + QIRADIC_PATH + " set " + path + " かな 2 20 >/dev/null 2>&1").c_str()), 0);
    char real[4096];
    ASSERT_NE(realpath(path.c_str(), real), nullptr);
    const std::string journal = std::string(real) + "-journal";
    const std::vector<uint8_t> planted = read_bytes(journal);
    ASSERT_FALSE(planted.empty());
    const std::vector<uint8_t> file = read_bytes(path);
    ASSERT_EQ(chown(journal.c_str(), 65534, 65534), 0);
    const std::string reason = "the journal " + journal +
                               " belongs to user 65534, neither the dictionary's owner nor you; it was left as it is and "
                               "nothing was changed";
    const std::string said = temp_dir() + "/said";
    const int st = system((std::string(QIRADIC_PATH) + " check " + path + " >" + said + " 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    const std::vector<uint8_t> b = read_bytes(said);
    EXPECT_EQ(std::string(b.begin(), b.end()), "qiradic: " + path + ": " + reason + "\n");
    PtySession pty({QIRAPOS_PATH, path});
    EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();
    ASSERT_TRUE(pty.wait_screen("をオープンできません: 2", 1000)) << pty.dump();
    std::string shown;
    for (int r = 1; r <= 25; ++r) {
        if (pty.row(r).find("をオープンできません") != std::string::npos) break;
        shown += pty.row(r);
    }
    EXPECT_NE(shown.find(reason.substr(0, 60)), std::string::npos) << pty.dump();
    EXPECT_EQ(read_bytes(path), file);
    EXPECT_EQ(read_bytes(journal), planted);
}

TEST(Demo, ChangeSurvivesARestart) {
    const std::vector<uint8_t> demo = read_bytes(DEMO_DIC_PATH);
    ASSERT_FALSE(demo.empty());
    const std::string path = write_temp_file(demo);
    {
        PtySession pty({QIRAPOS_PATH, path});
        ASSERT_TRUE(pty.wait_row(3, PROMPT));
        pty.send_text("さくら\r");
        ASSERT_TRUE(pty.wait_row(5, "1:桜")) << pty.dump();
        pty.send("1\r\r");
        ASSERT_TRUE(pty.wait_row(3, "品詞：[名詞20]")) << pty.dump();
        pty.send("\x1b[3;2~20 70\r\r\r");
        ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
        pty.send("\r");
        EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    }
    PtySession again({QIRAPOS_PATH, path});
    ASSERT_TRUE(again.wait_row(3, PROMPT));
    again.send_text("さくら\r1\r\r");
    ASSERT_TRUE(again.wait_row(3, "品詞：[名詞20][地名70]")) << again.dump();
    again.send("\x1b\x1b");
    ASSERT_TRUE(again.wait_row(3, PROMPT));
    again.send("\r");
    EXPECT_TRUE(exited_with(again.wait_exit(), 0));
}

}  // namespace
