// Reading codes: the tables' rules over every entry, the input conversion,
// the display texts, and round trips over the whole code range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kana/kana.h"
#include "tests/support/fixtures.h"

namespace {

bool has_character(int code) { return (code >= 0x02 && code <= 0x56) || (code >= 0xA1 && code <= 0xFE); }

std::string convert(const std::string& typed_sjis) {
    KanaCode out[MAX_READING_CODES + 1];
    memset(out, 0xEE, sizeof out);
    kana_from_input(out, typed_sjis.c_str());
    return std::string(reinterpret_cast<char*>(out));
}

std::string sjis_pair(uint16_t entry) {
    return std::string{static_cast<char>(entry >> 8), static_cast<char>(entry & 0xFF)};
}

// The full-width form of a printable ASCII character: U+FF01 + (c - 0x21),
// except the four that Shift-JIS writes with other marks.
std::string fullwidth_of_ascii(int c) {
    switch (c) {
        case '"': return "”";
        case '\'': return "’";
        case '\\': return "￥";
        case '`': return "‘";
        default: break;
    }
    const int cp = 0xFF01 + (c - 0x21);
    return std::string{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (cp & 0x3F))};
}

// Full-width katakana of a half-width one, from Unicode's compatibility
// forms (U+FF66..U+FF9D), with ﾞ and ﾟ composed as JIS orders the kana: the
// voiced form right after the plain one, the semi-voiced after that.
std::string fold_halfwidth(const std::string& half) {
    static const std::string halves = "ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ";
    static const std::string fulls = "ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";
    if (half.size() < 3) return "";
    const size_t at = halves.find(half.substr(0, 3));
    if (at == std::string::npos || at % 3 != 0) return "";
    std::string full = fulls.substr(at, 3);
    if (half.size() == 3) return full;
    if (full == "ウ" && half.substr(3) == "ﾞ") return "ヴ";
    const int step = half.substr(3) == "ﾞ" ? 1 : half.substr(3) == "ﾟ" ? 2 : 0;
    if (step == 0) return "";
    // Katakana U+30A1.. are in JIS order: the voiced forms follow their base.
    full[2] = static_cast<char>(full[2] + step);
    if ((static_cast<unsigned char>(full[2]) & 0xC0) != 0x80) {  // carried into the next byte
        full[2] = static_cast<char>(full[2] - 0x40);
        full[1] = static_cast<char>(full[1] + 1);
    }
    return full;
}

std::string codes(std::initializer_list<int> c) {
    std::string s;
    for (int v : c) s.push_back(static_cast<char>(v));
    return s;
}

TEST(KanaTables, RulesHoldOverEveryEntry) {
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        if (c >= 0x02 && c <= 0x54) {
            EXPECT_EQ(hiragana_table[c], 0x829F + (c - 0x02));
        }
        if (c >= 0x02 && c <= 0x40) {
            EXPECT_EQ(katakana_table[c], 0x8340 + (c - 0x02));
        }
        if (c >= 0x41 && c <= 0x55) {
            EXPECT_EQ(katakana_table[c], 0x8341 + (c - 0x02));  // no trail 0x7F
        }
        if (c < 0x02 || c > 0x54) {
            EXPECT_EQ(hiragana_table[c], katakana_table[c]);
        }
        if (c >= 0xA1 && c <= 0xFE) {
            EXPECT_EQ(halfwidth_table[c], c - 0x80);
            EXPECT_EQ(utf8(sjis_pair(hiragana_table[c])), fullwidth_of_ascii(c - 0x80));
        }
        if (!has_character(c)) {
            const uint16_t full = c == 0 || c == 0xFF ? 0x0000 : c == 0x01 ? 0x3031 : c == 0x89 ? 0x7272 : c == 0xA0 ? 0x7273 : 0x3030;
            const uint16_t half = c == 0x01 ? 0x3030 : full;
            EXPECT_EQ(hiragana_table[c], full);
            EXPECT_EQ(halfwidth_table[c], half);
        }
    }
    EXPECT_EQ(hiragana_table[0x55], 0x8394);  // ヴ in both full-width tables
    EXPECT_EQ(hiragana_table[0x56], 0x815B);  // ー
    for (int c : {0x4F, 0x51, 0x52}) EXPECT_EQ(halfwidth_table[c], 0x3030);
}

TEST(KanaTables, HalfwidthEntriesAreTheKatakanaOfTheirCode) {
    // Each half-width entry, with its mark, is the half-width form of the
    // code's katakana.
    for (int c = 0x02; c <= 0x56; ++c) {
        if (c == 0x4F || c == 0x51 || c == 0x52) continue;
        SCOPED_TRACE(c);
        const KanaCode reading[2] = {static_cast<KanaCode>(c), 0};
        char half[DISPLAY_TEXT_MAX + 1];
        char kata[DISPLAY_TEXT_MAX + 1];
        kana_to_halfwidth(half, reading);
        kana_to_katakana(kata, reading);
        // Both spell the same kana once the half-width form is folded.
        EXPECT_EQ(fold_halfwidth(utf8(half)), utf8(kata));
    }
}

struct InputCase {
    const char* typed;  // UTF-8, converted to Shift-JIS as the terminal layer would
    std::string expected;
};

