// The real program in a pseudo-terminal, with libvterm as the screen: the
// ways out, the screen and terminal restored, the translator's effects, and
// the road of one change through to the file's bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstring>

#include "dic/format.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_session.h"

namespace {

const char* const TITLE = "ＱＩＲＡ品詞変更プログラム";
const char* const ROAD =
    "かな\t@hira\t00\t01\n"
    "かな\t仮名\t05\t20 21\n"
    "かなり\t可成り\t00\t22\n"
    "が\t蛾\t00\t20\n"
    "Ａｂ\tAB\t00\t20\n";

// Terminal colours as the translator sends them (palette indexes).
constexpr int RED = 1;
constexpr int YELLOW = 3;
constexpr int CYAN = 6;

std::string qirapos() { return QIRAPOS_PATH; }

bool exited_with(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killed_by(int status, int sig) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig; }

struct Session {
    std::string path;
    PtySession pty;
    explicit Session(const std::string& dic_path, const PtyOptions& o = PtyOptions())
        : path(dic_path), pty({qirapos(), dic_path}, o) {}
};

// Waits for the reading prompt with the title above it.
void expect_prompt(PtySession& pty) {
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    EXPECT_EQ(pty.row(1), TITLE);
    EXPECT_EQ(pty.row(2), "　　　　ひらがな・半角カタカナ・アスキー(ローマ字は不可)で読み、リターンで終了");
    EXPECT_TRUE(pty.alternate_screen());
}

void expect_restored(PtySession& pty) {
    EXPECT_FALSE(pty.alternate_screen());
    EXPECT_EQ(pty.row(1), "$ previous output") << pty.dump();
}

TEST(Pty, PromptCycleAndEmptyLine) {
    const std::string path = build_dictionary_file(ROAD);
    PtySession pty({qirapos(), path});
    expect_prompt(pty);
    EXPECT_EQ(pty.cursor_row(), 3);
    EXPECT_EQ(pty.cursor_col(), 8);  // after "読み？ "
    pty.send_text("ん");
    ASSERT_TRUE(pty.wait_row(3, "読み？ ん"));  // echoed
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(4, "単語が見つかりませんしでした")) << pty.dump();
    // The message stays up one to two seconds, then the title and prompt return.
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(4).empty() && pty.row(3) == "読み？"; }, 4000)) << pty.dump();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    EXPECT_GT(waited, 0.8);
    EXPECT_LT(waited, 2.2);
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    expect_restored(pty);
}

