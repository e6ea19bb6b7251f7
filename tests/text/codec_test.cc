// The text codecs of platform/: UTF-8, Shift-JIS bytes, the per-character
// table of Shift-JIS to UTF-8 against iconv itself, and the locale's set.
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>

#include "text/charset.h"
#include "text/convert.h"
#include "text/sjis.h"
#include "text/utf8.h"
#include "tests/support/fixtures.h"

namespace {

TEST(Utf8, DecodesWholeWellFormedCharactersOnly) {
    struct Case {
        std::string bytes;
        size_t len;  // 0: not a character
        uint32_t cp;
    } cases[] = {
        {"A", 1, 0x41},
        {"\xC2\xA9", 2, 0xA9},
        {"か", 3, 0x304B},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC0\x80", 0, 0},          // overlong NUL
        {"\xE0\x80\x80", 0, 0},      // overlong
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xE3\x81", 0, 0},          // cut short
        {"\xE3\x41\x8B", 0, 0},      // not a continuation byte
        {"\x80", 0, 0},              // a continuation byte alone
        {"\xFF", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        uint32_t cp = 0;
        EXPECT_EQ(utf8_decode(c.bytes.data(), c.bytes.size(), &cp), c.len);
        if (c.len > 0) {
            EXPECT_EQ(cp, c.cp);
            char out[UTF8_MAX_LENGTH];
            ASSERT_EQ(utf8_encode(cp, out), c.len);
            EXPECT_EQ(std::string(out, c.len), c.bytes);
        }
    }
    char out[UTF8_MAX_LENGTH];
    EXPECT_EQ(utf8_encode(0xD800, out), 0u);
    EXPECT_EQ(utf8_encode(0x110000, out), 0u);
    // The sequence length of every lead byte agrees with the decoder: a byte
    // starts a sequence exactly when some continuation makes it a character.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const size_t n = utf8_sequence_length(static_cast<uint8_t>(b));
        bool starts_one = false;
        for (int second = 0x80; second <= 0xBF && !starts_one; ++second) {
            const std::string s{static_cast<char>(b), static_cast<char>(second), '\x80', '\x80'};
            uint32_t cp;
            starts_one = utf8_decode(s.data(), b < 0x80 ? 1 : n == 0 ? 4 : n, &cp) != 0;
        }
        EXPECT_EQ(n != 0, starts_one);
    }
}

TEST(Sjis, CharacterLengthStaysInsideItsBytes) {
    EXPECT_EQ(sjis_char_length("\x82\xA9", 2), 2u);
    EXPECT_EQ(sjis_char_length("\x82\xA9", 1), 1u);  // a lead byte at the end
    EXPECT_EQ(sjis_char_length("\x82\x20", 2), 1u);  // no trail byte after it
    EXPECT_EQ(sjis_char_length("\xB6\xB6", 2), 1u);  // half-width katakana
    EXPECT_EQ(sjis_char_length("A", 1), 1u);
}

// The table built from iconv gives what iconv gives, character by character
// and for text with bytes that do not convert.
TEST(Sjis, TableAgreesWithIconv) {
    for (int a = 0; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        std::string utf8;
        const bool whole = sjis_to_utf8(one, &utf8);
        const SjisChar& c = sjis_char(0, static_cast<uint8_t>(a));
        ASSERT_EQ(c.converts, whole) << a;
        if (whole) {
            EXPECT_EQ(std::string(c.utf8, c.len), utf8) << a;
        }
    }
    int converting = 0;
    for (int a = 0x81; a <= 0xFC; ++a) {
        if (!is_sjis_lead(static_cast<uint8_t>(a))) continue;
        for (int b = 0x40; b <= 0xFC; ++b) {
            if (!is_sjis_trail(static_cast<uint8_t>(b))) continue;
            const std::string pair{static_cast<char>(a), static_cast<char>(b)};
            std::string utf8, back, table;
            const bool whole = sjis_to_utf8(pair, &utf8);
            ASSERT_EQ(append_sjis_as_utf8(pair.data(), pair.size(), &table), whole) << a << " " << b;
            ASSERT_EQ(table, utf8) << a << " " << b;
            const SjisChar& c = sjis_char(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
            ASSERT_EQ(c.converts, whole) << a << " " << b;
            if (!whole) continue;
            ++converting;
            EXPECT_EQ(c.round_trips, utf8_to_sjis(std::string(c.utf8, c.len), &back) && back == pair) << a << " " << b;
        }
    }
    EXPECT_GT(converting, 7000);
    // Random texts, rich in lead bytes and in bytes no character uses.
    std::mt19937 rng(7);
    const uint8_t pool[] = {0x81, 0x82, 0x85, 0x88, 0x9F, 0xE0, 0xEA, 0xFC, 0xFD, 0x40, 0x7F, 0x80, 0xA0, 0xA9, 0xDF, 0x00, 0x41};
    for (int t = 0; t < 2000; ++t) {
        std::string s;
        for (int i = 0, n = static_cast<int>(rng() % 12); i < n; ++i) s += static_cast<char>(pool[rng() % sizeof pool]);
        std::string expected, got;
        const bool whole = sjis_to_utf8(s, &expected);
        EXPECT_EQ(append_sjis_as_utf8(s.data(), s.size(), &got), whole);
        EXPECT_EQ(got, expected);
    }
}

// Text typed or given in the terminal's set, into Shift-JIS: a character the
// set lacks is dropped whole (a reading) or shows as one '?' (a message).
TEST(Charset, UnconvertibleCharactersAreDroppedOrShownWhole) {
    struct Case {
        TermCharset cs;
        std::string in;
        std::string dropped;  // Shift-JIS bytes
        std::string shown;
    } cases[] = {
        {CHARSET_UTF8, "a\u20acb\U0001F600c", "abc", "a?b?c"},
        {CHARSET_UTF8, "\u3042\u20ac", "\x82\xa0", "\x82\xa0?"},
        {CHARSET_UTF8, "x\xffy\xe3", "xy", "x?y?"},          // not UTF-8; a character cut at the end
        {CHARSET_UTF8, "\xe3\x81" "A\x80", "A", "?A?"},       // a lead cut short keeps the next letter
        {CHARSET_EUCJP, "\x8f\xb0\xa1z", "z", "?z"},         // JIS X 0212: its tail is not read as 亜
        {CHARSET_EUCJP, "\xa4\xa2\xa9\xa1", "\x82\xa0", "\x82\xa0?"},
        {CHARSET_SJIS, "\x82\xa0k", "\x82\xa0k", "\x82\xa0k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        char out[32];
        EXPECT_EQ(std::string(out, charset_to_sjis(c.cs, c.in.data(), c.in.size(), out, sizeof out)), c.dropped);
        EXPECT_EQ(std::string(out, charset_to_sjis(c.cs, c.in.data(), c.in.size(), out, sizeof out, '?')), c.shown);
    }
    // The substitute counts against the room like any character.
    char small[3];
    EXPECT_EQ(charset_to_sjis(CHARSET_UTF8, "\u20ac\u20ac\u20ac", 9, small, sizeof small, '?'), 2u);
    EXPECT_STREQ(small, "??");
}

TEST(Charset, OneAnswerForTheLocale) {
    const std::string saved = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(locale_charset(), CHARSET_UTF8);
    EXPECT_STREQ(locale_iconv_name(), "UTF-8");
    if (setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ(locale_charset(), CHARSET_UTF8);
        EXPECT_STREQ(locale_iconv_name(), "UTF-8");
    }
    setlocale(LC_CTYPE, saved.c_str());
    // Every name of a Japanese set, in any case, maps to its set.
    for (const char* name : {"SHIFT_JIS", "Shift-JIS", "sjis", "CP932", "WINDOWS-31J", "MS932"}) {
        EXPECT_EQ(charset_from_codeset(name), CHARSET_SJIS) << name;
    }
    for (const char* name : {"EUC-JP", "eucJP", "EUC-JP-MS"}) EXPECT_EQ(charset_from_codeset(name), CHARSET_EUCJP) << name;
    for (const char* name : {"UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"}) EXPECT_EQ(charset_from_codeset(name), CHARSET_UTF8) << name;
}

}  // namespace
