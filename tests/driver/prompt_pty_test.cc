// The reading prompt's own line editor, as a person meets it: the keys in
// each of the three character sets, what the row shows against what is
// looked up, the history and the template keys, F6, long lines, suspend and
// resize, the piped path, and keys under the small-terminal notice.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/pty_session.h"

namespace {

const char* const READINGS =
    "かな\t仮名\t00\t20\n"
    "かなり\t可成り\t00\t22\n"
    "さくら\t桜\t00\t20\n"
    "さくくら\t作蔵\t00\t20\n"
    "くら\t蔵\t00\t20\n"
    "い\t胃\t00\t20 21\n"
    "らーめん\t拉麺\t00\t20\n"
    "Ａｂ\tAB\t00\t20\n";

bool exited_with(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

size_t bells(const PtySession& pty) { return static_cast<size_t>(std::count(pty.transcript().begin(), pty.transcript().end(), '\x07')); }

// Sends each chunk as typed, with a pause after it longer than the escape
// timer, so that a lone ESC is a key of its own.
void type(PtySession& pty, const std::vector<std::string>& chunks) {
    for (const std::string& c : chunks) {
        pty.send_text(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
}

// Return on the prompt's line, the word list of `reading` seen, and ESC back
// to an empty prompt.
void look_up(PtySession& pty, const std::string& reading, const std::string& why) {
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(2, "＜" + reading + "＞")) << why << "\n" << pty.dump();
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？"; })) << why << "\n" << pty.dump();
}

struct Encoding {
    const char* name;
    const char* locale;  // nullptr: the default C.UTF-8
    const char* charset;
};

class PromptIn : public testing::TestWithParam<Encoding> {};

// One table of key sequences: the row seen after them (and the cursor's
// column), then the reading that Return looks up.
TEST_P(PromptIn, KeySequences) {
    const Encoding e = GetParam();
    PtyOptions o;
    if (e.locale != nullptr) {
        if (setlocale(LC_ALL, e.locale) == nullptr) {
            setlocale(LC_ALL, "C");
            GTEST_SKIP() << e.locale << " is not installed (the test command installs it)";
        }
        setlocale(LC_ALL, "C");
        o.env = {std::string("LANG=") + e.locale, std::string("LC_ALL=") + e.locale};
        o.term_charset = e.charset;
    }
    struct Case {
        std::vector<std::string> keys;
        const char* row;  // after "読み？ "
        int cursor_col;
        const char* looked_up;
    } cases[] = {
        {{"さくら", "\x15", "かな"}, "かな", 12, "かな"},                     // Ctrl-U erases kana whole
        {{"あき", "\x17", "かな"}, "かな", 12, "かな"},                       // Ctrl-W
        {{"さくらあ", "\x7f\x7f", "くら"}, "さくくら", 16, "さくくら"},         // BS a character, not a byte
        {{"さくらあ", "\x08"}, "さくら", 14, "さくら"},                       // Ctrl-H
        {{"ｶﾅﾘ", "\x7f"}, "ｶﾅ", 10, "かな"},                                 // a half-width kana (SS2 in EUC-JP)
        {{"くら", "\x1b[D\x1b[D", "さ"}, "さくら", 10, "さくら"},             // Left
        {{"くら", "\x1bOD\x1bOD", "さ", "\x1b[F"}, "さくら", 14, "さくら"},    // Left (application), End
        {{"なり", "\x1b[H", "か"}, "かなり", 10, "かなり"},                   // Home
        {{"なり", "\x01", "か", "\x05"}, "かなり", 14, "かなり"},             // Ctrl-A, Ctrl-E
        {{"さくらかな", "\x01\x06\x06\x06\x0b"}, "さくら", 14, "さくら"},      // Ctrl-F, Ctrl-K
        {{"さくらか", "\x02", "\x1b[3~"}, "さくら", 14, "さくら"},             // Ctrl-B, Delete
        {{"xかな", "\x01\x04"}, "かな", 8, "かな"},                          // Ctrl-D deletes under the cursor
        {{"ああ", "\x1b", "かな"}, "かな", 12, "かな"},                       // ESC clears
        {{"か", "\x1b[5~\x1bOQ\x1b[15~\x09", "な"}, "かな", 12, "かな"},      // keys of no use are swallowed
        {{"Ab"}, "Ab", 10, "Ａｂ"},                                           // ASCII stays the ASCII reading
        {{"かな", "\x1b[C\x1b[C", "り"}, "かなり", 14, "かなり"},             // Right at the end does nothing
    };
    const std::string path = build_dictionary_file(READINGS);
    PtySession pty({QIRAPOS_PATH, path}, o);
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    for (const Case& c : cases) {
        std::string why = std::string(e.name) + ":";
        for (const std::string& k : c.keys) why += " [" + k + "]";
        type(pty, c.keys);
        const std::string want = std::string("読み？ ") + c.row;
        ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == want && pty.cursor_col() == c.cursor_col; }))
            << why << " cursor at " << pty.cursor_col() << "\n" << pty.dump();
        look_up(pty, c.looked_up, why);
    }
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

INSTANTIATE_TEST_SUITE_P(Encodings, PromptIn,
                         testing::Values(Encoding{"UTF8", nullptr, "UTF-8"}, Encoding{"EUCJP", "ja_JP.EUC-JP", "EUC-JP"},
                                         Encoding{"SJIS", "ja_JP.SJIS", "CP932"}),
                         [](const testing::TestParamInfo<Encoding>& p) { return std::string(p.param.name); });

TEST(Prompt, EndingKeys) {
    const std::string path = build_dictionary_file(READINGS);
    {
        // Ctrl-D on an empty line ends as the end of input does; LF ends a line.
        PtySession pty({QIRAPOS_PATH, path});
        ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
        pty.send_text("かな\n");
        ASSERT_TRUE(pty.wait_row(2, "＜かな＞")) << pty.dump();
        pty.send("\x1b");
        ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？"; })) << pty.dump();
        pty.send("\x04");
        EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
        EXPECT_FALSE(pty.alternate_screen());
    }
    {
        // A line emptied by its keys ends the program as an empty line does.
        PtySession pty({QIRAPOS_PATH, path});
        ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
        type(pty, {"さくら", "\x15"});
        ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？"; })) << pty.dump();
        pty.send("\r");
        EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    }
}

TEST(Prompt, HistoryAndTemplateKeys) {
    const std::string path = build_dictionary_file(READINGS);
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send_text("かな");
    look_up(pty, "かな", "first");
    pty.send_text("さくら");
    look_up(pty, "さくら", "second");
    struct Case {
        std::vector<std::string> keys;
        const char* row;
        int cursor_col;
    } cases[] = {
        {{"\x1b[A"}, "さくら", 14},                  // Up: the newest
        {{"\x1b[A"}, "かな", 12},                    // and the one before it
        {{"\x1b[A"}, "かな", 12},                    // nothing older: a bell
        {{"\x0e"}, "さくら", 14},                    // Ctrl-N
        {{"\x1b[B"}, "", 8},                         // past the newest, the line typed
        {{"\x10"}, "さくら", 14},                    // Ctrl-P
        {{"\x1b\x1b"}, "", 8},
        {{"\x1bOR"}, "さくら", 14},                  // F3: the previous line
        {{"\x15", "くく", "\x01", "\x1bOP"}, "さく", 10},  // F1: its next character over the one under the cursor
        {{"\x1bOR"}, "さくら", 14},                  // F3 from the cursor on
    };
    const size_t bells_before = bells(pty);
    for (const Case& c : cases) {
        std::string why;
        for (const std::string& k : c.keys) why += " [" + k + "]";
        type(pty, c.keys);
        const std::string want = c.row[0] == 0 ? "読み？" : std::string("読み？ ") + c.row;
        ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == want && pty.cursor_col() == c.cursor_col; }))
            << why << "\n" << pty.dump();
    }
    EXPECT_EQ(bells(pty) - bells_before, 1u);
    look_up(pty, "さくら", "F3");
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Prompt, F6TurnsRomajiAndKatakanaIntoHiragana) {
    const std::string path = build_dictionary_file(READINGS);
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    struct Case {
        std::vector<std::string> keys;
        const char* row;
        const char* looked_up;  // nullptr: the line is cleared instead
    } cases[] = {
        {{"sakura", "\x1b[17~"}, "さくら", "さくら"},
        {{"ra-men", "\x1b[17~"}, "らーめん", "らーめん"},
        {{"カナ", "\x1b[17~"}, "かな", "かな"},
        {{"さくKURA", "\x1b[17~"}, "さくくら", "さくくら"},
        {{"qwx", "\x1b[17~"}, "qwx", nullptr},   // not romaji: stays, with a bell
        {{"ヵ", "\x1b[17~"}, "ヵ", nullptr},
    };
    for (const Case& c : cases) {
        std::string why;
        for (const std::string& k : c.keys) why += " [" + k + "]";
        const size_t bells_before = bells(pty);
        type(pty, c.keys);
        const std::string want = std::string("読み？ ") + c.row;
        ASSERT_TRUE(pty.wait_row(3, want)) << why << "\n" << pty.dump();
        EXPECT_EQ(pty.row(3), want) << why;
        if (c.looked_up != nullptr) {
            EXPECT_EQ(bells(pty), bells_before) << why;
            look_up(pty, c.looked_up, why);
        } else {
            ASSERT_TRUE(pty.wait_for([&] { return bells(pty) == bells_before + 1; })) << why;
            pty.send("\x15");
            ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？"; })) << why << "\n" << pty.dump();
        }
    }
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Prompt, LongLinesScrollAndStopAtTheBuffer) {
    const std::string path = build_dictionary_file(READINGS);
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    std::string line;
    for (int i = 0; i < 100; ++i) line += static_cast<char>('a' + i % 26);
    pty.send(line);
    // "読み？ " stays at column 1; the last 72 characters are seen, the cursor after them.
    ASSERT_TRUE(pty.wait_row(3, "読み？ " + line.substr(28))) << pty.dump();
    EXPECT_EQ(pty.row(3), "読み？ " + line.substr(28));
    EXPECT_EQ(pty.cursor_col(), 80);
    EXPECT_EQ(pty.row(4), "");
    pty.send("\x01");
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？ " + line.substr(0, 72) && pty.cursor_col() == 8; })) << pty.dump();
    // The line holds 231 bytes: the rest rings the bell, nothing cut unseen.
    const size_t bells_before = bells(pty);
    pty.send("\x05" + std::string(140, 'z'));
    ASSERT_TRUE(pty.wait_for([&] { return bells(pty) == bells_before + 9; })) << bells(pty) - bells_before << "\n" << pty.dump();
    ASSERT_TRUE(pty.wait_row(3, "読み？ " + std::string(72, 'z'))) << pty.dump();
    EXPECT_EQ(pty.cursor_col(), 80);
    pty.send("\r");
    ASSERT_TRUE(pty.wait_row(4, "単語が見つかりませんしでした")) << pty.dump();
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？"; }, 4000)) << pty.dump();
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Prompt, RedrawnAfterResizeCtrlLAndSuspend) {
    const std::string path = build_dictionary_file(READINGS);
    PtySession pty({"/bin/bash", "--norc", "--noprofile", "-c",
                    std::string("set -m; ") + QIRAPOS_PATH + " " + path + "; echo STOPPED-$?; read x; fg; echo DONE-$?"});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    type(pty, {"さくら", "\x1b[D"});
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？ さくら" && pty.cursor_col() == 12; })) << pty.dump();
    // The terminal loses its screen: Ctrl-L draws it again.
    pty.disturb_screen("\x1b[H\x1b[2J");
    pty.send("\x0c");
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？ さくら" && pty.cursor_col() == 12; })) << pty.dump();
    EXPECT_EQ(pty.row(1), "ＱＩＲＡ品詞変更プログラム");
    // A resize: drawn again, the line scrolled within the new width.
    pty.disturb_screen("\x1b[H\x1b[2J");
    pty.resize(25, 100);
    ASSERT_TRUE(pty.wait_for([&] { return pty.row(3) == "読み？ さくら" && pty.cursor_col() == 12; })) << pty.dump();
    EXPECT_EQ(pty.row(1), "ＱＩＲＡ品詞変更プログラム");
    pty.resize(25, 80);
    // Ctrl-Z at the prompt: the shell's screen and line mode while stopped;
    // fg draws the prompt again with the line and the cursor where they were.
    pty.send("\x1a");
    ASSERT_TRUE(pty.wait_screen("STOPPED-")) << pty.dump();
    EXPECT_FALSE(pty.alternate_screen());
    pty.send("\r");
    ASSERT_TRUE(pty.wait_for([&] { return pty.alternate_screen() && pty.row(3) == "読み？ さくら" && pty.cursor_col() == 12; })) << pty.dump();
    EXPECT_EQ(pty.row(1), "ＱＩＲＡ品詞変更プログラム");
    pty.send_text("く");  // keys work again, at the cursor
    ASSERT_TRUE(pty.wait_row(3, "読み？ さくくら")) << pty.dump();
    look_up(pty, "さくくら", "after fg");
    pty.send("\r");
    ASSERT_TRUE(pty.wait_screen("DONE-0")) << pty.dump();
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
}

