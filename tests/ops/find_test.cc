// Finding words: the search text stands for every Shift-JIS code of each of
// its characters, and matches a display text only from one of its
// characters on; a large dictionary is searched on several threads and
// printed in order, as one walk converting every word would print it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dic/dic.h"
#include "dic/walk.h"
#include "kana/kana.h"
#include "listing/plain.h"
#include "ops/dic_tools.h"
#include "tests/support/fixtures.h"
#include "text/convert.h"
#include "text/sjis.h"
#include "text/utf8.h"

namespace {

bool listed(const uint16_t* codes, size_t n, uint16_t code) {
    for (size_t i = 0; i < n; ++i) {
        if (codes[i] == code) return true;
    }
    return false;
}

// Every code that converts is among the codes of its character, and every
// code given converts to that character: over the single bytes and every
// two-byte code.
TEST(FindCodes, EveryCodeIsAmongTheCodesOfItsCharacter) {
    size_t checked = 0, repeated = 0;
    for (int lead = 0; lead < 0x100; ++lead) {
        const bool single = lead == 0;
        if (!single && !is_sjis_lead(static_cast<uint8_t>(lead))) continue;
        for (int b = 0; b < 0x100; ++b) {
            if (single ? is_sjis_lead(static_cast<uint8_t>(b)) : !is_sjis_trail(static_cast<uint8_t>(b))) continue;
            const SjisChar& c = sjis_char(static_cast<uint8_t>(lead), static_cast<uint8_t>(b));
            if (!c.converts || c.len == 0) continue;
            const auto code = static_cast<uint16_t>(lead << 8 | b);
            SCOPED_TRACE(code);
            uint32_t cp = 0;
            ASSERT_EQ(utf8_decode(c.utf8, c.len, &cp), c.len);  // one character
            uint16_t codes[8];
            const size_t n = sjis_codes_of(c.utf8, c.len, codes, 8);
            EXPECT_TRUE(listed(codes, n, code));
            for (size_t i = 0; i < n; ++i) {
                const SjisChar& o = sjis_char(codes[i] > 0xFF ? static_cast<uint8_t>(codes[i] >> 8) : 0,
                                              static_cast<uint8_t>(codes[i] & 0xFF));
                EXPECT_TRUE(o.converts && o.len == c.len && memcmp(o.utf8, c.utf8, c.len) == 0) << codes[i];
            }
            EXPECT_LE(n, 4u);
            ++checked;
            repeated += n > 1;
        }
    }
    EXPECT_GT(checked, 7000u);
    EXPECT_GT(repeated, 300u);  // NEC's row 13 and the IBM extensions
}

TEST(FindCodes, RepeatedCodesOfCodePage932) {
    const struct {
        const char* ch;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"￢", {0x81CA, 0xEEF9, 0xFA54}},
        {"¬", {}},  // U+00AC: code page 932 has the full-width sign only
        {"Ⅰ", {0x8754, 0xFA4A}},
        {"∵", {0x81E6, 0x879A, 0xFA5B}},
        {"纊", {0xED40, 0xFA5C}},
        {"桜", {0x8DF7}},
        {"A", {0x41}},
        {"ｱ", {0xB1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ch);
        uint16_t codes[8];
        const size_t n = sjis_codes_of(c.ch, strlen(c.ch), codes, 8);
        EXPECT_EQ(std::vector<uint16_t>(codes, codes + n), c.codes);
    }
    uint16_t none[4];
    EXPECT_EQ(sjis_codes_of("😀", strlen("😀"), none, 4), 0u);  // no code at all
}

// The found words' readings and numbers, from find's lines.
std::vector<std::string> found(const std::string& dic, const std::string& text) {
    std::string out;
    Fault fault;
    EXPECT_TRUE(find_words(dic.c_str(), text, &out, &fault)) << fault.reason;
    std::vector<std::string> hits;
    for (size_t pos = 0; pos < out.size();) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end - pos);
        hits.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)));
        pos = end + 1;
    }
    return hits;
}

