// The romaji table and its reading (romaji.h says what it accepts).
#include "kana/romaji.h"

#include <cstring>

#include "kana/kana.h"

namespace {

// Entries can stand in any order: each spelling ends in its only vowel, so none is the beginning
// of another and at most one matches at a given place.
struct Syllable {
    const char* romaji;
    const char* kana;  // Shift-JIS (the build writes these literals in it)
};

// clang-format off
constexpr Syllable SYLLABLES[] = {
    {"a", "あ"}, {"i", "い"}, {"u", "う"}, {"e", "え"}, {"o", "お"},
    {"ka", "か"}, {"ki", "き"}, {"ku", "く"}, {"ke", "け"}, {"ko", "こ"},
    {"kya", "きゃ"}, {"kyu", "きゅ"}, {"kyo", "きょ"},
    {"ga", "が"}, {"gi", "ぎ"}, {"gu", "ぐ"}, {"ge", "げ"}, {"go", "ご"},
    {"gya", "ぎゃ"}, {"gyu", "ぎゅ"}, {"gyo", "ぎょ"},
    {"sa", "さ"}, {"si", "し"}, {"shi", "し"}, {"su", "す"}, {"se", "せ"}, {"so", "そ"},
    {"sya", "しゃ"}, {"sha", "しゃ"}, {"syu", "しゅ"}, {"shu", "しゅ"}, {"syo", "しょ"}, {"sho", "しょ"},
    {"she", "しぇ"},
    {"za", "ざ"}, {"zi", "じ"}, {"ji", "じ"}, {"zu", "ず"}, {"ze", "ぜ"}, {"zo", "ぞ"},
    {"zya", "じゃ"}, {"ja", "じゃ"}, {"jya", "じゃ"}, {"zyu", "じゅ"}, {"ju", "じゅ"}, {"jyu", "じゅ"},
    {"zyo", "じょ"}, {"jo", "じょ"}, {"jyo", "じょ"}, {"je", "じぇ"},
    {"ta", "た"}, {"ti", "ち"}, {"chi", "ち"}, {"tu", "つ"}, {"tsu", "つ"}, {"te", "て"}, {"to", "と"},
    {"tya", "ちゃ"}, {"cha", "ちゃ"}, {"tyu", "ちゅ"}, {"chu", "ちゅ"}, {"tyo", "ちょ"}, {"cho", "ちょ"},
    {"che", "ちぇ"}, {"thi", "てぃ"},
    {"da", "だ"}, {"di", "ぢ"}, {"du", "づ"}, {"de", "で"}, {"do", "ど"},
    {"dya", "ぢゃ"}, {"dyu", "ぢゅ"}, {"dyo", "ぢょ"}, {"dhi", "でぃ"},
    {"na", "な"}, {"ni", "に"}, {"nu", "ぬ"}, {"ne", "ね"}, {"no", "の"},
    {"nya", "にゃ"}, {"nyu", "にゅ"}, {"nyo", "にょ"},
    {"ha", "は"}, {"hi", "ひ"}, {"hu", "ふ"}, {"fu", "ふ"}, {"he", "へ"}, {"ho", "ほ"},
    {"hya", "ひゃ"}, {"hyu", "ひゅ"}, {"hyo", "ひょ"},
    {"fa", "ふぁ"}, {"fi", "ふぃ"}, {"fe", "ふぇ"}, {"fo", "ふぉ"},
    {"ba", "ば"}, {"bi", "び"}, {"bu", "ぶ"}, {"be", "べ"}, {"bo", "ぼ"},
    {"bya", "びゃ"}, {"byu", "びゅ"}, {"byo", "びょ"},
    {"pa", "ぱ"}, {"pi", "ぴ"}, {"pu", "ぷ"}, {"pe", "ぺ"}, {"po", "ぽ"},
    {"pya", "ぴゃ"}, {"pyu", "ぴゅ"}, {"pyo", "ぴょ"},
    {"ma", "ま"}, {"mi", "み"}, {"mu", "む"}, {"me", "め"}, {"mo", "も"},
    {"mya", "みゃ"}, {"myu", "みゅ"}, {"myo", "みょ"},
    {"ya", "や"}, {"yu", "ゆ"}, {"yo", "よ"}, {"ye", "いぇ"},
    {"ra", "ら"}, {"ri", "り"}, {"ru", "る"}, {"re", "れ"}, {"ro", "ろ"},
    {"rya", "りゃ"}, {"ryu", "りゅ"}, {"ryo", "りょ"},
    {"wa", "わ"}, {"wo", "を"}, {"wi", "うぃ"}, {"we", "うぇ"},
    {"vu", "ヴ"}, {"va", "ヴぁ"}, {"vi", "ヴぃ"}, {"ve", "ヴぇ"}, {"vo", "ヴぉ"},
    {"xa", "ぁ"}, {"xi", "ぃ"}, {"xu", "ぅ"}, {"xe", "ぇ"}, {"xo", "ぉ"},
    {"la", "ぁ"}, {"li", "ぃ"}, {"lu", "ぅ"}, {"le", "ぇ"}, {"lo", "ぉ"},
    {"xya", "ゃ"}, {"xyu", "ゅ"}, {"xyo", "ょ"}, {"lya", "ゃ"}, {"lyu", "ゅ"}, {"lyo", "ょ"},
    {"xtu", "っ"}, {"xtsu", "っ"}, {"ltu", "っ"}, {"ltsu", "っ"}, {"xwa", "ゎ"}, {"lwa", "ゎ"},
};
// clang-format on
constexpr size_t LONGEST_SYLLABLE = 4;

// Kana that rules in romaji_to_hiragana write; ん and ー have no entry of their own in the table.
const char* const SOKUON = "っ";
const char* const HATSUON = "ん";
const char* const CHOON = "ー";

// Both tests know lower case only, so they are for the lower-cased copy of the input.
bool is_vowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

// Appends the NUL-terminated s to out, within cap.
bool put(char* out, size_t cap, size_t* len, const char* s) {
    // *len never exceeds cap, so the subtraction cannot wrap. The bytes go in without a NUL; the
    // caller has only the length to go by.
    const size_t n = strlen(s);
    if (n > cap - *len) return false;
    memcpy(out + *len, s, n);
    *len += n;
    return true;
}

}  // namespace

