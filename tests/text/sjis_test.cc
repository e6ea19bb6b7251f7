// Shift-JIS bytes, and the per-character table of Shift-JIS to UTF-8
// against iconv itself.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
    // Every byte alone and every byte after a lead byte, trail or not, as
    // iconv converts the bytes from a fresh state (into at most six bytes),
    // and whether its form converts back to them.
    const iconv_t to_utf8 = iconv_open("UTF-8", "CP932"), to_sjis = iconv_open("CP932", "UTF-8");
    ASSERT_NE(to_utf8, NO_ICONV);
    ASSERT_NE(to_sjis, NO_ICONV);
    for (int a = 0; a < 256; ++a) {
        if (a != 0 && !is_sjis_lead(static_cast<uint8_t>(a))) continue;
        for (int b = 0; b < 256; ++b) {
            const char bytes[2] = {static_cast<char>(a == 0 ? b : a), static_cast<char>(b)};
            const size_t n = a == 0 ? 1 : 2;
            char utf8[6], back[4];
            size_t len = sizeof utf8, back_len = sizeof back;
            const bool converts = convert_piece(to_utf8, bytes, n, utf8, &len);
            const SjisChar& c = sjis_char(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
            ASSERT_EQ(c.converts, converts) << a << " " << b;
            if (!converts) continue;
            ASSERT_EQ(std::string(c.utf8, c.len), std::string(utf8, len)) << a << " " << b;
            const bool round_trips = convert_piece(to_sjis, utf8, len, back, &back_len) && back_len == n && memcmp(back, bytes, n) == 0;
            ASSERT_EQ(c.round_trips, round_trips) << a << " " << b;
        }
    }
    iconv_close(to_utf8);
    iconv_close(to_sjis);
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

// The Shift-JIS form of every code point below U+10000 is the one iconv
// gives, read as bytes and as bits; past it there is none.
TEST(Sjis, FormTableAgreesWithIconv) {
    int with_form = 0;
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
        char utf8[UTF8_MAX_LENGTH];
        const size_t n = utf8_encode(cp, utf8);
        std::string expected;
        const bool whole = n != 0 && utf8_to_sjis(std::string(utf8, n), &expected);
        const SjisForm f = sjis_form(cp);
        const uint32_t bits = sjis_form_bits(cp);
        ASSERT_EQ(f.len != 0, whole) << std::hex << cp;
        ASSERT_EQ((bits & SJIS_FORM_LENGTH) == 0, !whole) << std::hex << cp;
        if (!whole) continue;
        ++with_form;
        ASSERT_EQ(std::string(f.bytes, f.len), expected) << std::hex << cp;
        const uint32_t want = expected.size() == 1 ? SJIS_FORM_ONE | static_cast<uint8_t>(expected[0])
                                                   : SJIS_FORM_TWO | static_cast<uint8_t>(expected[0]) << 8 | static_cast<uint8_t>(expected[1]);
        ASSERT_EQ(bits, want) << std::hex << cp;
    }
    EXPECT_GT(with_form, 7000);
    for (const uint32_t cp : {0x10000u, 0x20000u, 0x2A6D6u, 0x10FFFFu}) EXPECT_EQ(sjis_form(cp).len, 0u) << std::hex << cp;
    EXPECT_EQ(sjis_form_bits(0x1F600) & SJIS_FORM_LENGTH, 0u);
}

// Threads that ask for the same forms at once, each in its own order, get
// what one thread asking alone gets.
TEST(Sjis, FormsAskedByThreadsAtOnceAreTheSame) {
    std::vector<uint32_t> got[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &got] {
            std::vector<uint32_t>& mine = got[t];
            mine.assign(0x10000, 0);
            for (uint32_t k = 0; k < 0x10000; ++k) {
                const uint32_t cp = t % 2 == 0 ? k : 0xFFFF - k;
                mine[cp] = sjis_form_bits(cp);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
        const SjisForm f = sjis_form(cp);
        const uint32_t want = f.len == 0 ? 0
                              : f.len == 1 ? SJIS_FORM_ONE | static_cast<uint8_t>(f.bytes[0])
                                           : SJIS_FORM_TWO | static_cast<uint8_t>(f.bytes[0]) << 8 | static_cast<uint8_t>(f.bytes[1]);
        for (int t = 0; t < 4; ++t) ASSERT_EQ(got[t][cp], want) << t << " " << std::hex << cp;
    }
}

// Code page 932 gives some characters two or three codes; iconv's encoder
// picks one, and only that one converts back to itself.
TEST(Sjis, DuplicateCodesTakeTheOneIconvGives) {
    struct Row {
        uint32_t cp;
        uint16_t codes[3];  // every code that decodes to it (0: none)
        uint16_t encoded;   // the one iconv gives back
    };
    constexpr Row ROWS[] = {
        {0x2252, {0x81E0, 0x8790, 0}, 0x81E0},       // ≒: JIS X 0208 and NEC row 13
        {0x2235, {0x81E6, 0x879A, 0xFA5B}, 0x81E6},  // ∵: also an IBM extension
        {0x2160, {0x8754, 0xFA4A, 0}, 0x8754},       // Ⅰ: NEC row 13 and IBM
        {0x2170, {0xEEEF, 0xFA40, 0}, 0xFA40},       // ⅰ: NEC-selected and IBM
        {0x5042, {0xED5E, 0xFA7A, 0}, 0xFA7A},       // 偂: NEC-selected and IBM
        {0xFFE2, {0x81CA, 0xEEF9, 0xFA54}, 0x81CA},  // ￢
    };
    for (const Row& r : ROWS) {
        const SjisForm f = sjis_form(r.cp);
        ASSERT_EQ(f.len, 2u) << std::hex << r.cp;
        EXPECT_EQ(static_cast<uint8_t>(f.bytes[0]) << 8 | static_cast<uint8_t>(f.bytes[1]), r.encoded) << std::hex << r.cp;
        for (const uint16_t code : r.codes) {
            if (code == 0) continue;
            const SjisChar& c = sjis_char(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF));
            uint32_t decoded = 0;
            ASSERT_TRUE(c.converts) << std::hex << code;
            ASSERT_EQ(utf8_decode(c.utf8, c.len, &decoded), c.len);
            EXPECT_EQ(decoded, r.cp) << std::hex << code;
            EXPECT_EQ(c.round_trips, code == r.encoded) << std::hex << code;
        }
    }
}

