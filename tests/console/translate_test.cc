// The output translator: each PC-98 sequence's terminal form, text in each
// character set, column keeping, and nothing unknown reaching the terminal.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <vterm.h>

#include "console/translate.h"
#include "tests/support/fixtures.h"

namespace {

std::string translate(const std::string& pc98, TermCharset cs = CHARSET_UTF8) {
    static Translator t;
    translator_init(&t, cs);
    for (unsigned char b : pc98) translator_feed(&t, b);
    std::string out(t.out, t.out_len);
    translator_close(&t);
    return out;
}

class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override { setlocale(LC_CTYPE, "C.UTF-8"); }
};

TEST_F(TranslateTest, SequencesGetTheirTerminalForms) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\x1b*", "\x1b[H\x1b[2J"},
        {"\x1b[>3h", "\x1b[?1049h"},
        {"\x1b[>3l", "\x1b[m\x1b[?1049l"},
        {"\x1b[3;8H", "\x1b[3;8H"},
        {"\x1b[12;1H", "\x1b[12;1H"},
        {"\x1b[5;99H", "\x1b[5;80H"},  // never past column 80
        {"\x1b[K", "\x1b[K"},
        {"\x1b[2K", "\x1b[2K"},
        {"\x1b[5;16H\x1b[3D", "\x1b[5;16H\x1b[3D"},
        {"\x1b[31m", "\x1b[0;31m"},
        {"\x1b[21m", "\x1b[0;33m"},
        {"\x1b[22m", "\x1b[0;36m"},
        {"\x1b[43m", "\x1b[0;30;43m"},
        {"\x1b[m", "\x1b[m"},
        {"A\x08", "A\b"},
        {"\x0c", "\x1b[C"},
        {"A\r\nB", "A\r\nB"},
        {"\x1b*\nB", "\x1b[H\x1b[2J\r\nB"},
    };
    for (const Case& c : cases) EXPECT_EQ(translate(c.in), c.out) << c.in.substr(1);
}

TEST_F(TranslateTest, NothingUnknownReachesTheTerminal) {
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"title report", "\x1b[21t", ""},
        {"device status request", "\x1b[6n", ""},
        {"OSC 52", "\x1b]52;c;aGk=\x07", "]52;c;aGk=?"},
        {"private mode", "\x1b[?1000h", ""},
        {"reset", "\x1b" "c", "c"},
        {"bell", "\x07", "?"},
        {"C1 CSI byte", "\x9b" "31m", "?31m"},  // 0x9B is a lead byte; 0x33 is no trail: both stand alone
        {"DEL", "\x7f", "?"},
        {"invalid single bytes", "\x80\xa0\xfd\xfe\xff", "?????"},
        {"lead byte broken off", "\x82\x1b[m", "?\x1b[m"},
        {"unknown SGR", "\x1b[5m", ""},
        {"overlong parameters", "\x1b[" + std::string(40, '1') + "m", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(translate(c.in), c.out) << c.what;
}

TEST_F(TranslateTest, TextInEachCharacterSet) {
    const std::string text = sjis("仮名ｶﾅA");
    EXPECT_EQ(translate(text, CHARSET_UTF8), "仮名ｶﾅA");
    EXPECT_EQ(translate(text, CHARSET_SJIS), text);
    EXPECT_EQ(translate(text, CHARSET_EUCJP), "\xb2\xbe\xcc\xbe\x8e\xb6\x8e\xc5" "A");
    // A character that EUC-JP lacks (NEC row 13, ①) is substituted, two columns.
    EXPECT_EQ(translate(sjis("①"), CHARSET_EUCJP), "??");
    // A double-byte code with no character, one column a byte.
    EXPECT_EQ(translate("\x85\x40", CHARSET_UTF8), "??");
}

TEST_F(TranslateTest, NarrowCharactersKeepTwoColumns) {
    // ○ and ’ are East Asian Ambiguous: many terminals draw them one column
    // wide.  Their two cells are erased, and the cursor put after them.
    EXPECT_EQ(translate("\x1b[2;7H" + sjis("○")), "\x1b[2;7H\x1b[2X○\x1b[9G");
    EXPECT_EQ(translate(sjis("’A")), "\x1b[2X’\x1b[3GA");
    EXPECT_EQ(translate(sjis("漢")), "漢");  // a wide one needs nothing
}

TEST_F(TranslateTest, LinesEndAtColumn80) {
    // A double-byte character at column 80 goes to the next line, as does the
    // 81st single-byte character.
    EXPECT_EQ(translate("\x1b[3;80H" + sjis("漢")), "\x1b[3;80H\r\n漢");
    EXPECT_EQ(translate("\x1b[3;79H" + sjis("漢") + "A"), "\x1b[3;79H漢\r\nA");
    EXPECT_EQ(translate("\x1b[3;80H" "AB"), "\x1b[3;80HA\r\nB");
}

TEST_F(TranslateTest, SequencesSplitAcrossWritesComeOutWhole) {
    Translator t;
    translator_init(&t, CHARSET_UTF8);
    const std::string s = "\x1b[3;8H" + sjis("漢") + "\x1b[43m";
    for (unsigned char b : s) translator_feed(&t, b);  // one byte at a time, as put_char sends them
    EXPECT_EQ(std::string(t.out, t.out_len), "\x1b[3;8H漢\x1b[0;30;43m");
    translator_close(&t);
}

// The emulator's screen as text and colours, row by row.
std::vector<std::string> rendered(const std::string& terminal_bytes) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, terminal_bytes.data(), terminal_bytes.size());
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
        std::string row;
        for (int c = 0; c < 80; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            row += std::to_string(cell.chars[0]) + "/" + std::to_string(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? -1 : cell.fg.indexed.idx) +
                   "/" + std::to_string(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? -1 : cell.bg.indexed.idx) + " ";
        }
        rows.push_back(row);
    }
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    rows.push_back("cursor " + std::to_string(pos.row) + "," + std::to_string(pos.col));
    vterm_free(vt);
    return rows;
}

TEST_F(TranslateTest, RepaintDrawsTheSameScreen) {
    const std::string stream = "\x1b[>3h\x1b*\n" + sjis("＜かな＞ ") + "\x1b[31m" + sjis("品詞の変更有り") + "\x1b[m\x1b[1;20H" +
                               sjis("ＥＳＣ、リターンのみで終了") + "\x1b[5;1H 1:" + sjis("かな") + "\x1b[5;8H\x1b[43m 2:" +
                               sjis("仮名○") + "\x1b[m\x1b[7;1H\x1b[22m" + sjis("形容詞") + "\x1b[m   [\x1b[21m01\x1b[m 02]" +
                               "\x1b[3;75H" + sjis("品詞名詞") + "\x1b[9;1Habc\x1b[9;2H\x1b[K\x1b[3;1H" + sjis("単語？ ") + "12\x08";
    Translator t;
    translator_init(&t, CHARSET_UTF8);
    for (unsigned char b : stream) translator_feed(&t, b);
    const std::string drawn(t.out, t.out_len);
    t.out_len = 0;
    translator_repaint(&t);
    const std::string again(t.out, t.out_len);
    translator_close(&t);
    const std::vector<std::string> a = rendered(drawn);
    const std::vector<std::string> b = rendered(again);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "row " << i + 1;
}

}  // namespace
