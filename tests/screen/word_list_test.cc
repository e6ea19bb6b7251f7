// The word list: layout, choosing by number and by cursor keys, the list
// loop with the editor, played with key scripts onto the PC-98 screen model.
#include <gtest/gtest.h>

#include <cstring>

#include "screen/screen.h"
#include "tests/support/fixtures.h"
#include "tests/support/screen_script.h"

namespace {

// Fills the program's lookup context with the reading かな and these words.
LookupContext* list_of(const std::vector<std::string>& words) {
    LookupContext* ctx = &lookup_context;
    memset(ctx, 0, sizeof *ctx);
    ctx->reading[0] = 0x0C;
    ctx->reading[1] = 0x2B;
    ctx->entry_count = static_cast<uint16_t>(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        ctx->entries[i] = word_entry(words[i], "\x20");
        ctx->entries[i].number = static_cast<int16_t>(i + 1);
    }
    layout_word_list(ctx);
    return ctx;
}

std::vector<std::string> numbered(int n, const std::string& word = "語") {
    std::vector<std::string> w;
    for (int i = 0; i < n; ++i) w.push_back(word);
    return w;
}

int choose(LookupContext* ctx, const std::vector<std::string>& names, int changed = 0, int last = -1) {
    script_reset();
    script_keys(keys(names));
    const int r = select_word(ctx, changed, last);
    EXPECT_EQ(script_keys_left(), 0u) << "the list returned before the script ended";
    return r;
}

Pc98Screen play(LookupContext* ctx, const std::vector<std::string>& names, int changed = 0, int last = -1) {
    script_reset();
    script_keys(keys(names));
    EXPECT_THROW(select_word(ctx, changed, last), ScriptExhausted);
    Pc98Screen s = screen_now();
    EXPECT_EQ(s.unknown_sequences(), 0);
    EXPECT_FALSE(s.wrote_below_row_20());
    return s;
}

// The entry drawn highlighted, by its number; 0 when none.
int highlighted(const LookupContext* ctx, const Pc98Screen& s) {
    int found = 0;
    for (int i = 0; i < ctx->entry_count; ++i) {
        const WordEntry& e = ctx->entries[i];
        if (e.row >= 5 && e.row <= 20 && s.color_at(e.row, e.column) == PC98_HIGHLIGHT) {
            EXPECT_EQ(found, 0) << "two entries highlighted";
            found = e.number;
        }
    }
    return found;
}

TEST(WordListLayout, RowsBreakBeforeColumn80) {
    // An entry stays on its row only when display_width + c + 3 <= 80.
    LookupContext* ctx = list_of({"１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０１２３４５", "あ", "い"});
    EXPECT_EQ(ctx->entries[0].column, 1);
    EXPECT_EQ(ctx->entries[0].row, 5);
    // The first entry takes columns 1..73; the second starts at 76 and would
    // end at column 80 ("%2d:" and 2 columns), so it goes to row 6.
    EXPECT_EQ(ctx->entries[1].row, 6);
    EXPECT_EQ(ctx->entries[1].column, 1);
    EXPECT_EQ(ctx->entries[2].column, 8);

    LookupContext* ctx2 = list_of({"１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０１２３４", "あ"});
    // 68 columns: the second entry starts at 74 and ends at column 78: same row.
    EXPECT_EQ(ctx2->entries[1].row, 5);
    EXPECT_EQ(ctx2->entries[1].column, 74);
    LookupContext* ctx3 = list_of({"１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０１２３４", "あA"});
    EXPECT_EQ(ctx3->entries[1].row, 5);  // ends in column 79
    LookupContext* ctx4 = list_of({"１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０１２３４", "あAB"});
    EXPECT_EQ(ctx4->entries[1].row, 6);  // would end in column 80
}

TEST(WordList, ScreenAsDrawn) {
    LookupContext* ctx = list_of({"かな", "仮名"});
    const Pc98Screen s = play(ctx, {});
    EXPECT_EQ(s.row(1), std::string(19, ' ') + "ＥＳＣ、リターンのみで終了");
    EXPECT_EQ(s.row(2), "＜かな＞");
    EXPECT_EQ(s.row(3), "単語？");
    EXPECT_EQ(s.row(5), " 1:かな   2:仮名");
    EXPECT_EQ(s.cursor_row(), 3);
    EXPECT_EQ(s.cursor_col(), 8);
    const Pc98Screen c = play(ctx, {}, 1, 2);
    EXPECT_EQ(c.text(2, 10, 14), "品詞の変更有り");
    EXPECT_EQ(c.color_at(2, 10), PC98_RED);
    EXPECT_EQ(c.row(1), std::string(19, ' ') + "ＥＳＣで強制終了（変更しない）、リターンのみで確定終了");
    EXPECT_EQ(c.color_at(5, 10), PC98_YELLOW);  // the entry edited last
}

TEST(WordList, ChoosingByNumber) {
    LookupContext* ctx = list_of(numbered(15));
    struct Case {
        std::vector<std::string> typed;
        int result;
    } cases[] = {
        {{"RET"}, 0},
        {{"3", "RET", "RET"}, 3},
        {{"0", "RET", "RET"}, 0},
        {{"1", "6", "RET", "RET"}, 0},        // above the count
        {{"1", "2", "BS", "RET"}, 0},         // no entry current: the list ends
        {{"5", "RET", "1", "2", "BS", "RET"}, 5},
        {{"1", "2", "BS", "4", "RET", "RET"}, 14},
        {{"9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "RET", "RET"}, 0},  // too large for any type
        {{"ESC"}, -1},
        {{"3", "RET", "ESC"}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(choose(ctx, c.typed), c.result) << c.typed.size();
    EXPECT_EQ(choose(ctx, {"RET"}, 1, 4), 0);  // after an edit, Return alone still ends the list
}

TEST(WordList, HighlightAndField) {
    LookupContext* ctx = list_of({"かな", "仮名", "金", "鐘"});
    const Pc98Screen s = play(ctx, {"3", "RET"});
    EXPECT_EQ(highlighted(ctx, s), 3);
    EXPECT_EQ(s.row(3), "単語？ 金");
    const Pc98Screen t = play(ctx, {"3", "RET", "2"});  // the first digit clears the field
    EXPECT_EQ(t.row(3), "単語？ 2");
    const Pc98Screen u = play(ctx, {"3", "RET", "9", "RET"});
    EXPECT_EQ(u.row(3), "単語？");
    EXPECT_EQ(highlighted(ctx, u), 3);  // the refused number leaves the bar drawn
    EXPECT_EQ(choose(ctx, {"3", "RET", "9", "RET", "RET"}), 0);
}

TEST(WordList, LeftAndRight) {
    LookupContext* ctx = list_of({"かな", "仮名", "金", "鐘"});
    EXPECT_EQ(highlighted(ctx, play(ctx, {"RIGHT"})), 1);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"RIGHT", "RIGHT"})), 2);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"S-RIGHT"})), 4);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"S-RIGHT", "RIGHT"})), 4);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"S-RIGHT", "LEFT"})), 3);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"S-RIGHT", "S-LEFT"})), 1);
    const Pc98Screen s = play(ctx, {"RIGHT", "LEFT"});  // off the first entry
    EXPECT_EQ(highlighted(ctx, s), 0);
    EXPECT_EQ(s.row(3), "単語？");
    EXPECT_EQ(choose(ctx, {"RIGHT", "LEFT", "RET"}), 0);
    EXPECT_EQ(choose(ctx, {"RIGHT", "RIGHT", "RET"}), 2);
}