TEST(Prompt, PipedLinesAreReadAsBefore) {
    // Standard input a pipe, the keys from the terminal: lines come whole,
    // their bytes as they are (no editing, no romaji), echoed by no one.
    const std::string path = build_dictionary_file(READINGS);
    PtySession pty({"/bin/sh", "-c", std::string("printf 'sakura\\n\\025\\342\\202\\254\\n\\344\\273\\256\\n\\343\\201\\213\\343\\201\\252\\n' | ") +
                                         QIRAPOS_PATH + " " + path + "; echo DONE-$?"});
    // "sakura" is the ASCII reading; Ctrl-U and € are characters without
    // codes (looked up as an empty reading); 仮 the same; then かな.
    ASSERT_TRUE(pty.wait_row(2, "＜かな＞", 15000)) << pty.dump();
    EXPECT_EQ(pty.transcript().find("sakura"), std::string::npos);  // the line was never drawn
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_screen("DONE-0")) << pty.dump();
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    size_t not_found = 0;
    for (size_t at = 0; (at = pty.transcript().find("単語が見つかりませんしでした", at)) != std::string::npos; ++at) ++not_found;
    EXPECT_EQ(not_found, 3u);
}

TEST(Prompt, KeysUnderTheSmallTerminalNoticeAreDropped) {
    const std::string path = build_dictionary_file(READINGS);
    const std::vector<uint8_t> before = read_bytes(path);
    PtyOptions small;
    small.cols = 60;
    small.rows = 15;
    PtySession pty({QIRAPOS_PATH, path}, small);
    ASSERT_TRUE(pty.wait_screen(PROMPT)) << pty.dump();  // the prompt works at any size
    // Typed ahead of the notice: dropped when it goes up.
    pty.send_text("い\r1\r\r");
    ASSERT_TRUE(pty.wait_row(1, "Make the terminal at least 80x20 (now 60x15)")) << pty.dump();
    // Typed under it: dropped when it comes down.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty.send("1\r\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty.resize(25, 80);
    ASSERT_TRUE(pty.wait_row(2, "＜い＞")) << pty.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pty.row(3), "単語？");  // the list, not the editor behind it
    EXPECT_EQ(pty.row(5), " 1:胃");
    pty.send("1\r\r");
    ASSERT_TRUE(pty.wait_row(5, "品詞(１６進)？ 20 21")) << pty.dump();
    // In the editor the same: a Return typed unseen writes nothing.
    pty.resize(15, 60);
    ASSERT_TRUE(pty.wait_row(1, "Make the terminal")) << pty.dump();
    pty.send("\x15\r\r\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty.resize(25, 80);
    ASSERT_TRUE(pty.wait_row(5, "品詞(１６進)？ 20 21")) << pty.dump();
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(3, "単語？")) << pty.dump();
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    EXPECT_EQ(read_bytes(path), before);
}

}  // namespace
