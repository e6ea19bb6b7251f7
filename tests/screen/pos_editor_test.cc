// The part-of-speech editor, played with key scripts onto the PC-98 screen
// model.
#include <gtest/gtest.h>

#include <cstring>

#include "screen/screen.h"
#include "tests/support/fixtures.h"
#include "tests/support/screen_script.h"

namespace {

// result is what edit_pos returned: 1 when changed codes were confirmed, 0 when the editor was
// left without a change. entry is the word as the editor left it.
struct EditRun {
    int result;
    WordEntry entry;
    Pc98Screen screen;
};

// Opens the editor on 仮名 (or the given word) with the codes, plays the keys.
EditRun edit(const std::string& codes, const std::vector<std::string>& names, const std::string& word = "仮名") {
    script_reset();
    script_keys(keys(names));
    EditRun run{};
    run.entry = word_entry(word, codes);
    run.result = edit_pos(&run.entry);
    // Catches an editor that returns too early. One that wants more keys than the script has ends
    // in ScriptExhausted instead, so a finished run used exactly the keys given.
    EXPECT_EQ(script_keys_left(), 0u) << "the editor returned before the script ended";
    run.screen = screen_now();
    EXPECT_EQ(run.screen.unknown_sequences(), 0);
    EXPECT_FALSE(run.screen.wrote_below_row_20());
    return run;
}

// Plays keys that do not end the editor; the screen as it stands then.
Pc98Screen play(const std::string& codes, const std::vector<std::string>& names, WordEntry* entry_out = nullptr) {
    script_reset();
    script_keys(keys(names));
    WordEntry e = word_entry("仮名", codes);
    // The editor asks for a key after the last one and the script throws, which leaves edit_pos in
    // the middle of its work. The screen and the entry are then those of an editor still waiting,
    // so nothing has been confirmed yet.
    EXPECT_THROW(edit_pos(&e), ScriptExhausted);
    if (entry_out != nullptr) *entry_out = e;
    Pc98Screen s = screen_now();
    EXPECT_EQ(s.unknown_sequences(), 0);
    EXPECT_FALSE(s.wrote_below_row_20());
    return s;
}

// The codes end at a zero byte, so 00 can never be one of them.
std::string codes_of_entry(const WordEntry& e) { return reinterpret_cast<const char*>(e.pos_codes); }

TEST(Editor, OpensWithLabelsLineAndLegend) {
    const Pc98Screen s = play("\x01\x20", {});
    // The three wide blanks at the end matter: they make this text 16 characters long, as long as
    // the one shown after a change, so that it covers the other completely when ESC brings it
    // back.
    EXPECT_EQ(s.row(1), std::string(19, ' ') + "ＥＳＣ、リターンで終了する　　　");
    EXPECT_EQ(s.row(2), "単語：仮名");
    EXPECT_EQ(s.row(3), "品詞：[形容01][名詞20]");
    EXPECT_EQ(s.row(5), "品詞(１６進)？ 01 20");
    // Each code is shown as two digits and a blank, also the last one. Two codes take 6 columns
    // from column 16, which puts the cursor at 22. row leaves out blanks at the end, so only text
    // can show this.
    EXPECT_EQ(s.text(5, 16, 6), "01 20 ");
    EXPECT_EQ(s.cursor_row(), 5);
    EXPECT_EQ(s.cursor_col(), 22);
    EXPECT_EQ(s.row(7).substr(0, 9), "形容詞");
    EXPECT_NE(s.row(19), "");
}

TEST(Editor, LeavingWithoutChange) {
    for (const char* key : {"RET", "ESC"}) {
        const EditRun r = edit("\x01\x20", {key});
        EXPECT_EQ(r.result, 0) << key;
        EXPECT_EQ(codes_of_entry(r.entry), "\x01\x20") << key;
    }
}

TEST(Editor, ParseThenCommit) {
    // The first Return only parses the line: 5 becomes 05 in the labels and in the line itself. It
    // takes a second Return to leave with the change.
    const std::vector<std::string> typed = {"S-DEL", "5", "SPC", "2", "0", "RET"};
    const Pc98Screen s = play("\x01\x20", typed);
    EXPECT_EQ(s.row(3), "品詞：[形容05][名詞20]");
    EXPECT_EQ(s.text(2, 4 + 9, 8), "変更有り");  // display_width 4 + 9
    EXPECT_EQ(s.color_at(2, 13), PC98_RED);
    EXPECT_EQ(s.row(1), std::string(19, ' ') + "ＥＳＣでやり直し、リターンで登録");
    EXPECT_EQ(s.row(5), "品詞(１６進)？ 05 20");

    std::vector<std::string> commit = typed;
    commit.push_back("RET");
    const EditRun r = edit("\x01\x20", commit);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(codes_of_entry(r.entry), "\x05\x20");
}

TEST(Editor, EscapeUndoesParsedChanges) {
    const Pc98Screen s = play("\x01\x20", {"S-DEL", "5", "SPC", "2", "0", "RET", "ESC"});
    EXPECT_EQ(s.row(3), "品詞：[形容01][名詞20]");
    // The whole row is compared, so the red notice behind the word must be gone too.
    EXPECT_EQ(s.row(2), "単語：仮名");
    EXPECT_EQ(s.row(1), std::string(19, ' ') + "ＥＳＣ、リターンで終了する　　　");
    // The first ESC takes back the parsed change and stays in the editor; the second leaves it.
    const EditRun r = edit("\x01\x20", {"S-DEL", "5", "SPC", "2", "0", "RET", "ESC", "ESC"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(codes_of_entry(r.entry), "\x01\x20");
}

TEST(Editor, TokensAndRefusals) {
    // A token counts by its value, not its length: 001 is 01, while 123 is too large. Refused
    // tokens are dropped without a gap, and several blanks in a row make no token.
    struct Case {
        std::vector<std::string> typed;  // after SHIFT+DEL empties the line
        std::string codes;
        bool changed;
    } cases[] = {
        {{"0", "SPC", "0", "0", "SPC", "1", "F", "SPC", "7", "7"}, "", false},  // all refused
        {{"0", "0", "1"}, "\x01", true},
        {{"0", "SPC", "2", "0", "SPC", "1", "F", "SPC", "2", "1"}, "\x20\x21", true},  // refused ones close up
        {{"8", "0", "SPC", "F", "F", "SPC", "1", "2", "3"}, "", false},  // 0x80 and up
        {{"SPC", "SPC", "2", "0", "SPC", "SPC"}, "\x20", true},
        {{"7", "D"}, "\x7D", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> k = {"S-DEL"};
        k.insert(k.end(), c.typed.begin(), c.typed.end());
        k.push_back("RET");
        k.push_back("RET");
        const EditRun r = edit("\x13", k);
        EXPECT_EQ(r.result, c.changed ? 1 : 0);
        // When no token is accepted the entry keeps its 13 and the result is 0, although the line
        // was parsed.
        EXPECT_EQ(codes_of_entry(r.entry), c.changed ? c.codes : "\x13");
    }
}

TEST(Editor, MoreThan29TokensStoreTheFirst29) {
    std::vector<std::string> k = {"S-DEL"};
    // 35 tokens of 3 characters are 105, below the 127 at which typing stops, so it is the parse
    // that cuts the list to 29 and not the line.
    for (int i = 0; i < 35; ++i) {
        k.push_back("2");
        k.push_back("0");
        k.push_back("SPC");
    }
    k.push_back("RET");
    k.push_back("RET");
    const EditRun r = edit("", k);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(codes_of_entry(r.entry), std::string(29, '\x20'));
}

TEST(Editor, BackspaceAtStartStillParsesTheLine) {
    // The cursor is at the start, so BS deletes nothing, yet it marks the line as edited: the
    // first Return parses and the second confirms.
    const EditRun r = edit("\x01\x20", {"S-LEFT", "BS", "RET", "RET"});
    EXPECT_EQ(r.result, 1);  // a parse of the same codes counts as a change
    EXPECT_EQ(codes_of_entry(r.entry), "\x01\x20");
    const Pc98Screen s = play("\x01\x20", {"S-LEFT", "BS", "RET"});
    EXPECT_EQ(s.text(2, 13, 8), "変更有り");
}

TEST(Editor, BlankAloneDoesNotMakeReturnParse) {
    // The blank goes between the digits of 20 and makes "2 0", but does not mark the line as
    // edited. The only Return therefore leaves at once; had it parsed, the script would have run
    // out.
    const EditRun r = edit("\x01\x20", {"LEFT", "LEFT", "SPC", "RET"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(codes_of_entry(r.entry), "\x01\x20");
}

TEST(Editor, CursorMovesAndLineEditing) {
    struct Case {
        std::vector<std::string> typed;
        // The line starts as "01 20 " with the cursor at 22. Three LEFT lead to 19, where BS takes
        // the blank at 18 and leaves "0120". Three BS from the end take the last blank, the 0 and
        // the 2, so the cursor stands at 19 behind "01 ".
        const char* line;  // row 5 from column 16
        int cursor_col;
    } cases[] = {
        {{}, "01 20", 22},
        {{"S-LEFT"}, "01 20", 16},
        {{"S-LEFT", "LEFT"}, "01 20", 16},           // at the start the plain arrow does nothing
        {{"S-LEFT", "S-RIGHT"}, "01 20", 22},
        {{"RIGHT"}, "01 20", 22},                     // at the end
        {{"LEFT", "LEFT", "LEFT", "BS"}, "0120", 18},  // the blank before 20 deleted
        {{"S-LEFT", "DEL"}, "1 20", 16},
        {{"S-LEFT", "RIGHT", "A"}, "0A1 20", 18},     // inserted inside the line
        {{"S-LEFT", "RIGHT", "PAD5"}, "051 20", 18},  // keypad digits
        {{"S-DEL"}, "", 16},
        {{"BS", "BS", "BS"}, "01", 19},
    };
    for (const Case& c : cases) {
        const Pc98Screen s = play("\x01\x20", c.typed);
        // row drops blanks at the end, so the expected text must lose them too; for the empty line
        // that is the blank of the prompt.
        std::string expected = std::string("品詞(１６進)？ ") + c.line;
        while (expected.back() == ' ') expected.pop_back();
        EXPECT_EQ(s.row(5), expected) << c.typed.size();
        EXPECT_EQ(s.cursor_col(), c.cursor_col) << (c.typed.empty() ? "" : c.typed.back());
    }
}

TEST(Editor, EmptyLineReturnThenEscape) {
    // SHIFT+DEL empties the line; Return does nothing; ESC rebuilds it.
    const Pc98Screen s = play("\x01\x20", {"S-DEL", "RET"});
    EXPECT_EQ(s.row(5), "品詞(１６進)？");
    const Pc98Screen t = play("\x01\x20", {"S-DEL", "RET", "ESC"});
    EXPECT_EQ(t.row(5), "品詞(１６進)？ 01 20");
    // The result is 0 because the Return on the emptied line did not take it as an empty list.
    const EditRun r = edit("\x01\x20", {"S-DEL", "RET", "ESC", "ESC"});
    EXPECT_EQ(r.result, 0);
}

TEST(Editor, BlankLineParsesToAnEmptyList) {
    // 20 is parsed first, so a change is already pending. A blank alone would not make Return
    // parse; the BS between the two blanks does, and the line of one blank then gives an empty
    // list, which is confirmed like any other.
    const EditRun r = edit("\x01\x20", {"S-DEL", "2", "0", "RET", "S-DEL", "SPC", "BS", "SPC", "RET", "RET"});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(codes_of_entry(r.entry), "");
    const Pc98Screen s = play("\x01\x20", {"S-DEL", "2", "0", "RET", "S-DEL", "SPC", "BS", "SPC", "RET"});
    EXPECT_EQ(s.row(3), "品詞：");
    EXPECT_EQ(s.row(5), "品詞(１６進)？");
}

TEST(Editor, IgnoredKeysChangeNothing) {
    const Pc98Screen before = play("\x01\x20", {});
    // Q stands for the letters that are not hex digits; A to F would be inserted.
    const Pc98Screen after = play("\x01\x20", {"F1", "UP", "DOWN", "Q"});
    for (int r = 1; r <= 20; ++r) EXPECT_EQ(after.row(r), before.row(r)) << r;
    EXPECT_EQ(after.cursor_col(), before.cursor_col());
}

TEST(Editor, LongListsStayOnTheScreen) {
    // 29 codes: the labels fill rows 3 and 4 without passing row 4, and the
    // 87-character line is shown as a window that ends before column 80.
    const std::string codes(29, '\x78');  // 10-column labels
    WordEntry e;
    // 29 codes of 3 characters make 87, and BS takes the last blank. Going to the start and back
    // to the end moves the window both ways.
    const Pc98Screen s = play(codes, {"S-LEFT", "S-RIGHT", "BS"}, &e);
    EXPECT_EQ(s.row(3).substr(0, 9), "品詞：");
    EXPECT_NE(s.row(4), "");
    // 64 characters from column 16 end at column 79.
    EXPECT_LE(s.row(5).size(), strlen("品詞(１６進)？ ") + 64);
    EXPECT_EQ(s.text(5, 16, 3), "78 ");  // the window shows whole tokens
    EXPECT_EQ(s.cursor_row(), 5);
    EXPECT_LE(s.cursor_col(), 80);
    // Typing stops at 127 characters.
    std::vector<std::string> k = {"S-DEL"};
    // The keys past the limit are still read, only not inserted. S-LEFT then brings the window
    // back to the start of the line, so 64 of the digits are seen and the cursor is at 16.
    for (int i = 0; i < 140; ++i) k.push_back("1");
    k.push_back("S-LEFT");
    const Pc98Screen t = play("", k);
    EXPECT_EQ(t.row(5), std::string("品詞(１６進)？ ") + std::string(64, '1'));
    EXPECT_EQ(t.cursor_col(), 16);
}

}  // namespace
