// What a careless or hostile user finds at the edges: closed standard
// descriptors, files that are not dictionaries, NULs and unconvertible text
// at the prompt, paths that hold escape sequences, an overlong number, and a
// terminal too small for the screens.  Each through the real program in a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "dic/format.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_session.h"

namespace {

const char* const NOT_FOUND = "単語が見つかりませんしでした";
const char* const LISTING =
    "あき\t秋\t00\t20\n"
    "かな\t@hira\t00\t01\n"
    "かな\t仮名\t05\t20 21\n";

bool exited_with(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killed_by(int status, int sig) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig; }

std::string fd_target(pid_t pid, int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

// The descriptor on which the process holds path, -1 when none.
int fd_of(pid_t pid, const std::string& path) {
    for (int fd = 0; fd < 64; ++fd) {
        if (fd_target(pid, fd) == path) return fd;
    }
    return -1;
}

void expect_line_mode_and_shell_screen(PtySession& pty) {
    EXPECT_FALSE(pty.alternate_screen());
    EXPECT_EQ(pty.row(1), "$ previous output") << pty.dump();
    struct termios t;
    tcgetattr(pty.master(), &t);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
}

// Case 2: the descriptors 0-2 a file could take are on /dev/null first.
TEST(Edges, ClosedStandardDescriptors) {
    const std::string path = build_dictionary_file(LISTING);
    const std::string run = "exec " + std::string(QIRAPOS_PATH) + " " + path;
    {
        // Standard input closed: the prompt meets the end of its input.
        PtySession pty({"/bin/sh", "-c", run + " <&-"});
        EXPECT_TRUE(exited_with(pty.wait_exit(), 0)) << pty.dump();
        expect_line_mode_and_shell_screen(pty);
    }
    {
        // Standard error closed: the dictionary does not become fd 2.
        PtySession pty({"/bin/sh", "-c", run + " 2>&-"});
        ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
        EXPECT_EQ(fd_target(pty.pid(), 2), "/dev/null");
        EXPECT_GT(fd_of(pty.pid(), path), 2);
        pty.send_text("かな\r");
        ASSERT_TRUE(pty.wait_row(5, " 1:かな   2:仮名")) << pty.dump();
        pty.send("\x1b");
        ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
        pty.send("\r");
        EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    }
    {
        // Standard output closed: the screens go nowhere, not into the file.
        const std::vector<uint8_t> before = read_bytes(path);
        PtySession pty({"/bin/sh", "-c", run + " >&-"});
        ASSERT_TRUE(pty.wait_for([&] { return fd_of(pty.pid(), path) > 2; })) << pty.dump();
        EXPECT_EQ(fd_target(pty.pid(), 1), "/dev/null");
        pty.send("\r");
        EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
        EXPECT_EQ(read_bytes(path), before);
    }
}

// Case 3 and the open failures' reasons: the reason on the line before the
// failure's own last line, which stays as it was.
TEST(Edges, OpenFailuresGiveTheirReason) {
    const std::string dir = temp_dir();
    const std::string fifo = dir + "/fifo.dic";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = build_dictionary_file(LISTING);
    const int holder = open(locked.c_str(), O_RDWR);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    std::vector<uint8_t> bytes = dictionary_bytes(LISTING);
    const std::string short_file = write_temp_file(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    bytes[DIC_INDEX_COUNT_AT] = 0xFF;  // records that run past the header
    bytes[DIC_INDEX_COUNT_AT + 1] = 0x7F;
    const std::string damaged = write_temp_file(bytes);
    // The lock's holder, this test, is named as the system tells it.
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    const std::string in_use = "in use by another program (" + name + ", process " + std::to_string(getpid()) + ")";
    struct Case {
        std::string path;
        std::string reason;
        int code;
    } cases[] = {
        {fifo, "not a regular file", 2},
        {"/dev/null", "not a regular file", 2},
        {dir, "not a regular file", 2},
        {dir + "/missing.dic", "No such file or directory", 2},
        {locked, in_use, 2},
        {short_file, "shorter than a dictionary header", 4},
        {damaged, "the header's index is damaged", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PtySession pty({QIRAPOS_PATH, c.path});
        EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();  // the FIFO no longer hangs
        expect_line_mode_and_shell_screen(pty);
        EXPECT_EQ(pty.row(2), c.reason) << pty.dump();
        EXPECT_EQ(pty.row(3), c.path + "をオープンできません: " + std::to_string(c.code));
        EXPECT_EQ(pty.row(4), "");
    }
    close(holder);
}

// Cases 4 and 5: NUL and characters without a reading code are dropped, but
// the line they were on is looked up; only a line empty as typed ends.  At
// the terminal, what cannot be a character of the line (a NUL, bytes that
// are no character, a character that Shift-JIS lacks) never enters it: the
// bell rings and the row stays as it was.
TEST(Edges, OnlyAnEmptyLineEndsThePrompt) {
    const std::string path = build_dictionary_file(LISTING);
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send(std::string("\0", 1) + "あき\r");
    ASSERT_TRUE(pty.wait_row(5, "1:秋")) << pty.dump();
    pty.send("\x1b");
    const std::string unconvertible[] = {
        std::string("\0", 1) + "ゔ€😀",  // a NUL and characters that Shift-JIS lacks
        "\xff\xfe\xc3",                  // not UTF-8
    };
    for (const std::string& typed : unconvertible) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == PROMPT; }, 4000)) << pty.dump();
        const size_t bells = static_cast<size_t>(std::count(pty.transcript().begin(), pty.transcript().end(), '\x07'));
        pty.send(typed + "漢");  // a character with no reading code stays in the line
        ASSERT_TRUE(pty.wait_row(3, "読み？ 漢")) << pty.dump();
        EXPECT_EQ(pty.row(3), "読み？ 漢");
        const size_t rung = static_cast<size_t>(std::count(pty.transcript().begin(), pty.transcript().end(), '\x07')) - bells;
        EXPECT_EQ(rung, typed[0] == 0 ? 3u : 0u);  // one for each character Shift-JIS lacks
        pty.send("\r");
        ASSERT_TRUE(pty.wait_row(4, NOT_FOUND)) << pty.dump();
    }
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == PROMPT; }, 4000)) << pty.dump();
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

