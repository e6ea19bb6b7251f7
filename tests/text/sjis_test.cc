// Shift-JIS bytes, and the per-character table of Shift-JIS to UTF-8
// against iconv itself.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/convert.h"
#include "text/sjis.h"
#include "text/utf8.h"
#include "tests/support/fixtures.h"

namespace {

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

}  // namespace
