// The prompt's line editor: each key on a line, the history and the DOS
// template keys, F6, the byte cap and the row as it is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/line_edit.h"
#include "tests/support/fixtures.h"

namespace {

// Keys written as text: {NAME} for an editing key, anything else UTF-8
// characters typed.
std::vector<LineKey> keys_of(const std::string& script) {
    static const struct {
        const char* name;
        LineKeyKind kind;
    } names[] = {{"L", LK_LEFT}, {"R", LK_RIGHT}, {"HOME", LK_HOME}, {"END", LK_END}, {"UP", LK_UP},
                 {"DOWN", LK_DOWN}, {"BS", LK_BACKSPACE}, {"DEL", LK_DELETE}, {"^D", LK_CTRL_D},
                 {"^U", LK_KILL_START}, {"^K", LK_KILL_END}, {"^W", LK_KILL_WORD}, {"ESC", LK_CLEAR},
                 {"^L", LK_REDRAW}, {"RET", LK_RETURN}, {"F1", LK_F1}, {"F3", LK_F3}, {"F6", LK_F6}};
    std::vector<LineKey> keys;
    size_t i = 0;
    while (i < script.size()) {
        if (script[i] == '{') {
            const size_t end = script.find('}', i);
            const std::string name = script.substr(i + 1, end - i - 1);
            bool known = false;
            for (const auto& n : names) {
                if (name == n.name) {
                    keys.push_back(LineKey{n.kind, {0, 0}, 0});
                    known = true;
                }
            }
            EXPECT_TRUE(known) << name;
            i = end + 1;
            continue;
        }
        size_t n = 1;
        while (i + n < script.size() && (static_cast<uint8_t>(script[i + n]) & 0xC0) == 0x80) ++n;
        const std::string s = sjis(script.substr(i, n));
        LineKey k{LK_CHAR, {static_cast<uint8_t>(s[0]), 0}, static_cast<uint8_t>(s.size())};
        if (s.size() == 2) k.bytes[1] = static_cast<uint8_t>(s[1]);
        keys.push_back(k);
        i += n;
    }
    return keys;
}

struct Outcome {
    std::string line;  // UTF-8
    int cursor;
    int bells;
    LineEditResult last;
};

Outcome run(LineEditor* ed, LineHistory* h, const std::string& script) {
    Outcome o{"", 0, 0, EDIT_DRAW};
    for (const LineKey& k : keys_of(script)) {
        o.last = line_edit_key(ed, h, k);
        if (o.last == EDIT_BELL) ++o.bells;
    }
    char text[512];
    line_edit_text(ed, text, sizeof text);
    o.line = utf8(text);
    o.cursor = ed->cursor;
    return o;
}

TEST(LineEdit, EachKeyOnALine) {
    struct Case {
        const char* keys;
        const char* line;
        int cursor;  // in characters
        int bells;
    } cases[] = {
        {"さくら", "さくら", 3, 0},
        {"さくら{^U}", "", 0, 0},
        {"あき{^W}", "", 0, 0},
        {"さくら あき{^W}", "さくら ", 4, 0},
        {"さくら　あき  {^W}", "さくら　", 4, 0},
        {"さくらあ{BS}{BS}くら", "さくくら", 4, 0},
        {"さくら{L}{L}{BS}", "くら", 0, 0},
        {"さくら{HOME}{DEL}", "くら", 0, 0},
        {"さくら{HOME}{^D}", "くら", 0, 0},
        {"さくら{^D}", "さくら", 3, 0},  // at the end: nothing under the cursor
        {"さくら{HOME}{R}{^K}", "さ", 1, 0},
        {"さくら{L}{^U}", "ら", 0, 0},
        {"かな{HOME}た{END}り", "たかなり", 4, 0},
        {"ｶﾅ{L}ﾞ", "ｶﾞﾅ", 2, 0},
        {"ab{ESC}", "", 0, 0},
        {"ab{ESC}cd", "cd", 2, 0},
        {"{L}{BS}{DEL}{^K}{^U}{^W}", "", 0, 0},
        {"a{R}{R}{L}{L}{L}b", "ba", 1, 0},
    };
    for (const Case& c : cases) {
        LineEditor ed;
        LineHistory h{};
        line_edit_start(&ed, 231);
        const Outcome o = run(&ed, &h, c.keys);
        EXPECT_EQ(o.line, c.line) << c.keys;
        EXPECT_EQ(o.cursor, c.cursor) << c.keys;
        EXPECT_EQ(o.bells, c.bells) << c.keys;
    }
}

TEST(LineEdit, EndingKeys) {
    LineEditor ed;
    LineHistory h{};
    line_edit_start(&ed, 231);
    EXPECT_EQ(run(&ed, &h, "{^D}").last, EDIT_END_OF_INPUT);
    EXPECT_EQ(run(&ed, &h, "a{^L}").last, EDIT_REDRAW_SCREEN);
    EXPECT_EQ(run(&ed, &h, "{RET}").last, EDIT_DONE);
    EXPECT_EQ(run(&ed, &h, "").line, "a");
    line_edit_start(&ed, 231);
    EXPECT_EQ(run(&ed, &h, "{RET}").last, EDIT_DONE);  // an empty line ends too
    EXPECT_EQ(h.count, 1);                             // and is kept out of the history
}

TEST(LineEdit, HistoryAndTemplateKeys) {
    LineEditor ed;
    LineHistory h{};
    for (const char* line : {"かな", "さくら", "さくら", "あき"}) {
        line_edit_start(&ed, 231);
        run(&ed, &h, std::string(line) + "{RET}");
    }
    EXPECT_EQ(h.count, 3);  // the same line twice in a row is kept once
    struct Case {
        const char* keys;
        const char* line;
        int cursor;
        int bells;
    } cases[] = {
        {"{UP}", "あき", 2, 0},
        {"{UP}{UP}", "さくら", 3, 0},
        {"{UP}{UP}{UP}", "かな", 2, 0},
        {"{UP}{UP}{UP}{UP}", "かな", 2, 1},  // nothing older
        {"{UP}{UP}{DOWN}", "あき", 2, 0},
        {"か{UP}{DOWN}", "か", 1, 0},  // the line being typed comes back
        {"{DOWN}", "", 0, 1},
        {"{UP}{BS}{UP}{DOWN}", "あき", 2, 0},  // the history shows its lines as they were typed
        {"{F3}", "あき", 2, 0},
        {"あ{F3}", "あき", 2, 0},
        {"か{F3}", "かき", 2, 0},
        {"{F1}", "あ", 1, 0},
        {"{F1}{F1}", "あき", 2, 0},
        {"{F1}{F1}{F1}", "あき", 2, 1},  // past the previous line
        {"くく{HOME}{F1}", "あく", 1, 0},  // F1 takes the place of the character under the cursor
        {"さくら{F3}", "さくら", 3, 1},
    };
    for (const Case& c : cases) {
        line_edit_start(&ed, 231);
        const Outcome o = run(&ed, &h, c.keys);
        EXPECT_EQ(o.line, c.line) << c.keys;
        EXPECT_EQ(o.cursor, c.cursor) << c.keys;
        EXPECT_EQ(o.bells, c.bells) << c.keys;
    }
    LineHistory empty{};
    line_edit_start(&ed, 231);
    EXPECT_EQ(run(&ed, &empty, "{UP}{F1}{F3}").bells, 3);
}

TEST(LineEdit, HistoryKeepsTheNewestLines) {
    LineEditor ed;
    LineHistory h{};
    for (int i = 0; i < LINE_HISTORY_MAX + 5; ++i) {
        line_edit_start(&ed, 231);
        run(&ed, &h, std::to_string(i) + "{RET}");
    }
    EXPECT_EQ(h.count, LINE_HISTORY_MAX);
    line_edit_start(&ed, 231);
    std::string back;
    for (int i = 0; i < LINE_HISTORY_MAX; ++i) back += "{UP}";
    const Outcome o = run(&ed, &h, back + "{UP}");
    EXPECT_EQ(o.line, std::to_string(5));  // the oldest kept
    EXPECT_EQ(o.bells, 1);
}

TEST(LineEdit, F6TurnsTheRunBeforeTheCursorIntoHiragana) {
    struct Case {
        const char* keys;
        const char* line;
        int cursor;
        int bells;
    } cases[] = {
        {"sakura{F6}", "さくら", 3, 0},
        {"SAKURA{F6}", "さくら", 3, 0},
        {"かなsakura{F6}", "かなさくら", 5, 0},
        {"ab sakura{F6}", "ab さくら", 6, 0},
        {"sakura{L}{L}{F6}", "さくra", 2, 0},  // only what is before the cursor
        {"ra-men{F6}", "らーめん", 4, 0},
        {"サクラ{F6}", "さくら", 3, 0},
        {"ラーメン{F6}", "らーめん", 4, 0},
        {"あサクラ{F6}", "あさくら", 4, 0},
        {"ヴァイオリン{F6}", "ヴぁいおりん", 6, 0},
        {"qwrt{F6}", "qwrt", 4, 1},   // not romaji: stays, with the bell
        {"sakurax{F6}", "sakurax", 7, 1},  // all or nothing
        {"ヵ{F6}", "ヵ", 1, 1},
        {"さくら{F6}", "さくら", 3, 1},
        {"12{F6}", "12", 2, 1},
        {"{F6}", "", 0, 1},
        {"ｻｸﾗ{F6}", "ｻｸﾗ", 3, 1},  // half-width kana already read as kana
    };
    for (const Case& c : cases) {
        LineEditor ed;
        LineHistory h{};
        line_edit_start(&ed, 231);
        const Outcome o = run(&ed, &h, c.keys);
        EXPECT_EQ(o.line, c.line) << c.keys;
        EXPECT_EQ(o.cursor, c.cursor) << c.keys;
        EXPECT_EQ(o.bells, c.bells) << c.keys;
    }
}

TEST(LineEdit, TheLineStopsAtItsByteCap) {
    LineEditor ed;
    LineHistory h{};
    line_edit_start(&ed, 5);
    Outcome o = run(&ed, &h, "ああaああ");  // 2 + 2 + 1 bytes, then no room
    EXPECT_EQ(o.line, "ああa");
    EXPECT_EQ(o.bells, 2);
    o = run(&ed, &h, "{BS}b");
    EXPECT_EQ(o.line, "ああb");
    EXPECT_EQ(o.bells, 0);
    // Romaji grows into kana: two bytes a letter; refused when it would not fit.
    line_edit_start(&ed, 5);
    o = run(&ed, &h, "aiu{F6}");
    EXPECT_EQ(o.line, "aiu");
    EXPECT_EQ(o.bells, 1);
    o = run(&ed, &h, "{BS}{F6}");
    EXPECT_EQ(o.line, "あい");
    EXPECT_EQ(o.bells, 0);
    // The prompt's own cap: 231 bytes of a 232-byte buffer.
    line_edit_start(&ed, 231);
    o = run(&ed, &h, std::string(300, 'a'));
    EXPECT_EQ(o.line.size(), 231u);
    EXPECT_EQ(o.bells, 69);
}

// The row drawn: "\r", the prompt, the characters shown, erase, cursor back.
std::string render(LineEditor* ed, int columns) {
    char out[512];
    const size_t n = line_edit_render(ed, "P> ", 3, columns, out, sizeof out);
    return std::string(out, n);
}

TEST(LineEdit, TheRowScrollsToKeepTheCursorSeen) {
    LineEditor ed;
    LineHistory h{};
    line_edit_start(&ed, 231);
    run(&ed, &h, "abc");
    EXPECT_EQ(render(&ed, 80), "\rP> abc\x1b[K");
    run(&ed, &h, "{L}{L}");
    EXPECT_EQ(render(&ed, 80), "\rP> abc\x1b[K\x1b[2D");
    // 10 columns: 3 for the prompt, 6 for the text, the last for the cursor.
    line_edit_start(&ed, 231);
    run(&ed, &h, "abcdefgh");
    EXPECT_EQ(render(&ed, 10), "\rP> cdefgh\x1b[K");
    run(&ed, &h, "{HOME}");
    EXPECT_EQ(render(&ed, 10), "\rP> abcdef\x1b[K\x1b[6D");
    run(&ed, &h, "{R}{R}{R}{R}{R}{R}");  // onto the g: the character under the cursor is seen too
    EXPECT_EQ(render(&ed, 10), "\rP> bcdefg\x1b[K\x1b[1D");
    run(&ed, &h, "{END}{BS}{BS}{BS}");
    EXPECT_EQ(render(&ed, 10), "\rP> abcde\x1b[K");  // scrolled back once it all fits
    // A double-byte character is never cut at the edge.
    line_edit_start(&ed, 231);
    run(&ed, &h, "あいうえ");
    EXPECT_EQ(render(&ed, 10), "\rP> " + sjis("いうえ") + "\x1b[K");
    run(&ed, &h, "{HOME}");
    EXPECT_EQ(render(&ed, 10), "\rP> " + sjis("あいう") + "\x1b[K\x1b[6D");
    run(&ed, &h, "{R}{R}{R}");  // onto the え
    EXPECT_EQ(render(&ed, 10), "\rP> " + sjis("いうえ") + "\x1b[K\x1b[2D");
    // Wider than 80 columns, the PC-98 line still ends at column 80.
    line_edit_start(&ed, 231);
    run(&ed, &h, std::string(100, 'x'));
    EXPECT_EQ(render(&ed, 200), "\rP> " + std::string(76, 'x') + "\x1b[K");
}

}  // namespace
