// The locale's character set, and text between it and Shift-JIS.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "text/charset.h"
#include "text/convert.h"
#include "text/sjis.h"
#include "tests/support/fixtures.h"

namespace {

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