TEST(Pty, EndOfInputAndTerminalModesRestored) {
    const std::string path = build_dictionary_file(ROAD);
    PtySession pty({qirapos(), path});
    struct termios before;
    ASSERT_EQ(tcgetattr(pty.master(), &before), 0);
    expect_prompt(pty);
    pty.send_text("かな\r");  // into the word list (raw mode), then back out
    ASSERT_TRUE(pty.wait_row(2, "＜かな＞")) << pty.dump();
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send("\x04");  // Ctrl-D
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    expect_restored(pty);
    struct termios after;
    ASSERT_EQ(tcgetattr(pty.master(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
}

TEST(Pty, OpenFailureWithTheDefaultPath) {
    ASSERT_NE(access("/QIRA.DIC", F_OK), 0) << "this machine has a /QIRA.DIC";
    PtySession pty({qirapos()});
    EXPECT_TRUE(exited_with(pty.wait_exit(), 1));
    expect_restored(pty);
    // The reason, on the line before: with the path tried and how to give one.
    EXPECT_EQ(pty.row(2), "No such file or directory: /QIRA.DIC, the default; name one: qirapos DICTIONARY")
        << pty.dump();
    EXPECT_EQ(pty.row(3), "\\QIRA.DICをオープンできません: 2") << pty.dump();
    EXPECT_EQ(pty.row(4), "");
    // The screen was restored before the message: it is the last thing written.
    const std::string& t = pty.transcript();
    EXPECT_GT(t.rfind("をオープンできません"), t.rfind("\x1b[?1049l"));
}

TEST(Pty, SecondArgumentIsIgnoredAndDamagedHeaderFails) {
    const std::string path = build_dictionary_file(ROAD);
    PtySession ok({qirapos(), path, "extra", "args"});
    expect_prompt(ok);
    ok.send("\r");
    EXPECT_TRUE(exited_with(ok.wait_exit(), 0));
    std::vector<uint8_t> bytes = read_bytes(path);
    bytes[DIC_INDEX_COUNT_AT] = 0xFF;  // an index that runs past the header
    bytes[DIC_INDEX_COUNT_AT + 1] = 0x7F;
    const std::string damaged = write_temp_file(bytes);
    PtySession bad({qirapos(), damaged});
    EXPECT_TRUE(exited_with(bad.wait_exit(), 1));
    EXPECT_TRUE(bad.wait_screen("をオープンできません: 7")) << bad.dump();
}

TEST(Pty, BreakAndTerminatingSignals) {
    const std::string path = build_dictionary_file(ROAD);
    struct Place {
        const char* where;
        const char* keys;  // UTF-8 typed to get there
        const char* wait_text;
    } places[] = {
        {"prompt", "", PROMPT},
        {"word list", "かな\r", "＜かな＞"},
        {"editor", "かな\r1\r\r", "単語：かな"},
    };
    struct Case {
        std::string where;
        const char* keys;
        const char* wait_text;
        int sig;
        bool by_key;  // Ctrl-C typed, or the signal sent
    };
    // Every signal whose default ends the program, the dumping ones included
    // (with no core file left behind by the test).
    const int ending[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
    struct rlimit core;
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
    std::vector<Case> cases;
    for (const Place& p : places) {
        cases.push_back({std::string(p.where) + ", Ctrl-C", p.keys, p.wait_text, SIGINT, true});
        for (int sig : ending) cases.push_back({std::string(p.where) + ", " + strsignal(sig), p.keys, p.wait_text, sig, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::vector<uint8_t> before = read_bytes(path);
        PtySession pty({qirapos(), path});
        ASSERT_TRUE(pty.wait_row(3, PROMPT));
        pty.send_text(c.keys);
        ASSERT_TRUE(pty.wait_screen(c.wait_text)) << pty.dump();
        struct termios raw_or_line;
        tcgetattr(pty.master(), &raw_or_line);
        if (c.by_key) pty.send("\x03");
        else kill(pty.pid(), c.sig);
        EXPECT_TRUE(killed_by(pty.wait_exit(), c.sig));
        expect_restored(pty);
        EXPECT_EQ(pty.row(2), "");  // no message
        EXPECT_EQ(read_bytes(path), before);
        struct termios after;
        tcgetattr(pty.master(), &after);
        EXPECT_NE(after.c_lflag & ICANON, 0u);
        EXPECT_NE(after.c_lflag & ECHO, 0u);
    }
}

TEST(Pty, SuspendAtThePromptWithoutJobControlGoesOn) {
    // No shell with job control: the stop is not carried out (the process
    // group has no parent to continue it) and the prompt goes on.
    const std::string path = build_dictionary_file(ROAD);
    PtySession pty({qirapos(), path});
    expect_prompt(pty);
    pty.send("\x1a");
    kill(pty.pid(), SIGTSTP);
    pty.send_text("かな\r");
    ASSERT_TRUE(pty.wait_row(2, "＜かな＞")) << pty.dump();
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Pty, SuspendInTheScreensRestoresAndRepaints) {
    // A shell with job control runs the program; Ctrl-Z in the word list
    // stops it with the shell's screen and settings back, and fg brings the
    // list back as it was.
    const std::string path = build_dictionary_file(ROAD);
    PtySession pty({"/bin/bash", "--norc", "--noprofile", "-c",
                    "set -m; " + qirapos() + " " + path + "; echo STOPPED-$?; stty -a | grep -o ' icanon'; read x; fg; echo DONE-$?"});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send_text("かな\r2\r");
    ASSERT_TRUE(pty.wait_row(3, "単語？ 仮名")) << pty.dump();
    pty.send("\x1a");
    ASSERT_TRUE(pty.wait_screen("STOPPED-")) << pty.dump();
    EXPECT_FALSE(pty.alternate_screen());
    EXPECT_TRUE(pty.wait_screen(" icanon")) << pty.dump();  // line mode was back while stopped
    // fg continues it: the list is drawn again, with its highlight.
    pty.send("\r");
    ASSERT_TRUE(pty.wait_for([&] { return pty.alternate_screen() && pty.row(3) == "単語？ 仮名"; })) << pty.dump();
    EXPECT_TRUE(pty.alternate_screen());
    EXPECT_EQ(pty.row(5), " 1:かな   2:仮名");
    EXPECT_EQ(pty.color_at(5, 10).bg, YELLOW);
    pty.send("\x1b");  // keys work again (raw mode is back)
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_screen("DONE-0")) << pty.dump();
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Pty, RoadOfOneChange) {
    // The dictionary is made by the qiradic command itself.
    const std::string dir = temp_dir();
    const std::string path = dir + "/QIRA.DIC";
    write_bytes(dir + "/road.txt", std::vector<uint8_t>(ROAD, ROAD + strlen(ROAD)));
    ASSERT_EQ(system((std::string(QIRADIC_PATH) + " build " + dir + "/road.txt " + path + " 2>/dev/null").c_str()), 0);
    const std::vector<uint8_t> before = read_bytes(path);
    PtySession pty({qirapos(), path});
    expect_prompt(pty);
    pty.send_text("かな\r");
    ASSERT_TRUE(pty.wait_row(5, " 1:かな   2:仮名")) << pty.dump();
    EXPECT_EQ(pty.row(2), "＜かな＞");
    EXPECT_EQ(pty.row(1), std::string(19, ' ') + "ＥＳＣ、リターンのみで終了");
    pty.send("2\r");
    ASSERT_TRUE(pty.wait_row(3, "単語？ 仮名")) << pty.dump();
    EXPECT_EQ(pty.color_at(5, 10).bg, YELLOW);  // " 2:仮名" highlighted
    EXPECT_EQ(pty.color_at(5, 1).bg, -1);
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(5, "品詞(１６進)？ 20 21")) << pty.dump();
    EXPECT_EQ(pty.row(2), "単語：仮名");
    EXPECT_EQ(pty.row(3), "品詞：[名詞20][名形21]");
    EXPECT_EQ(pty.color_at(7, 1).fg, CYAN);  // the legend's group name
    EXPECT_EQ(pty.color_at(7, 11).fg, YELLOW);
    EXPECT_EQ(pty.cursor_col(), 22);
    pty.send("\x7f\x7f\x7f");  // BS three times: "20 "
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(5) == "品詞(１６進)？ 20" && pty.cursor_col() == 19; })) << pty.dump();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(2, "変更有り")) << pty.dump();
    EXPECT_EQ(pty.row(3), "品詞：[名詞20]");
    EXPECT_EQ(pty.color_at(2, 13).fg, RED);
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(2, "品詞の変更有り")) << pty.dump();
    EXPECT_EQ(pty.color_at(2, 10).fg, RED);
    EXPECT_EQ(pty.color_at(5, 10).fg, YELLOW);  // the entry edited last
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));

    // The record one byte shorter, the record behind it moved down, the freed
    // byte 0xFF; nothing else of the file changed.
    const std::vector<uint8_t> after = read_bytes(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + DIC_HEADER_SIZE, before.begin()));
    const uint8_t* b = before.data() + DIC_HEADER_SIZE;
    const uint8_t* a = after.data() + DIC_HEADER_SIZE;
    const int old_len = decode_record_header(b + 0).record_len;
    // Block order: が (0x0D) sorts after かな, かなり; the first record is かな.
    EXPECT_EQ(decode_record_header(a).record_len, old_len - 1);
    EXPECT_EQ(memcmp(a + 3, b + 3, static_cast<size_t>(old_len - 1 - 3)), 0);
    const int used_before = block_used_length(b);
    EXPECT_EQ(memcmp(a + old_len - 1, b + old_len, static_cast<size_t>(used_before - old_len)), 0);
    EXPECT_EQ(block_used_length(a), used_before - 1);
    EXPECT_EQ(a[used_before - 1], 0xFF);
}

