// The prompt's key decoder: the editing keys as terminals send them, and the
// characters of each of the three sets the terminal may be in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/line_keys.h"

namespace {

// The literals convert to std::string, which stops at the first NUL, so input holding a NUL has to
// be built with an explicit length. The string's size, not a terminator, tells the decoder where
// the input ends.
LineKeyResult decode(TermCharset cs, const std::string& s) {
    return decode_line_key(cs, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

struct Named {
    const char* name;
    const char* bytes;
    LineKeyKind kind;
};

// Several byte forms share one kind, and a modifier changes nothing: ESC [ D and ESC [ 1 ; 2 D
// both expect LK_LEFT. A lone ESC cannot be a row, because the byte the test appends would turn it
// into Alt+key.
const Named editing_keys[] = {
    {"Left", "\x1b[D", LK_LEFT},           {"Left (application)", "\x1bOD", LK_LEFT},
    {"Shift-Left", "\x1b[1;2D", LK_LEFT},  {"Ctrl-B", "\x02", LK_LEFT},
    {"Right", "\x1b[C", LK_RIGHT},         {"Right (application)", "\x1bOC", LK_RIGHT},
    {"Ctrl-F", "\x06", LK_RIGHT},          {"Home", "\x1b[H", LK_HOME},
    {"Home (application)", "\x1bOH", LK_HOME}, {"Home (vt220)", "\x1b[1~", LK_HOME},
    {"Home (rxvt)", "\x1b[7~", LK_HOME},   {"Ctrl-A", "\x01", LK_HOME},
    {"End", "\x1b[F", LK_END},             {"End (application)", "\x1bOF", LK_END},
    {"End (vt220)", "\x1b[4~", LK_END},    {"End (rxvt)", "\x1b[8~", LK_END},
    {"Ctrl-E", "\x05", LK_END},            {"Up", "\x1b[A", LK_UP},
    {"Up (application)", "\x1bOA", LK_UP}, {"Ctrl-P", "\x10", LK_UP},
    {"Down", "\x1b[B", LK_DOWN},           {"Ctrl-N", "\x0e", LK_DOWN},
    {"Backspace", "\x7f", LK_BACKSPACE},   {"Ctrl-H", "\x08", LK_BACKSPACE},
    {"Delete", "\x1b[3~", LK_DELETE},      {"Shift-Delete", "\x1b[3;2~", LK_DELETE},
    {"Ctrl-D", "\x04", LK_CTRL_D},         {"Ctrl-U", "\x15", LK_KILL_START},
    {"Ctrl-K", "\x0b", LK_KILL_END},       {"Ctrl-W", "\x17", LK_KILL_WORD},
    {"Escape twice", "\x1b\x1b", LK_CLEAR}, {"Ctrl-L", "\x0c", LK_REDRAW},
    {"Return", "\r", LK_RETURN},           {"Ctrl-J", "\n", LK_RETURN},
    {"CR LF", "\r\n", LK_RETURN},          {"Keypad Enter", "\x1bOM", LK_RETURN},
    {"F1", "\x1bOP", LK_F1},               {"F1 (vt220)", "\x1b[11~", LK_F1},
    {"F1 (Linux console)", "\x1b[[A", LK_F1}, {"F3", "\x1bOR", LK_F3},
    {"F3 (vt220)", "\x1b[13~", LK_F3},     {"F3 (Linux console)", "\x1b[[C", LK_F3},
    {"F6", "\x1b[17~", LK_F6},             {"Shift-F6", "\x1b[17;2~", LK_F6},
};

// Every byte in the table is below 0x80, so the character set must make no difference to the
// result.
TEST(LineKeys, EveryEditingKeyDecodesAtOnceInEverySet) {
    for (TermCharset cs : {CHARSET_UTF8, CHARSET_EUCJP, CHARSET_SJIS}) {
        for (const Named& k : editing_keys) {
            const std::string bytes = k.bytes;
            const LineKeyResult r = decode(cs, bytes + "x");  // a key typed after it stays
            // An ASSERT, since kind and consumed are only worth comparing for a found key; the
            // first miss ends the whole test, leaving later rows and sets unchecked.
            ASSERT_EQ(r.status, KEY_FOUND) << k.name << " set " << cs;
            EXPECT_EQ(r.kind, k.kind) << k.name;
            // ESC ESC is the exception: only the first byte is taken, and the second stays to
            // begin the next key. CR LF is also two bytes long but must be consumed whole, hence
            // the test of both bytes and not just of the size.
            EXPECT_EQ(r.consumed, bytes.size() == 2 && bytes[0] == '\x1b' && bytes[1] == '\x1b' ? 1u : bytes.size()) << k.name;
        }
    }
}

TEST(LineKeys, CharactersOfEachSet) {
    struct Case {
        const char* what;
        TermCharset cs;
        const char* bytes;
        // Counts bytes, not characters or columns: あ is 3 in UTF-8 but 2 in EUC-JP and Shift-JIS.
        size_t consumed;
    } cases[] = {
        {"ASCII", CHARSET_UTF8, "a", 1},
        {"space", CHARSET_SJIS, " ", 1},
        {"あ", CHARSET_UTF8, "\xe3\x81\x82", 3},
        {"ｶ", CHARSET_UTF8, "\xef\xbd\xb6", 3},
        {"an emoji", CHARSET_UTF8, "\xf0\x9f\x98\x80", 4},
        {"あ", CHARSET_EUCJP, "\xa4\xa2", 2},
        {"ｶ (SS2)", CHARSET_EUCJP, "\x8e\xb6", 2},
        {"a JIS X 0212 character (SS3)", CHARSET_EUCJP, "\x8f\xb0\xa1", 3},
        {"あ", CHARSET_SJIS, "\x82\xa0", 2},
        {"ｶ", CHARSET_SJIS, "\xb6", 1},
        {"表 (trail byte 5C)", CHARSET_SJIS, "\x95\x5c", 2},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.bytes;
        // The added letter shows where the character stops. In Shift-JIS 0x61 can also be a trail
        // byte, so the one-byte ｶ (0xB6) must not be taken for a lead byte and swallow it.
        const LineKeyResult r = decode(c.cs, bytes + "a");
        EXPECT_EQ(r.status, KEY_FOUND) << c.what;
        EXPECT_EQ(r.kind, LK_CHAR) << c.what;
        EXPECT_EQ(r.consumed, c.consumed) << c.what;
        // Cut short, a character waits for the rest of its bytes.
        for (size_t n = 1; n < c.consumed; ++n) {
            // The four-byte emoji is tried at 1, 2 and 3 bytes; one-byte characters have no cut to
            // try.
            EXPECT_EQ(decode(c.cs, bytes.substr(0, n)).status, KEY_NEED_MORE) << c.what << " cut at " << n;
        }
    }
}

// The consumed count fixes where decoding resumes, so a broken character must not take the key
// after it. For 0x82 0x0D it is 1, which leaves the Return to be decoded next; for E3 81 before
// "a" it is 2. Well-formed but unwanted sequences, such as C2 9B, go whole.
TEST(LineKeys, BytesThatStartNoCharacterAreSwallowedAlone) {
    struct Case {
        const char* what;
        TermCharset cs;
        const char* bytes;
        size_t consumed;
    } cases[] = {
        {"a continuation byte", CHARSET_UTF8, "\x81" "a", 1},
        {"a lead byte before ASCII", CHARSET_UTF8, "\xe3" "a", 1},
        {"a lead byte cut after one continuation", CHARSET_UTF8, "\xe3\x81" "a", 2},
        {"an overlong form", CHARSET_UTF8, "\xc0\xaf", 1},
        {"a C1 control", CHARSET_UTF8, "\xc2\x9b", 2},
        {"a surrogate", CHARSET_UTF8, "\xed\xa0\x80", 3},
        {"EUC-JP lead before ASCII", CHARSET_EUCJP, "\xa4" "a", 1},
        {"SS2 before a byte that is no half-width kana", CHARSET_EUCJP, "\x8e\xe0", 1},
        {"EUC-JP byte 0x80", CHARSET_EUCJP, "\x80", 1},
        {"Shift-JIS lead before a control", CHARSET_SJIS, "\x82\x0d", 1},
        {"Shift-JIS byte 0xFD", CHARSET_SJIS, "\xfd", 1},
        {"a control byte of none of the keys", CHARSET_UTF8, "\x09", 1},
        {"NUL", CHARSET_SJIS, std::string("\0", 1).c_str(), 1},
        {"F5", CHARSET_UTF8, "\x1b[15~", 5},
        {"F2 (SS3)", CHARSET_UTF8, "\x1bOQ", 3},
        {"F4 (Linux console)", CHARSET_UTF8, "\x1b[[D", 4},
        {"a device report", CHARSET_UTF8, "\x1b[?1;2c", 7},
        {"bracketed paste start", CHARSET_UTF8, "\x1b[200~", 6},
        {"an OSC string", CHARSET_UTF8, "\x1b]0;title\x07", 10},
        {"Alt+a", CHARSET_UTF8, "\x1b" "a", 2},
        {"Alt+あ", CHARSET_UTF8, "\x1b\xe3\x81\x82", 4},
        {"Alt+あ (EUC-JP)", CHARSET_EUCJP, "\x1b\xa4\xa2", 3},
        {"Alt+Ctrl-A", CHARSET_UTF8, "\x1b\x01", 2},
    };
    for (const Case& c : cases) {
        // A C string ends at its first NUL, so this row's single byte is rebuilt with its length.
        // The row is found by its label, which must stay in step with this comparison.
        const std::string bytes = std::string(c.what) == "NUL" ? std::string("\0", 1) : std::string(c.bytes);
        // Nothing is appended here, unlike in the tests above: rows that need a following byte
        // carry it themselves.
        const LineKeyResult r = decode(c.cs, bytes);
        EXPECT_EQ(r.status, KEY_IGNORED) << c.what;
        EXPECT_EQ(r.consumed, c.consumed) << c.what;
    }
}

TEST(LineKeys, LoneEscapeClearsOnceTheTimerRunsOut) {
    // ESC also begins the arrow and function key sequences, so on its own it cannot be settled
    // until time has passed.
    EXPECT_EQ(decode(CHARSET_UTF8, "\x1b").status, KEY_NEED_MORE);
    // The timeout call takes no character set: what is left over is judged by its bytes alone.
    const LineKeyResult t = decode_line_key_timeout(reinterpret_cast<const uint8_t*>("\x1b"), 1);
    EXPECT_EQ(t.status, KEY_FOUND);
    EXPECT_EQ(t.kind, LK_CLEAR);
    for (const char* s : {"\x1b[", "\x1b[1;", "\x1bO", "\x1b[[", "\xe3\x81", "\x1b]0;t"}) {
        EXPECT_EQ(decode(CHARSET_UTF8, s).status, KEY_NEED_MORE) << s;
        const LineKeyResult r = decode_line_key_timeout(reinterpret_cast<const uint8_t*>(s), strlen(s));
        EXPECT_EQ(r.status, KEY_IGNORED) << s;
        // The whole remainder goes, all 4 bytes of ESC [ 1 ; for instance, so that its tail is not
        // read afterwards as typed characters.
        EXPECT_EQ(r.consumed, strlen(s)) << s;
    }
    // An endless parameter run is swallowed once it passes the bound.
    EXPECT_EQ(decode(CHARSET_UTF8, "\x1b[" + std::string(40, '1')).status, KEY_IGNORED);
}

}  // namespace