TEST(FindWords, MatchesWholeCharactersOfEveryCode) {
    // こ is 82 B1, whose trail byte alone is ｱ; ア is 83 41, whose trail is A;
    // ぁあ is 82 9F 82 A0, whose middle bytes 9F 82 are a kanji of their own.
    const std::string across = utf8(bytes_of({0x9F, 0x82}));
    ASSERT_FALSE(across.empty());
    // 85 82 is no character: its second byte read afresh with the next
    // unit's would make こ.
    ASSERT_FALSE(sjis_char(0x85, 0x82).converts);
    const std::string dic = build_dictionary_file(
        "さくら\t桜\t00\t20\n"
        "ろーま\t\\[8754]\t00\n"
        "ろーま\t\\[FA4A]\t00\n"
        "ひてい\t\\[81CA]\t00\n"
        "ひてい\t\\[EEF9]\t00\n"
        "ひてい\t\\[FA54]\t00\n"
        "きょう\t\\[ED40]\t00\n"
        "きょう\t\\[FA5C]\t00\n"
        "あ\tア\t00\n"
        "こ\tこ\t00\n"
        "こ\t\\[80B1]\t00\n"
        "ぁあ\tぁあ\t00\n"
        "かな\t@kata\t00\n"
        "かな\t@half\t00\n"
        "が\t@half\t00\n"
        "へん\t\\[8582]\\[80B1]\t00\n");
    const struct {
        const char* text;
        std::vector<std::string> hits;
    } cases[] = {
        {"桜", {"さくら\t1"}},
        {"さく", {"さくら\t1"}},  // the reading's listing form
        {"Ⅰ", {"ろーま\t1", "ろーま\t2"}},
        {"￢", {"ひてい\t1", "ひてい\t2", "ひてい\t3"}},
        {"纊", {"きょう\t1", "きょう\t2"}},
        {"A", {}},
        {"ｱ", {"こ\t2", "へん\t1"}},  // not こ's trail byte; the unit after a code that is none
        {"こ", {"こ\t1", "こ\t2"}},  // the reading こ; not across the code that is none
        {across.c_str(), {}},
        {"ぁあ", {"ぁあ\t1"}},
        {"カナ", {"かな\t1"}},
        {"ﾅ", {"かな\t2"}},
        {"ﾞ", {"が\t1"}},
        {"ｶﾞ", {"が\t1"}},
        {"😀", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(found(dic, c.text), c.hits);
    }
}

// The lines as a walk that converts every word's display text to UTF-8
// and searches it prints them.
std::string find_by_converting_words(const std::vector<DicWord>& words, const std::string& text) {
    std::string out;
    int number = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const DicWord& w = words[i];
        number = i > 0 && words[i - 1].reading == w.reading ? number + 1 : 1;
        std::vector<uint8_t> reading = w.reading;
        reading.push_back(0);
        char word_text[WORD_TEXT_SIZE] = {};
        memcpy(word_text, w.units.data(), w.units.size());
        char display[DISPLAY_TEXT_SIZE];
        word_display_text(display, word_text, reading.data());
        std::string shown;
        append_sjis_as_utf8(display, strlen(display), &shown);
        const std::string r = listing_reading(reading.data());
        if (r.find(text) == std::string::npos && shown.find(text) == std::string::npos) continue;
        out += r + "\t" + std::to_string(number) + "\t" + shown + "\n";
    }
    return out;
}

std::string find_by_converting(const std::string& dic, const std::string& text) {
    std::vector<DicWord> words;
    Fault fault;
    EXPECT_TRUE(dictionary_words(dic.c_str(), &words, &fault)) << fault.reason;
    return find_by_converting_words(words, text);
}

// find's lines without their codes.
std::string without_codes(const std::string& lines) {
    std::string out;
    for (size_t pos = 0; pos < lines.size();) {
        const size_t end = lines.find('\n', pos);
        const std::string line = lines.substr(pos, end - pos);
        out += line.substr(0, line.rfind('\t')) + "\n";
        pos = end + 1;
    }
    return out;
}

TEST(FindWords, ALargeDictionaryPrintsWhatOneConvertingWalkPrints) {
    const std::string dic = build_dictionary_file(large_listing() + "さくら\t桜\t00\t20\nんん\t\\[81CA]\t00\n");
    for (const char* text : {"漢", "カキ", "あい", "お", "ア", "桜", "￢", "", "字仮", "しす"}) {
        SCOPED_TRACE(text);
        std::string out;
        Fault fault;
        ASSERT_TRUE(find_words(dic.c_str(), text, &out, &fault)) << fault.reason;
        EXPECT_EQ(without_codes(out), find_by_converting(dic, text));
    }
}