// Reads from left to right. Each round tries the long mark, then n, then a doubled consonant, then
// the table, and an earlier rule wins: kitte gives き from the table, っ for the first t alone, then
// て from the table.
bool romaji_to_hiragana(const char* in, size_t in_len, char* out, size_t cap, size_t* out_len) {
    // Checked before the copy, because s has room for ROMAJI_MAX bytes and the two NULs. Empty
    // input is refused too.
    if (in_len == 0 || in_len > ROMAJI_MAX) return false;
    char s[ROMAJI_MAX + 2];  // lower-cased, with two NULs past the end to look ahead at
    for (size_t i = 0; i < in_len; ++i) {
        const char c = in[i];
        s[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    s[in_len] = s[in_len + 1] = 0;
    size_t len = 0;
    size_t i = 0;
    while (i < in_len) {
        const char c = s[i];
        const char next = s[i + 1];
        if (c == '-') {
            if (!put(out, cap, &len, CHOON)) return false;
            ++i;
            continue;
        }
        if (c == 'n') {
            // The two letters after i exist: s holds two NULs past the end.
            const bool syllable_follows = is_vowel(next) || next == 'y';
            // An n before a vowel or y falls through to the table (na, nya); any other n is ん by
            // itself.
            if (next == '\'' || next == 'n' || !syllable_follows) {
                if (!put(out, cap, &len, HATSUON)) return false;
                const bool next_starts_syllable = next == 'n' && (is_vowel(s[i + 2]) || s[i + 2] == 'y');
                // Skips two for n' and for an nn that no vowel or y follows. In konnichi only the
                // first n is taken, so ni is read next; in konnnichi both are, and the third n
                // starts ni.
                i += next == '\'' || (next == 'n' && !next_starts_syllable) ? 2 : 1;
                continue;
            }
        }
        // Takes one letter only, so that the second consonant still starts its syllable. A doubled
        // n never gets here, as the branch above has dealt with it.
        if (is_letter(c) && !is_vowel(c) && (next == c || (c == 't' && next == 'c'))) {
            if (!put(out, cap, &len, SOKUON)) return false;
            ++i;
            continue;
        }
        const Syllable* found = nullptr;
        size_t found_len = 0;
        for (const Syllable& syl : SYLLABLES) {
            const size_t n = strlen(syl.romaji);
            // The length test keeps the comparison within the input. LONGEST_SYLLABLE ends the
            // search early, so it must grow with the table if a longer spelling is added.
            if (n > found_len && n <= in_len - i && memcmp(s + i, syl.romaji, n) == 0) {
                found = &syl;
                found_len = n;
                if (n == LONGEST_SYLLABLE) break;
            }
        }
        // A blank, a digit, a byte above ASCII or a consonant without its vowel ends here, and so
        // does a full out.
        if (found == nullptr || !put(out, cap, &len, found->kana)) return false;
        i += found_len;
    }
    *out_len = len;
    return true;
}

// A code is the same index in both tables, so the place where the katakana is found gives the
// hiragana directly.
uint16_t hiragana_of_katakana(uint16_t sjis) {
    // The codes of the kana, ぁ (0x02) to ー (0x56), hold both forms.
    for (int code = 0x02; code <= 0x56; ++code) {
        if (katakana_table[code] == sjis) return hiragana_table[code];
    }
    return 0;
}