TEST(Pty, EscapeLeavingTheListWritesNothing) {
    const std::string path = build_dictionary_file(ROAD);
    const std::vector<uint8_t> before = read_bytes(path);
    PtySession pty({qirapos(), path});
    expect_prompt(pty);
    pty.send_text("かな\r2\r\r");
    ASSERT_TRUE(pty.wait_row(5, "品詞(１６進)？ 20 21")) << pty.dump();
    pty.send("\x1b[3;2~" "2\r\r");  // Shift+Delete empties the line; 2 makes code 0x02
    ASSERT_TRUE(pty.wait_row(2, "品詞の変更有り")) << pty.dump();
    const auto esc_sent = std::chrono::steady_clock::now();
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    // A lone ESC acts at once, not after a long escape delay.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - esc_sent).count(), 0.5);
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    EXPECT_EQ(read_bytes(path), before);
}

TEST(Pty, ChangeTooLargeForItsBlock) {
    const std::vector<uint8_t> built = dictionary_bytes(full_block_listing());
    ASSERT_EQ(block_used_length(built.data() + DIC_HEADER_SIZE), 1022);
    const std::string path = write_temp_file(built);
    PtySession pty({qirapos(), path});
    expect_prompt(pty);
    pty.send_text("かな\r30\r\r");
    ASSERT_TRUE(pty.wait_row(5, " 20 20 20")) << pty.dump();  // a window on the 78-character line
    pty.send("20\r");
    ASSERT_TRUE(pty.wait_row(2, "変更有り")) << pty.dump();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(2, "品詞の変更有り")) << pty.dump();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_screen("登録数が多すぎます")) << pty.dump();
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？"; }, 4000)) << pty.dump();
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    EXPECT_EQ(read_bytes(path), built);
}