// Text through the table: what iconv converts it to, and false where iconv
// fails (a byte that starts no character, a character with no form, a
// character cut off, no room left).
TEST(Sjis, TextThroughTheFormTable) {
    struct Row {
        const char* utf8;
        size_t cap;
        bool whole;
        const char* sjis;  // what is written
    };
    const Row ROWS[] = {
        {"かな漢字", 16, true, "\x82\xA9\x82\xC8\x8A\xBF\x8E\x9A"},
        {"Aｶ\\~", 16, true, "A\xB6\\~"},
        {"〜～", 16, true, "\x81\x60\x81\x60"},  // the lenient encoder: both give 8160
        {"a\xC3\xA9z", 16, false, "a"},           // é has no form
        {"a\xE3\x81", 16, false, "a"},             // a character cut off
        {"a\x80z", 16, false, "a"},                // a lone continuation byte
        {"\xED\xA0\x80", 16, false, ""},           // a surrogate
        {"漢字", 3, false, "\x8A\xBF"},            // the second does not fit
        {"", 4, true, ""},
    };
    for (const Row& r : ROWS) {
        char out[16];
        size_t len = 99;
        EXPECT_EQ(utf8_to_sjis_into(r.utf8, strlen(r.utf8), out, r.cap, &len), r.whole) << r.utf8;
        EXPECT_EQ(std::string(out, len), r.sjis) << r.utf8;
        std::string through_iconv;
        if (r.cap == sizeof out) {
            EXPECT_EQ(utf8_to_sjis(r.utf8, &through_iconv), r.whole) << r.utf8;
        }
    }
}

// EUC-JP through the tables gives what iconv gives: every byte, every pair
// after a byte 80..FF, every triple after 8F, and random texts rich in lead
// bytes, cut-off characters and bytes no character uses.
TEST(EucJp, TableAgreesWithIconv) {
    const auto same = [](const std::string& in) {
        std::string expected, got;
        const bool whole = convert_text("UTF-8", "EUC-JP", in, &expected, "?");
        const bool table = euc_jp_to_utf8(in, &got, "?");
        return whole == table && expected == got;
    };
    for (int a = 0; a < 256; ++a) {
        ASSERT_TRUE(same(std::string(1, static_cast<char>(a)))) << a;
        if (a < 0x80) continue;
        for (int b = 0; b < 256; ++b) {
            ASSERT_TRUE(same(std::string{static_cast<char>(a), static_cast<char>(b)})) << a << " " << b;
        }
    }
    for (int b = 0x80; b < 256; ++b) {
        for (int c = 0; c < 256; ++c) {
            ASSERT_TRUE(same(std::string{'\x8F', static_cast<char>(b), static_cast<char>(c)})) << b << " " << c;
        }
    }
    std::mt19937 rng(11);
    const uint8_t pool[] = {0x8E, 0x8F, 0xA1, 0xA4, 0xA2, 0xB0, 0xF4, 0xFE, 0xFF, 0xA0, 0x80, 0x41, 0x0A, 0xDF, 0xC6};
    for (int t = 0; t < 5000; ++t) {
        std::string s;
        for (int i = 0, n = static_cast<int>(rng() % 14); i < n; ++i) s += static_cast<char>(pool[rng() % sizeof pool]);
        ASSERT_TRUE(same(s)) << t;
    }
    std::string kana;
    ASSERT_TRUE(euc_jp_to_utf8("\xA4\xAB\xA4\xCA \x8E\xB6 \x8F\xB0\xA1", &kana, "?"));
    EXPECT_EQ(kana, "かな ｶ 丂");
}

}  // namespace