TEST(WordList, UpAndDownAcrossRows) {
    // Rows of 34-column words: two per row, entries 1 2 / 3 4 / 5.
    const std::string w34 = "１２３４５６７８９０１２３４５６７";
    LookupContext* ctx = list_of({w34, w34, w34, w34, w34});
    ASSERT_EQ(ctx->entries[2].row, 6);
    ASSERT_EQ(ctx->entries[4].row, 7);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"DOWN"})), 1);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"DOWN", "DOWN"})), 3);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"DOWN", "DOWN", "DOWN"})), 5);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"DOWN", "DOWN", "DOWN", "DOWN"})), 5);  // last row
    EXPECT_EQ(highlighted(ctx, play(ctx, {"DOWN", "UP"})), 1);                    // first row
    // From entry 4 (right column) down: no entry of row 7 covers it, so the
    // current entry stays; up from 5 finds 3.
    EXPECT_EQ(highlighted(ctx, play(ctx, {"4", "RET", "DOWN"})), 4);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"5", "RET", "UP"})), 3);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"4", "RET", "UP"})), 2);
    // Digits typed before an arrow stay visible but leave the buffer.
    const Pc98Screen s = play(ctx, {"DOWN", "UP", "7"});
    EXPECT_EQ(s.row(3), "単語？ 7");
    EXPECT_EQ(choose(ctx, {"3", "RET", "7", "UP", "RET"}), 1);
}