// The searched character's two bytes once in a block or twice, at places
// that differ from block to block (at either side of each 16 bytes a block
// is compared in): every word that holds it is found, as the converting
// walk finds it.
TEST(FindWords, FindsTheCharacterAtEveryPlaceOfItsBlock) {
    static const char* const kana[] = {"か", "き", "く", "け", "こ", "さ", "し", "す"};
    std::string listing;
    for (int i = 0; i < 8 * 8 * 8 * 8; ++i) {
        const std::string reading = std::string(kana[i / 512]) + kana[(i / 64) % 8] + kana[(i / 8) % 8] + kana[i % 8];
        std::string word;
        for (int k = 0; k < i % 7; ++k) word += i % 2 ? "仮" : "ｶ";
        listing += reading + "\t" + word + (i % 53 == 0 ? "桜" : "名") + "\t00\t" + (i % 5 == 0 ? "20 21" : "20") + "\n";
    }
    const std::string dic = build_dictionary_file(listing);
    for (const char* text : {"桜", "仮桜", "ｶ桜", "名"}) {
        SCOPED_TRACE(text);
        std::string out;
        Fault fault;
        ASSERT_TRUE(find_words(dic.c_str(), text, &out, &fault)) << fault.reason;
        const std::string want = find_by_converting(dic, text);
        EXPECT_EQ(without_codes(out), want);
        EXPECT_FALSE(want.empty());
    }
}

// find converts the display texts of a few words found with sjis_to_utf8,
// those of many through sjis_char's table: both give the same text for
// every character of a display text, alone, before another and cut short,
// and for every byte that is no character (0x00 ends a display text, so it
// is in none).
TEST(FindWords, BothConversionsOfADisplayTextAgree) {
    const auto agree = [](const std::string& sjis) {
        std::string one, table;
        const bool one_whole = sjis_to_utf8(sjis, &one);
        const bool table_whole = append_sjis_as_utf8(sjis.data(), sjis.size(), &table);
        return one == table && one_whole == table_whole;
    };
    int checked = 0;
    for (int a = 1; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        ASSERT_TRUE(agree(one)) << std::hex << a;
        ASSERT_TRUE(agree("a" + one)) << std::hex << a;
        for (int b = 1; b < 256; ++b) {
            const std::string two = one + static_cast<char>(b);
            ASSERT_TRUE(agree(two)) << std::hex << a << " " << b;
            ASSERT_TRUE(agree(two + "\x82\xa0")) << std::hex << a << " " << b;
            ASSERT_TRUE(agree("\x8d\xf7" + two + "a")) << std::hex << a << " " << b;
            checked += 3;
        }
    }
    EXPECT_EQ(checked, 3 * 255 * 255);
}

// A damaged block among those a search passes over unread: the lines
// before it and its fault, as the converting walk finds them.
TEST(FindWords, StopsAtTheFirstDamagedBlockAsTheConvertingWalkDoes) {
    std::vector<uint8_t> bytes = dictionary_bytes(large_listing() + "んん\t桜\t00\t20\n");
    ASSERT_GT(bytes.size(), static_cast<size_t>(DIC_HEADER_SIZE + 201 * DIC_BLOCK_SIZE));
    uint8_t* block = bytes.data() + DIC_HEADER_SIZE + 200 * DIC_BLOCK_SIZE;
    block[0] = 0x3F;  // the first record runs past its block
    block[1] = 0xFF;
    const std::string dic = write_temp_file(bytes);
    std::vector<DicWord> words;
    Fault walk_fault;
    ASSERT_FALSE(dictionary_words(dic.c_str(), &words, &walk_fault));
    for (const char* text : {"桜", "漢", "カキ", "😀"}) {
        SCOPED_TRACE(text);
        std::string out;
        Fault fault;
        EXPECT_FALSE(find_words(dic.c_str(), text, &out, &fault));
        EXPECT_EQ(fault.reason, walk_fault.reason);
        EXPECT_EQ(fault.kind, walk_fault.kind);
        EXPECT_EQ(without_codes(out), find_by_converting_words(words, text));
    }
}

}  // namespace
