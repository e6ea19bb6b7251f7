// Romaji and katakana read as hiragana: Hepburn and kunrei spellings, the
// rules around the table, and all-or-nothing refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kana/kana.h"
#include "kana/romaji.h"
#include "tests/support/fixtures.h"

namespace {

// The hiragana (UTF-8) of the romaji, or "(none)" when it is refused.
std::string read_romaji(const std::string& romaji, size_t cap = 512) {
    char out[512];
    size_t len = 0;
    if (!romaji_to_hiragana(romaji.data(), romaji.size(), out, cap, &len)) return "(none)";
    return utf8(std::string(out, len));
}

TEST(Romaji, SpellingsAndRules) {
    struct Case {
        const char* romaji;
        const char* kana;
    } cases[] = {
        // Hepburn and kunrei for the same kana.
        {"shi", "し"}, {"si", "し"}, {"chi", "ち"}, {"ti", "ち"}, {"tsu", "つ"}, {"tu", "つ"},
        {"fu", "ふ"}, {"hu", "ふ"}, {"ji", "じ"}, {"zi", "じ"}, {"sha", "しゃ"}, {"sya", "しゃ"},
        {"cho", "ちょ"}, {"tyo", "ちょ"}, {"ja", "じゃ"}, {"zya", "じゃ"}, {"jya", "じゃ"},
        {"sakura", "さくら"}, {"kyouto", "きょうと"}, {"ryokan", "りょかん"}, {"wo", "を"},
        {"di", "ぢ"}, {"du", "づ"}, {"vu", "ヴ"}, {"fa", "ふぁ"},
        // Upper case reads as lower.
        {"SAKURA", "さくら"}, {"Tokyo", "ときょ"},
        // The long vowel mark, doubled consonants.
        {"ra-men", "らーめん"}, {"kitte", "きって"}, {"zasshi", "ざっし"}, {"matcha", "まっちゃ"},
        {"happa", "はっぱ"},
        // The syllabic n.
        {"hon", "ほん"}, {"kanji", "かんじ"}, {"shinbun", "しんぶん"}, {"kin'en", "きんえん"},
        {"kinen", "きねん"}, {"hannya", "はんにゃ"}, {"onna", "おんな"}, {"minna", "みんな"},
        {"konnichiha", "こんにちは"}, {"konnnichiha", "こんにちは"}, {"nn", "ん"}, {"n'", "ん"},
        {"kan'i", "かんい"}, {"sannin", "さんにん"},
        // Small kana after x and l.
        {"xa", "ぁ"}, {"li", "ぃ"}, {"xtu", "っ"}, {"ltsu", "っ"}, {"xya", "ゃ"}, {"lyo", "ょ"},
        {"xwa", "ゎ"},
        // Not romaji: refused as a whole.
        {"q", "(none)"}, {"x", "(none)"}, {"l", "(none)"}, {"c", "(none)"}, {"kq", "(none)"},
        {"sakurax", "(none)"}, {"kk", "(none)"}, {"ka1", "(none)"}, {"'a", "(none)"},
        {"tch", "(none)"}, {"", "(none)"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_romaji(c.romaji), c.kana) << c.romaji;
}

TEST(Romaji, EveryKanaOfTheResultHasAReadingCode) {
    // What F6 and --romaji give is looked up: no character of it may drop.
    for (const char* romaji : {"vu", "va", "xwa", "ra-men", "dhi", "thi", "ye", "wi", "she", "je", "che"}) {
        char out[64];
        size_t len = 0;
        ASSERT_TRUE(romaji_to_hiragana(romaji, strlen(romaji), out, sizeof out, &len)) << romaji;
        const std::string text(out, len);
        KanaCode codes[MAX_READING_CODES + 1];
        kana_from_input(codes, text.c_str());
        EXPECT_EQ(strlen(reinterpret_cast<char*>(codes)), len / 2) << romaji;
    }
}

TEST(Romaji, ResultLongerThanTheRoomIsRefused) {
    EXPECT_EQ(read_romaji("sakura", 6), "さくら");
    EXPECT_EQ(read_romaji("sakura", 5), "(none)");
    EXPECT_EQ(read_romaji(std::string(ROMAJI_MAX + 1, 'a')), "(none)");
    EXPECT_EQ(read_romaji(std::string(ROMAJI_MAX, 'a')), [] {
        std::string s;
        for (size_t i = 0; i < ROMAJI_MAX; ++i) s += "あ";
        return s;
    }());
}

TEST(Romaji, KatakanaIntoHiragana) {
    struct Case {
        const char* katakana;
        const char* hiragana;  // "" for none
    } cases[] = {{"ア", "あ"}, {"ァ", "ぁ"}, {"ン", "ん"}, {"ヲ", "を"}, {"ヮ", "ゎ"}, {"ヰ", "ゐ"},
                 {"ヴ", "ヴ"}, {"ー", "ー"}, {"ヵ", ""}, {"ヶ", ""}, {"あ", ""}, {"亜", ""}};
    for (const Case& c : cases) {
        const std::string k = sjis(c.katakana);
        const uint16_t h = hiragana_of_katakana(static_cast<uint16_t>(static_cast<uint8_t>(k[0]) << 8 | static_cast<uint8_t>(k[1])));
        if (c.hiragana[0] == 0) {
            EXPECT_EQ(h, 0) << c.katakana;
        } else {
            EXPECT_EQ(utf8(std::string{static_cast<char>(h >> 8), static_cast<char>(h & 0xFF)}), c.hiragana) << c.katakana;
        }
    }
}

}  // namespace