TEST(KanaInput, ConvertsTypedReadings) {
    const InputCase cases[] = {
        {"かな", codes({0x0C, 0x2B})},
        {"ｶﾅ", codes({0x0C, 0x2B})},
        {"カナ", ""},  // full-width katakana has no code
        {"が", codes({0x0D})},
        {"ｶﾞ", codes({0x0D})},
        {"ぱ", codes({0x32})},
        {"ﾊﾟ", codes({0x32})},
        {"ヴ", codes({0x55})},
        {"ｳﾞ", codes({0x55})},
        {"ー", codes({0x56})},
        {"ｰ", codes({0x56})},
        {"A", codes({0xC1})},
        {"Ａ", codes({0xC1})},
        {"Ａb", codes({0xC1, 0xE2})},
        {"a b", codes({0xE1, 0xE2})},
        {"　", ""},
        {"漢", ""},
        {"ﾞ", ""},
        {"ｱﾞ", ""},  // a mark the kana cannot take drops both bytes
        {"ｶﾟ", ""},
        {"Aﾞ", ""},
        {"漢ﾞか", codes({0x0C})},
        {"ゎゐゑ", codes({0x4F, 0x51, 0x52})},
        {"~\\", codes({0xFE, 0xDC})},
        {"｡｢", ""},  // half-width punctuation 0xA1..0xA5 has no code
    };
    for (const InputCase& c : cases) EXPECT_EQ(convert(sjis(c.typed)), c.expected) << c.typed;
}

TEST(KanaInput, RawBytesAreBounded) {
    EXPECT_EQ(convert("\x82"), "");             // a lead byte at the end
    EXPECT_EQ(convert("\x82 A"), codes({0xC1}));  // a broken character: the lead alone is dropped
    EXPECT_EQ(convert("\xA0\x80\xFF\x01\x7F"), "");
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += sjis("あ");
    EXPECT_EQ(convert(forty), std::string(32, '\x03'));
    std::string marks(40, '\xDE');
    EXPECT_EQ(convert(marks + sjis("か")), codes({0x0C}));  // dropped characters do not count
}

struct RenderCase {
    const char* what;
    std::string word_text;
    std::string reading;
    const char* shown;  // UTF-8
    int width;
};

TEST(KanaDisplay, RendersWordTexts) {
    const std::string kana = codes({0x0C, 0x2B});
    const RenderCase cases[] = {
        {"single-byte units", "\x80" "A\x80" "B", kana, "AB", 2},
        {"double-byte units", sjis("漢字"), kana, "漢字", 4},
        {"hiragana form", "\x81\x01", kana, "かな", 4},
        {"katakana form", "\x81\x02", kana, "カナ", 4},
        {"half-width form", "\x81\x03", kana, "ｶﾅ", 2},
        {"half-width voiced", "\x81\x03", codes({0x0D}), "ｶﾞ", 2},
        {"filler in half-width", "\x81\x03", codes({0x4F, 0x51, 0x52}), "000", 3},
        {"empty text", "", kana, "", 0},
        {"form then more units", "\x81\x02" + sjis("漢"), kana, "カナ", 4},
        {"control as a unit", "\x80\x1b\x80\x07\x80" "A", kana, "??A", 3},
        {"lone lead byte as a unit", "\x80\x82\x80\xA0", kana, "??", 2},
        {"pair that is no character", std::string("\x81\x0a", 2) + "\x80Z", kana, "??Z", 3},
        {"unit cut by the NUL", "\x80" "A\x82", kana, "A", 1},
    };
    for (const RenderCase& c : cases) {
        char out[DISPLAY_TEXT_MAX + 1];
        const uint16_t w = word_display_text(out, c.word_text.c_str(),
                                             reinterpret_cast<const KanaCode*>(c.reading.c_str()));
        EXPECT_EQ(utf8(out), c.shown) << c.what;
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(w, strlen(out)) << c.what;
    }
}

TEST(KanaDisplay, StaysInsideTheDisplayField) {
    // 32 codes in hiragana are 64 bytes; longer readings and texts are cut at
    // a character boundary inside the 66-byte field.
    const std::string r32(32, '\x03');
    char out[DISPLAY_TEXT_MAX + 1 + 16];
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(kana_to_hiragana(out, reinterpret_cast<const KanaCode*>(r32.c_str())), 64);
    const std::string r40(40, '\x0D');
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(kana_to_hiragana(out, reinterpret_cast<const KanaCode*>(r40.c_str())), 64);
    EXPECT_EQ(out[64], 0);
    EXPECT_EQ(static_cast<uint8_t>(out[66]), 0x55);
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(kana_to_halfwidth(out, reinterpret_cast<const KanaCode*>(r40.c_str())), 64);  // ｶﾞ pairs stay whole
    std::string text;
    for (int i = 0; i < 80; ++i) text += "\x80" "A";
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(copy_word_text(out, text.c_str()), DISPLAY_TEXT_MAX);
    EXPECT_EQ(static_cast<uint8_t>(out[66]), 0x55);
}

TEST(KanaRoundTrip, EveryCodeComesBackFromItsRenderings) {
    for (int c = 1; c < 256; ++c) {
        if (!has_character(c)) continue;
        SCOPED_TRACE(c);
        const KanaCode reading[2] = {static_cast<KanaCode>(c), 0};
        char hira[DISPLAY_TEXT_MAX + 1];
        char half[DISPLAY_TEXT_MAX + 1];
        kana_to_hiragana(hira, reading);
        kana_to_halfwidth(half, reading);
        EXPECT_EQ(convert(hira), codes({c}));
        if (c == 0x4F || c == 0x51 || c == 0x52) {
            EXPECT_EQ(convert(half), codes({0xB0}));  // the filler shows as the digit 0
        } else {
            EXPECT_EQ(convert(half), codes({c}));
        }
    }
}

}  // namespace