TEST(Pty, TypedReadingsReachTheLookup) {
    const std::string path = build_dictionary_file(ROAD);
    PtySession pty({qirapos(), path});
    struct Case {
        const char* typed;
        const char* heading;
    } cases[] = {{"かな", "＜かな＞"}, {"ｶﾅ", "＜かな＞"}, {"ｶﾞ", "＜が＞"}, {"Ａb", "＜Ａｂ＞"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
        pty.send_text(std::string(c.typed) + "\r");
        ASSERT_TRUE(pty.wait_row(2, c.heading)) << c.typed << "\n" << pty.dump();
        pty.send("\x1b");
    }
    ASSERT_TRUE(pty.wait_row(3, PROMPT));
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Pty, LongLinesNeverSpillIntoTheNextPrompt) {
    const std::string path = build_dictionary_file(ROAD);
    PtySession pty({qirapos(), path});
    expect_prompt(pty);
    // 300 characters: the first 231 bytes are the line, the rest is dropped
    // with it; the next prompt waits for a new line.
    pty.send(std::string(300, 'a') + "\r");
    ASSERT_TRUE(pty.wait_screen("単語が見つかりませんしでした")) << pty.dump();
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？"; }, 4000)) << pty.dump();
    pty.send_text("かな\r");
    ASSERT_TRUE(pty.wait_row(2, "＜かな＞")) << pty.dump();
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(3, PROMPT));
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Pty, KeysAsTerminalsSendThem) {
    const std::string path = build_dictionary_file(
        "かな\t@hira\t00\t01\n"
        "かな\t仮名\t05\t20 21\n"
        "かな\t金\t05\t20\n");
    PtySession pty({qirapos(), path});
    expect_prompt(pty);
    pty.send_text("かな\r");
    ASSERT_TRUE(pty.wait_row(5, "3:金")) << pty.dump();
    pty.send("\x1b[1;2C");  // Shift+Right: the last entry
    ASSERT_TRUE(pty.wait_row(3, "単語？ 金")) << pty.dump();
    pty.send("\x1bOD");  // Left in application cursor mode
    ASSERT_TRUE(pty.wait_row(3, "単語？ 仮名")) << pty.dump();
    pty.send("\x1b[15~\x1b[?1;2c");  // F5 and a stray report: swallowed whole
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(3, "品詞：[名詞20][名形21]")) << pty.dump();
    pty.send("\x1b[1;2D");  // Shift+Left: start of the line
    ASSERT_TRUE(pty.wait_for([&] { return pty.cursor_col() == 16; })) << pty.dump();
    pty.send("\x1b[3~");  // Delete
    ASSERT_TRUE(pty.wait_row(5, "品詞(１６進)？ 0 21")) << pty.dump();
    pty.send("\x1b");  // drops the edit
    ASSERT_TRUE(pty.wait_row(5, "品詞(１６進)？ 20 21")) << pty.dump();
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(2, "＜かな＞")) << pty.dump();
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(3, PROMPT));
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Pty, DictionaryTextNeverReachesTheTerminalAsControls) {
    // Word texts holding ESC, BEL, CSI-like and invalid bytes as units.
    const std::string path = build_dictionary_file(
        "かな\t\\[801B]\\[805D]\\[8032]\\[806E]\t00\t20\n"
        "かな\t\\[8007]\\[809B]\\[80FF]\t00\t20\n"
        "かな\t\\[810A]\\[8A30]\t00\t20\n"
        "かな\t\\[8540]A\t00\t20\n");  // a pair with no character in code page 932
    PtySession pty({qirapos(), path});
    expect_prompt(pty);
    pty.send_text("かな\r");
    ASSERT_TRUE(pty.wait_row(5, " 1:?]2n")) << pty.dump();
    EXPECT_NE(pty.row(5).find(" 2:???"), std::string::npos) << pty.dump();
    EXPECT_NE(pty.row(5).find(" 3:??") , std::string::npos) << pty.dump();
    EXPECT_NE(pty.row(5).find(" 4:??A"), std::string::npos) << pty.dump();  // two columns, as on the PC-98
    const std::string& t = pty.transcript();
    EXPECT_EQ(t.find('\x07'), std::string::npos);
    EXPECT_EQ(t.find("\x1b]"), std::string::npos);
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(3, PROMPT));
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Pty, ShiftJisAndEucJpLocales) {
    struct Case {
        const char* locale;
        const char* charset;
    } cases[] = {{"ja_JP.SJIS", "CP932"}, {"ja_JP.EUC-JP", "EUC-JP"}};
    const std::string path = build_dictionary_file(ROAD);
    for (const Case& c : cases) {
        if (setlocale(LC_ALL, c.locale) == nullptr) {
            setlocale(LC_ALL, "C");
            GTEST_SKIP() << c.locale << " is not installed (the test command installs it)";
        }
        setlocale(LC_ALL, "C");
        PtyOptions o;
        o.env = {std::string("LANG=") + c.locale, std::string("LC_ALL=") + c.locale};
        o.term_charset = c.charset;
        PtySession pty({qirapos(), path}, o);
        expect_prompt(pty);
        const std::string title_bytes = c.charset == std::string("CP932") ? sjis(TITLE) : std::string("\xa3\xd1\xa3\xc9\xa3\xd2\xa3\xc1");
        EXPECT_NE(pty.transcript().find(title_bytes), std::string::npos) << c.locale;
        pty.send_text("ｶﾅ\r");
        ASSERT_TRUE(pty.wait_row(5, " 1:かな   2:仮名")) << c.locale << "\n" << pty.dump();
        pty.send("\x1b");
        ASSERT_TRUE(pty.wait_row(3, PROMPT));
        pty.send("\r");
        EXPECT_TRUE(exited_with(pty.wait_exit(), 0)) << c.locale;
        expect_restored(pty);
    }
}

TEST(Pty, WithoutATerminalForKeys) {
    // Standard input from a pipe and no controlling terminal: the prompt cycle
    // runs as far as it goes, and the word list says it has no keys.
    const std::string path = build_dictionary_file(ROAD);
    const std::string cmd = "printf 'ん\\nかな\\n' | setsid " + qirapos() + " " + path + " > " + path + ".out 2>&1";
    const int st = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    const std::vector<uint8_t> out = read_bytes(path + ".out");
    const std::string text(out.begin(), out.end());
    EXPECT_NE(text.find("単語が見つかりませんしでした"), std::string::npos);
    EXPECT_NE(text.find("＜かな＞"), std::string::npos);
    EXPECT_NE(text.find("No terminal to read keys from"), std::string::npos) << text;
    EXPECT_EQ(system(("printf '' | setsid " + qirapos() + " " + path + " > /dev/null").c_str()), 0);
}

}  // namespace