// Case 6: a path is shown as text; its escape sequences do nothing.
TEST(Edges, PathsReachTheTerminalAsText) {
    struct Case {
        std::string name;   // the file's name, in a fresh directory
        std::string shown;  // as the message shows it
    } cases[] = {
        {"x\x1b[43mX", "x?[43mX"},  // colours the shell
        {"x\x1b*X", "x?*X"},        // clears the screen
        {"x\x1b[>3hX", "x?[>3hX"},  // hides the message on the alternate screen
        {"x\x1b]0;t\x07X", "x?]0;t?X"},
        {"x\rX\nY\x08Z", "x?X?Y?Z"},
        // Characters Shift-JIS lacks, and bytes that are not UTF-8: one '?' each.
        {"x\u20acY\U0001F600Z\xffW", "x?Y?Z?W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string dir = temp_dir();
        PtySession pty({QIRAPOS_PATH, dir + "/" + c.name});
        EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();
        expect_line_mode_and_shell_screen(pty);
        EXPECT_EQ(pty.row(3), dir + "/" + c.shown + "をオープンできません: 2") << pty.dump();
        for (int col = 1; col <= 80; ++col) EXPECT_EQ(pty.color_at(3, col).bg, -1) << col;
        // After the screen was left, only text and line ends were written.
        const std::string& t = pty.transcript();
        const std::string tail = t.substr(t.rfind("\x1b[?1049l") + 8);
        EXPECT_EQ(tail.find('\x1b'), std::string::npos);
        EXPECT_EQ(tail.find('\x07'), std::string::npos);
    }
}

// Case 7: the number field ends at column 79, and a backspace there works.
TEST(Edges, NumberFieldStopsAtColumn79) {
    const std::string path = build_dictionary_file(LISTING);
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send_text("かな\r");
    ASSERT_TRUE(pty.wait_row(5, "2:仮名")) << pty.dump();
    pty.send(std::string(90, '1'));
    ASSERT_TRUE(pty.wait_row(3, "単語？ " + std::string(72, '1'))) << pty.dump();
    EXPECT_EQ(pty.row(3), "単語？ " + std::string(72, '1'));
    EXPECT_EQ(pty.row(4), "");
    EXPECT_EQ(pty.cursor_col(), 80);
    pty.send("\x7f\x7f");
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "単語？ " + std::string(70, '1'); })) << pty.dump();
    EXPECT_EQ(pty.cursor_row(), 3);
    EXPECT_EQ(pty.cursor_col(), 78);
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

// Case 8: below 80x20 the screens give way to a notice; keys typed under it
// are dropped, and the screen comes back when the terminal is large enough.
TEST(Edges, SmallTerminalShowsANoticeUntilResized) {
    const std::string path = build_dictionary_file(LISTING);
    PtyOptions small;
    small.cols = 60;
    PtySession pty({QIRAPOS_PATH, path}, small);
    ASSERT_TRUE(pty.wait_screen(PROMPT)) << pty.dump();  // the prompt is left to the terminal
    pty.send_text("かな\r");
    ASSERT_TRUE(pty.wait_row(1, "Make the terminal at least 80x20 (now 60x25)")) << pty.dump();
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(pty.row(r), "") << r;
    pty.send("2\r");  // unseen: dropped
    pty.resize(19, 80);
    ASSERT_TRUE(pty.wait_row(1, "(now 80x19)")) << pty.dump();
    pty.resize(20, 80);
    ASSERT_TRUE(pty.wait_row(2, "＜かな＞")) << pty.dump();  // drawn again, the keys gone
    EXPECT_EQ(pty.row(3), "単語？");
    EXPECT_EQ(pty.row(5), " 1:かな   2:仮名");
    pty.send("2\r");
    ASSERT_TRUE(pty.wait_row(3, "単語？ 仮名")) << pty.dump();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(5, "品詞(１６進)？ 20 21")) << pty.dump();
    // In the editor, and a break while the notice is up.
    pty.resize(20, 79);
    ASSERT_TRUE(pty.wait_row(1, "Make the terminal at least 80x20 (now 79x20)")) << pty.dump();
    EXPECT_EQ(pty.row(5), "");
    pty.send("\x03");
    EXPECT_TRUE(killed_by(pty.wait_exit(), SIGINT));
    EXPECT_FALSE(pty.alternate_screen());
    struct termios t;
    tcgetattr(pty.master(), &t);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
}

}  // namespace