TEST(WordList, NoEntryCoversTheColumn) {
    // Row 5: あ alone; row 6: a 70-column word and an empty one at column 76.
    // Up from the empty one: nothing above covers column 76, so the first
    // entry becomes current.
    const std::string w70 = "１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０１２３４５";
    LookupContext* ctx = list_of({"あ", w70, ""});
    ASSERT_EQ(ctx->entries[2].row, 6);
    ASSERT_EQ(ctx->entries[2].column, 76);
    EXPECT_EQ(highlighted(ctx, play(ctx, {"3", "RET", "UP"})), 1);
    // Row 5: eleven short entries up to column 75; row 6: a 60-column word.
    // Down from the eleventh (column 71): nothing below covers it, so it stays.
    const std::string w60 = "１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０";
    LookupContext* ctx2 = list_of({"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", w60});
    ASSERT_EQ(ctx2->entries[10].column, 71);
    ASSERT_EQ(ctx2->entries[11].row, 6);
    EXPECT_EQ(highlighted(ctx2, play(ctx2, {"1", "1", "RET", "DOWN"})), 11);
    EXPECT_EQ(highlighted(ctx2, play(ctx2, {"9", "RET", "DOWN"})), 12);  // column 57 is covered
}

TEST(WordList, EmptyListHasNothingToChoose) {
    LookupContext* ctx = list_of({});
    for (const char* key : {"UP", "DOWN", "LEFT", "RIGHT", "S-RIGHT"}) {
        EXPECT_EQ(choose(ctx, {key, "RET"}), 0) << key;
    }
    EXPECT_EQ(choose(ctx, {"1", "RET", "RET"}), 0);
}

TEST(WordList, LongListsScrollAndStayOnTheScreen) {
    // 100 words of 20 columns: three a row, 34 rows.
    LookupContext* ctx = list_of(numbered(100, "１２３４５６７８９０"));
    ASSERT_GT(ctx->entries[99].row, 20);
    const Pc98Screen s = play(ctx, {"S-RIGHT"});
    EXPECT_EQ(s.text(20, 1, 3), "100");
    EXPECT_EQ(s.color_at(20, 1), PC98_HIGHLIGHT);
    EXPECT_EQ(s.row(3), "単語？ １２３４５６７８９０");
    const Pc98Screen t = play(ctx, {"S-RIGHT", "S-LEFT"});
    EXPECT_EQ(t.text(5, 1, 3), " 1:");
    EXPECT_EQ(t.color_at(5, 1), PC98_HIGHLIGHT);
    EXPECT_EQ(choose(ctx, {"6", "0", "RET", "RET"}), 60);
    const Pc98Screen u = play(ctx, {}, 1, 70);  // the entry edited last is shown
    bool marked = false;
    for (int r = 5; r <= 20; ++r) {
        if (u.row(r).find("70:") != std::string::npos) marked = u.color_at(r, static_cast<int>(u.row(r).find("70:")) + 1) == PC98_YELLOW;
    }
    EXPECT_TRUE(marked);
}

TEST(WordList, LoopWithTheEditor) {
    // Choose 2, change its codes to 21, back in the list: the red notice, and
    // Return ends the list with a change.
    LookupContext* ctx = list_of({"かな", "仮名"});
    script_reset();
    script_keys(keys({"2", "RET", "RET", "S-DEL", "2", "1", "RET", "RET", "RET"}));
    EXPECT_EQ(edit_word_list(), 1);
    EXPECT_EQ(script_keys_left(), 0u);
    EXPECT_STREQ(reinterpret_cast<char*>(ctx->entries[1].pos_codes), "\x21");
    // ESC after a confirmed edit writes nothing.
    list_of({"かな", "仮名"});
    script_reset();
    script_keys(keys({"2", "RET", "RET", "S-DEL", "2", "1", "RET", "RET", "ESC"}));
    EXPECT_EQ(edit_word_list(), 0);
    // An edit left without change gives 0 on Return.
    list_of({"かな", "仮名"});
    script_reset();
    script_keys(keys({"1", "RET", "RET", "RET", "RET"}));
    EXPECT_EQ(edit_word_list(), 0);
}

}  // namespace
