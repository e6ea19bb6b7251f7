#include "exchange/exchange.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "dic/dic.h"
#include "dic/format.h"
#include "kana/kana.h"
#include "text/convert.h"
#include "text/utf8.h"

namespace {

// ---------------------------------------------------------------------------
// The part-of-speech table: this dictionary's codes and the names Mozc and
// MS-IME give them, both ways.
//
// Export: a code takes the names of the row whose range holds it (the ranges
// do not overlap).  Import: a name takes the `code` of the FIRST row that
// carries it, so where several rows share a name the row listed first
// decides (名詞 → 20, 人名 → 72, 地名 → 70, 組織 → 74, ...).  Rows with the
// range 0..0 export nothing: names that are only read.
//
// `ending` is what the dictionary form of the class ends in; a name marked
// FORM wants that form (書く for the stem 書 of カ五), a name marked STEM
// takes the word as stored (MS-IME files a サ変 verb as the noun that takes
// する, so its name takes the stem).
constexpr bool FORM = true;
constexpr bool STEM = false;

struct PosRow {
    uint8_t first, last;  // the codes exported under this row's names
    uint8_t code;         // the code a line of these names imports as
    const char* ending;   // the dictionary form's ending ("" none)
    const char* mozc;     // Mozc / Google Japanese Input name ("" none)
    bool mozc_form;
    const char* msime;    // MS-IME name ("" none)
    bool msime_form;
};

const PosRow POS_TABLE[] = {
    // Nouns.
    {0x20, 0x20, 0x20, "", "名詞", STEM, "名詞", STEM},              // 名詞: the plain noun
    {0x21, 0x21, 0x21, "", "名詞形動", STEM, "形動名詞", STEM},      // 名形: a noun that is an adjectival noun too
    {0x0A, 0x12, 0x0B, "", "名詞形動", STEM, "形容動詞", STEM},      // 形動: Mozc has no class of its own (名詞形動 imports as 21); 0B is the legend's marked code
    {0x26, 0x26, 0x0B, "", "名詞形動", STEM, "形容動詞", STEM},      // 形動 26: as 0A..12
    {0x22, 0x22, 0x22, "", "名詞", STEM, "副詞的名詞", STEM},        // 名副: Mozc has no adverbial noun
    {0x23, 0x23, 0x23, "", "名詞サ変", STEM, "さ変名詞", STEM},      // 名サ: a noun that takes する
    {0x24, 0x24, 0x24, "", "名詞サ変", STEM, "ざ変名詞", STEM},      // 名ザ: Mozc has no ザ変 noun (it files ざ変名詞 under 名詞サ変)
    {0x25, 0x25, 0x25, "", "名詞", STEM, "名詞", STEM},              // 名ラ: neither has the class
    {0x2A, 0x2A, 0x2A, "", "名詞", STEM, "名詞", STEM},              // 名物: a noun of things
    // Proper nouns and the nouns of places, persons, organisations.
    {0x70, 0x70, 0x70, "", "地名", STEM, "地名その他", STEM},        // 地名: place names
    {0x27, 0x27, 0x27, "", "地名", STEM, "地名その他", STEM},        // 名土: a noun of land
    {0x71, 0x71, 0x71, "", "姓", STEM, "姓", STEM},                  // 人姓: surnames
    {0x72, 0x72, 0x72, "", "人名", STEM, "人名", STEM},              // 人名: person names (given names import here too)
    {0x28, 0x28, 0x28, "", "人名", STEM, "人名", STEM},              // 名人: a noun of persons
    {0x76, 0x76, 0x76, "", "固有名詞", STEM, "固有名詞", STEM},      // 固有: other proper nouns
    {0x74, 0x74, 0x74, "", "組織", STEM, "固有名詞", STEM},          // 企業: MS-IME has no organisation name
    {0x73, 0x73, 0x73, "", "組織", STEM, "固有名詞", STEM},          // 大学: neither has universities apart
    {0x29, 0x29, 0x29, "", "組織", STEM, "固有名詞", STEM},          // 名団: a noun of groups
    {0x75, 0x75, 0x75, "", "固有名詞", STEM, "固有名詞", STEM},      // 固物: named things
    // Numerals and single kanji.
    {0x2E, 0x2E, 0x2E, "", "数", STEM, "名詞", STEM},                // 数詞: MS-IME has no numeral name
    {0x2D, 0x2D, 0x2D, "", "数", STEM, "名詞", STEM},                // 数字: as 2E
    {0x4F, 0x4F, 0x4F, "", "名詞", STEM, "単漢字", STEM},            // 単漢: Mozc has none (it files 単漢字 under 名詞)
    // Words that do not conjugate.
    {0x13, 0x1A, 0x13, "", "副詞", STEM, "副詞", STEM},              // 副詞: adverbs
    {0x1B, 0x1B, 0x1B, "", "連体詞", STEM, "連体詞", STEM},          // 連体: adnominals
    {0x1C, 0x1C, 0x1C, "", "接続詞", STEM, "接続詞", STEM},          // 接続: conjunctions
    {0x1D, 0x1D, 0x1D, "", "助数詞", STEM, "助数詞", STEM},          // 助数: counters
    {0x1E, 0x1E, 0x1E, "", "感動詞", STEM, "感動詞", STEM},          // 感動: interjections
    // Suffixes and prefixes.
    {0x31, 0x3A, 0x34, "", "接尾一般", STEM, "接尾語", STEM},        // 接尾: 34 is the legend's marked code
    {0x2F, 0x2F, 0x2F, "", "接尾一般", STEM, "接尾語", STEM},        // 接尾 2F
    {0x3C, 0x3F, 0x3C, "", "接尾一般", STEM, "接尾語", STEM},        // 接尾 3C..3F
    {0x30, 0x30, 0x30, "", "接尾人名", STEM, "姓名接尾語", STEM},    // 接尾(人): after names (さん)
    {0x3B, 0x3B, 0x3B, "", "接尾地名", STEM, "地名接尾語", STEM},    // 接尾(地): after places (町)
    {0x40, 0x43, 0x40, "", "接頭語", STEM, "接頭語", STEM},          // 接頭: 40 is the legend's marked code
    {0x44, 0x44, 0x44, "", "接頭語", STEM, "地名接頭語", STEM},      // 接頭(地): Mozc has one prefix class
    {0x45, 0x45, 0x45, "", "接頭語", STEM, "姓名接頭語", STEM},      // 接頭(人)
    {0x46, 0x48, 0x46, "", "接頭語", STEM, "接頭語", STEM},          // 接頭 46..48
    // Adjectives and verbs, filed by stem under their conjugation class.
    {0x01, 0x09, 0x01, "い", "形容詞", FORM, "形容詞", FORM},        // 形容: 高 + い
    {0x50, 0x51, 0x50, "く", "動詞カ行五段", FORM, "か行五段", FORM},  // カ五: 書 + く
    {0x52, 0x53, 0x52, "く", "動詞カ行五段", FORM, "か行五段", FORM},  // カ特 (行く): neither has the class
    {0x54, 0x55, 0x54, "ぐ", "動詞ガ行五段", FORM, "が行五段", FORM},  // ガ五
    {0x56, 0x57, 0x56, "す", "動詞サ行五段", FORM, "さ行五段", FORM},  // サ五
    {0x58, 0x59, 0x58, "つ", "動詞タ行五段", FORM, "た行五段", FORM},  // タ五
    {0x5A, 0x5A, 0x5A, "ぬ", "動詞ナ行五段", FORM, "な行五段", FORM},  // ナ五
    {0x5B, 0x5C, 0x5B, "ぶ", "動詞バ行五段", FORM, "ば行五段", FORM},  // バ五
    {0x5D, 0x5E, 0x5D, "む", "動詞マ行五段", FORM, "ま行五段", FORM},  // マ五
    {0x5F, 0x61, 0x5F, "る", "動詞ラ行五段", FORM, "ら行五段", FORM},  // ラ五
    {0x62, 0x63, 0x62, "る", "動詞ラ行五段", FORM, "ら行五段", FORM},  // ラ特 (なさる): neither has the class
    {0x64, 0x65, 0x64, "う", "動詞ワ行五段", FORM, "あわ行五段", FORM},  // ワ五
    {0x66, 0x67, 0x66, "る", "動詞一段", FORM, "一段動詞", FORM},    // 一段
    {0x68, 0x68, 0x68, "る", "動詞カ変", FORM, "一段動詞", FORM},    // カ変 (来る): MS-IME has no class; nearest in dictionary form
    {0x69, 0x6A, 0x69, "する", "動詞サ変", FORM, "さ変名詞", STEM},  // サ変: MS-IME files the stem as a noun that takes する
    {0x6B, 0x6C, 0x6B, "ずる", "動詞ザ変", FORM, "ざ変名詞", STEM},  // ザ変: likewise
    {0x6D, 0x6D, 0x6D, "", "動詞サ変", STEM, "さ変名詞", STEM},      // サ本: its form is not known; exported as stored
    // The user codes.
    {0x78, 0x78, 0x78, "", "名詞", STEM, "名詞", STEM},              // 【名詞】
    {0x79, 0x79, 0x79, "", "人名", STEM, "人名", STEM},              // 【人名】
    {0x7A, 0x7A, 0x7A, "", "地名", STEM, "地名その他", STEM},        // 【地名】
    {0x7B, 0x7B, 0x7B, "", "固有名詞", STEM, "固有名詞", STEM},      // 【固有】
    {0x7C, 0x7C, 0x7C, "", "名詞サ変", STEM, "さ変名詞", STEM},      // 【名サ】
    {0x7D, 0x7D, 0x7D, "", "名詞", STEM, "単漢字", STEM},            // 【単漢】
    // Names that are only read.
    {0, 0, 0x72, "", "名", STEM, "名", STEM},                        // given names: 人名 72
    {0, 0, 0x20, "", "", STEM, "その他自立語", STEM},                // MS-IME's other words: 名詞
    {0, 0, 0x21, "", "", STEM, "さ変形動名詞", STEM},                // 名形 (Mozc files it under 名詞形動)
    {0, 0, 0x70, "", "", STEM, "地名", STEM},                        // older MS-IME names
    {0, 0, 0x74, "", "", STEM, "組織", STEM},
    {0, 0, 0x74, "", "", STEM, "社名", STEM},
    {0, 0, 0x2E, "", "", STEM, "数詞", STEM},
    {0, 0, 0x2E, "", "", STEM, "数", STEM},
};

// MS-IME's and Mozc's name for a word to leave out, not to add.
constexpr const char* SUPPRESSED_NAME = "抑制単語";

const char* row_name(const PosRow& r, PosSystem s) { return s == PosSystem::MOZC ? r.mozc : r.msime; }
bool row_form(const PosRow& r, PosSystem s) { return s == PosSystem::MOZC ? r.mozc_form : r.msime_form; }

const PosRow* row_of_code(uint8_t code) {
    if (code == 0) return nullptr;
    for (const PosRow& r : POS_TABLE) {
        if (code >= r.first && code <= r.last) return &r;
    }
    return nullptr;
}

const PosRow* row_of_name(const std::string& name, PosSystem s) {
    if (name.empty()) return nullptr;
    for (const PosRow& r : POS_TABLE) {
        if (name == row_name(r, s)) return &r;
    }
    return nullptr;
}

// The ending a word of this row takes under this system's name.
const char* row_ending(const PosRow& r, PosSystem s) { return row_form(r, s) ? r.ending : ""; }

// ---------------------------------------------------------------------------
// Text helpers.

constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD, stands for bytes that did not decode

// The next code point of UTF-8 text at *i; false (and *i moved past one
// byte) when the bytes there are not a whole, well-formed character.
bool next_code_point(const std::string& s, size_t* i, uint32_t* cp) {
    const size_t n = utf8_decode(s.data() + *i, s.size() - *i, cp);
    *i += n == 0 ? 1 : n;
    return n != 0;
}

bool valid_utf8(const std::string& s) {
    uint32_t cp;
    for (size_t i = 0; i < s.size();) {
        if (!next_code_point(s, &i, &cp)) return false;
    }
    return true;
}

void append_utf8(std::string* out, uint32_t cp) {
    char buf[UTF8_MAX_LENGTH];
    out->append(buf, utf8_encode(cp, buf));
}

}  // namespace

std::vector<std::string> split_at(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

namespace {

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------------------
// Readings and words, this dictionary's form against Unicode text.

// The reading field of another input method: hiragana, ゔ for ヴ, ASCII as
// ASCII.  False when a code stands for no character.
bool reading_text(const std::vector<uint8_t>& codes, std::string* out) {
    out->clear();
    for (uint8_t c : codes) {
        if (c >= 0x02 && c <= 0x54) append_utf8(out, 0x3041u + (c - 0x02u));
        else if (c == 0x55) append_utf8(out, 0x3094);  // ゔ
        else if (c == 0x56) append_utf8(out, 0x30FC);  // ー
        else if (c >= 0xA1 && c <= 0xFE) out->push_back(static_cast<char>(c - 0x80));
        else return false;
    }
    return true;
}

// The codes of one character outside the plain kana and ASCII (full-width
// ASCII, half-width katakana with its mark), as a listing reads them.
bool listing_code_of(const std::string& ch, uint8_t* code) {
    std::vector<uint8_t> codes;
    Fault err;
    if (!parse_listing_reading(ch, &codes, &err) || codes.size() != 1) return false;
    *code = codes[0];
    return true;
}

enum class ReadingFault { NONE, NO_CODE, TOO_LONG, EMPTY };

// The codes of a reading from another input method: hiragana or katakana,
// ヴ/ゔ, ー, ASCII, full-width ASCII, half-width katakana.
ReadingFault reading_codes(const std::string& text, std::vector<uint8_t>* codes) {
    codes->clear();
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        uint32_t cp;
        if (!next_code_point(text, &i, &cp)) return ReadingFault::NO_CODE;
        // A voiced or semi-voiced sound mark (spacing or combining) after a
        // kana makes one character with it: う゛ is ゔ, か゛ is が.
        if ((cp == 0x309B || cp == 0x3099 || cp == 0x309C || cp == 0x309A) && !codes->empty()) {
            uint8_t& last = codes->back();
            const bool semi = cp == 0x309C || cp == 0x309A;
            const bool ha_row = last >= 0x30 && last <= 0x3E && (last - 0x30) % 3 == 0;
            const bool voiceable = (last >= 0x0C && last <= 0x1E && last % 2 == 0) ||
                                   (last >= 0x20 && last <= 0x22 && last % 2 == 0) || last == 0x25 || last == 0x27 ||
                                   last == 0x29;
            if (!semi && last == 0x07) last = 0x55;
            else if (!semi && (voiceable || ha_row)) last = static_cast<uint8_t>(last + 1);
            else if (semi && ha_row) last = static_cast<uint8_t>(last + 2);
            else return ReadingFault::NO_CODE;
            continue;
        }
        uint8_t code = 0;
        if (cp >= 0x3041 && cp <= 0x3093) code = static_cast<uint8_t>(cp - 0x3041 + 0x02);
        else if (cp >= 0x30A1 && cp <= 0x30F3) code = static_cast<uint8_t>(cp - 0x30A1 + 0x02);
        else if (cp == 0x3094 || cp == 0x30F4) code = 0x55;
        else if (cp == 0x30FC) code = 0x56;
        else if (cp >= 0x21 && cp <= 0x7E) code = static_cast<uint8_t>(cp + 0x80);
        else {
            // A half-width mark belongs to the character before it.
            size_t end = i;
            uint32_t next;
            size_t j = i;
            if (j < text.size() && next_code_point(text, &j, &next) && (next == 0xFF9E || next == 0xFF9F)) end = j;
            if (!listing_code_of(text.substr(at, end - at), &code)) return ReadingFault::NO_CODE;
            i = end;
        }
        codes->push_back(code);
    }
    if (codes->empty()) return ReadingFault::EMPTY;
    return codes->size() > MAX_READING_CODES ? ReadingFault::TOO_LONG : ReadingFault::NONE;
}

// A code string NUL-terminated in out (n + 1 bytes, zeroed), at most n of the
// codes.
void copy_codes(uint8_t* out, size_t n, const std::vector<uint8_t>& codes) {
    memset(out, 0, n + 1);
    for (size_t i = 0; i < codes.size() && i < n; ++i) out[i] = codes[i];
}

// The 2-byte units of a Shift-JIS text: a double-byte character as it is, a
// single byte b as 0x80 b.
std::string units_of_sjis(const std::string& sjis) {
    std::string units;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<uint8_t>(sjis[i]);
        if (is_sjis_lead(b) && i + 1 < sjis.size()) {
            units += sjis.substr(i, 2);
            ++i;
        } else {
            units.push_back(static_cast<char>(0x80));
            units.push_back(static_cast<char>(b));
        }
    }
    return units;
}

enum class WordFault { NONE, NO_SJIS, TOO_LONG, EMPTY };

// JIS X 0208 characters that Unicode tables other than Microsoft's (EUC-JP
// decoders, most Linux text) map elsewhere: the same character, CP932's form.
uint32_t cp932_form(uint32_t cp) {
    switch (cp) {
        case 0x301C: return 0xFF5E;  // 〜 WAVE DASH
        case 0x2016: return 0x2225;  // ‖ DOUBLE VERTICAL LINE
        case 0x2212: return 0xFF0D;  // − MINUS SIGN
        case 0x2014: return 0x2015;  // — EM DASH
        case 0x00A2: return 0xFFE0;  // ¢
        case 0x00A3: return 0xFFE1;  // £
        case 0x00AC: return 0xFFE2;  // ¬
        default: return cp;
    }
}

// The units of a word from another input method.
WordFault word_units(const std::string& raw, std::string* units) {
    units->clear();
    if (raw.empty()) return WordFault::EMPTY;
    std::string text;
    for (size_t i = 0; i < raw.size();) {
        uint32_t cp;
        if (!next_code_point(raw, &i, &cp) || cp < 0x20 || cp == 0x7F) return WordFault::NO_SJIS;
        append_utf8(&text, cp932_form(cp));
    }
    std::string sjis, back;
    if (!utf8_to_sjis(text, &sjis) || !sjis_to_utf8(sjis, &back) || back != text) return WordFault::NO_SJIS;
    *units = units_of_sjis(sjis);
    return units->size() / 2 > MAX_WORD_UNITS ? WordFault::TOO_LONG : WordFault::NONE;
}

// The three renderings of a reading that a word may stand for (units).
std::string rendering_units(const std::vector<uint8_t>& codes, int kind) {
    KanaCode reading[MAX_READING_CODES + 1];
    copy_codes(reading, MAX_READING_CODES, codes);
    char out[DISPLAY_TEXT_MAX + 1];
    if (kind == 1) kana_to_hiragana(out, reading);
    else if (kind == 2) kana_to_katakana(out, reading);
    else kana_to_halfwidth(out, reading);
    return units_of_sjis(out);
}

// The word text of a dictionary word (its units) as Unicode text; false when
// a unit stands for no printable character.
bool word_text(const std::string& units, const std::vector<uint8_t>& reading, std::string* out) {
    out->clear();
    std::string sjis;
    if (units.size() == 2 && static_cast<uint8_t>(units[0]) == 0x81 && units[1] >= 1 && units[1] <= 3) {
        KanaCode r[MAX_READING_CODES + 1];
        copy_codes(r, MAX_READING_CODES, reading);
        char text[DISPLAY_TEXT_MAX + 1];
        if (units[1] == 1) kana_to_hiragana(text, r);
        else if (units[1] == 2) kana_to_katakana(text, r);
        else kana_to_halfwidth(text, r);
        sjis = text;
    } else {
        for (size_t i = 0; i + 1 < units.size(); i += 2) {
            const auto a = static_cast<uint8_t>(units[i]);
            const auto b = static_cast<uint8_t>(units[i + 1]);
            if (a == 0x80) {
                if (!((b >= 0x20 && b < 0x7F) || (b >= 0xA1 && b <= 0xDF))) return false;
                sjis.push_back(static_cast<char>(b));
            } else {
                if (!is_sjis_lead(a) || !is_sjis_trail(b)) return false;
                sjis.push_back(static_cast<char>(a));
                sjis.push_back(static_cast<char>(b));
            }
        }
    }
    std::string back;
    return !sjis.empty() && sjis_to_utf8(sjis, out) && utf8_to_sjis(*out, &back) && back == sjis;
}

std::string codes_text(const std::vector<uint8_t>& codes) {
    std::string out;
    char buf[4];
    for (uint8_t c : codes) {
        snprintf(buf, sizeof buf, "%02X", c);
        if (!out.empty()) out += ',';
        out += buf;
    }
    return out;
}

// "qira:AA:CC,CC" read back; false when the comment is not one.
bool parse_qira_comment(const std::string& comment, uint8_t* attribute, std::vector<uint8_t>* codes) {
    if (comment.compare(0, 5, "qira:") != 0) return false;
    const std::vector<std::string> parts = split_at(comment.substr(5), ':');
    if (parts.size() != 2 || parts[0].size() != 2) return false;
    auto hex = [](const std::string& f, unsigned lo, unsigned hi, uint8_t* v) {
        if (f.size() != 2) return false;
        char* end = nullptr;
        const unsigned long x = strtoul(f.c_str(), &end, 16);
        if (*end != 0 || !isxdigit(static_cast<unsigned char>(f[0])) || x < lo || x > hi) return false;
        *v = static_cast<uint8_t>(x);
        return true;
    };
    // Read whole before anything is given back: a comment that does not
    // read leaves the attribute and codes as they were.
    uint8_t a;
    if (!hex(parts[0], 0x00, 0x7F, &a)) return false;
    std::vector<uint8_t> read;
    if (!parts[1].empty()) {
        for (const std::string& f : split_at(parts[1], ',')) {
            uint8_t c;
            if (!hex(f, 0x01, 0x7F, &c) || read.size() == MAX_POS_CODES) return false;
            read.push_back(c);
        }
    }
    *attribute = a;
    *codes = read;
    return true;
}

// ---------------------------------------------------------------------------
// Import: the words of a source, merged, as a listing.

class ListingBuilder {
public:
    ListingBuilder(ExchangeReport* report) : report_(report) {}

    // Adds a word (reading and word as Unicode text).  The key tells the
    // lines of one word: lines with the same reading, word, attribute and
    // key merge, their codes joined.
    void add(int line, const std::string& source_line, const std::string& reading, const std::string& word,
             uint8_t attribute, const std::vector<uint8_t>& codes, const std::string& key) {
        std::vector<uint8_t> rc;
        switch (reading_codes(reading, &rc)) {
            case ReadingFault::NONE: break;
            case ReadingFault::TOO_LONG: return skip("words whose reading is over 32 codes", line, source_line);
            case ReadingFault::EMPTY: return skip("words with an empty reading", line, source_line);
            case ReadingFault::NO_CODE: return skip("words whose reading has a character with no reading code", line, source_line);
        }
        std::string units;
        switch (word_units(word, &units)) {
            case WordFault::NONE: break;
            case WordFault::TOO_LONG: return skip("words over 32 characters", line, source_line);
            case WordFault::EMPTY: return skip("empty words", line, source_line);
            case WordFault::NO_SJIS: return skip("words with a character that Shift-JIS lacks", line, source_line);
        }
        for (int kind = 1; kind <= 3; ++kind) {
            if (units == rendering_units(rc, kind)) {
                units = std::string{static_cast<char>(0x81), static_cast<char>(kind)};
                break;
            }
        }
        std::string k(rc.begin(), rc.end());
        k += '\0';
        k += units;
        k += '\0';
        k += static_cast<char>(attribute);
        k += key;
        const auto found = index_.find(k);
        Room& room = rooms_[std::string(rc.begin(), rc.end())];
        const size_t room_left = MAX_USED_WRITTEN - RECORD_HEADER_SIZE - rc.size();
        if (found != index_.end()) {
            Word& w = words_[found->second];
            if (w.codes == codes) return;
            for (uint8_t c : codes) {
                bool have = false;
                for (uint8_t h : w.codes) have = have || h == c;
                if (have) continue;
                if (w.codes.size() >= MAX_POS_CODES || room.bytes + 1 > room_left) {
                    note("codes left out: the word has 29, or its reading's block is full", line,
                         source_line);
                    continue;
                }
                w.codes.push_back(c);
                ++room.bytes;
            }
            return;
        }
        const size_t bytes = units.size() + 1 + codes.size();
        if (room.words >= MAX_ENTRIES) return skip("words past the 100 one reading holds", line, source_line);
        if (room.bytes + bytes > room_left) {
            return skip("words past what one block holds of their reading", line, source_line);
        }
        ++room.words;
        room.bytes += bytes;
        index_.emplace(std::move(k), words_.size());
        words_.push_back(Word{rc, units, attribute, codes});
    }

    void skip(const std::string& reason, int line, const std::string& text) {
        exchange_tally(&report_->skipped, reason, line, text);
    }
    void note(const std::string& reason, int line, const std::string& text) {
        exchange_tally(&report_->noted, reason, line, text);
    }

    // The listing, a word that repeats another whole (a line with the
    // comment and one without it can make one) written once.
    std::string listing() const {
        std::string out;
        std::unordered_map<std::string, bool> written;
        report_->words = 0;
        for (const Word& w : words_) {
            KanaCode reading[MAX_READING_CODES + 1];
            copy_codes(reading, MAX_READING_CODES, w.reading);
            uint8_t codes[POS_CODES_SIZE];
            copy_codes(codes, MAX_POS_CODES, w.codes);
            const std::string line = listing_line(reading, w.units.c_str(), w.attribute, codes) + "\n";
            if (!written.emplace(line, true).second) continue;
            out += line;
            ++report_->words;
        }
        return out;
    }

private:
    struct Word {
        std::vector<uint8_t> reading;
        std::string units;
        uint8_t attribute;
        std::vector<uint8_t> codes;
    };
    struct Room {
        size_t words = 0;
        size_t bytes = 0;
    };
    ExchangeReport* report_;
    std::vector<Word> words_;
    std::unordered_map<std::string, size_t> index_;
    std::unordered_map<std::string, Room> rooms_;
};

// The lines of a text (without their line ends), "\r\n" or "\n".
template <typename Visit>
void for_each_line(const std::string& text, Visit visit) {
    int n = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        visit(++n, line);
        pos = end + 1;
    }
}

// Source bytes as UTF-8; bytes that do not decode become U+FFFD, and a line
// that holds one is refused by the caller.
std::string decoded(const std::string& bytes, const char* from) {
    std::string out;
    convert_text("UTF-8", from, bytes, &out, REPLACEMENT);
    return out;
}

// UTF-16 decoded by 2-byte units, so that a unit that is no character (a
// lone surrogate) or an odd byte at the end becomes one REPLACEMENT and the
// units after it stay in step.
std::string utf16_decoded(const std::string& bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    const auto unit = [&](size_t i) {
        const uint32_t a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        uint32_t cp = unit(i);
        i += 2;
        bool whole = cp < 0xD800 || cp > 0xDFFF;  // not a surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < bytes.size()) {
            const uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
                whole = true;
            }
        }
        if (whole) {
            append_utf8(&out, cp);
        } else {
            out += REPLACEMENT;
        }
    }
    if (i < bytes.size()) out += REPLACEMENT;  // an odd byte at the end
    return out;
}

void import_tabbed(const std::string& text, PosSystem system, const char* encoding, const ExchangeOptions& options,
                   ListingBuilder* b, ExchangeReport* report) {
    char default_note[96];
    snprintf(default_note, sizeof default_note, "words of a part of speech with no code here, given code %02X",
             options.default_code);
    for_each_line(text, [&](int n, const std::string& line) {
        ++report->lines;
        if (line.empty() || line[0] == '#' || (system == PosSystem::MSIME && line[0] == '!')) return;
        if (line.find(REPLACEMENT) != std::string::npos || !valid_utf8(line)) {
            return b->skip(std::string("lines that are not ") + encoding, n, line);
        }
        const std::vector<std::string> f = split_at(line, '\t');
        if (f.size() < 3) return b->skip("lines that are not READING, WORD, PART OF SPEECH separated by tabs", n, line);
        std::string reading = f[0], word = f[1];
        const std::string& name = f[2];
        const std::string comment = f.size() > 3 ? f[3] : "";
        uint8_t attribute = 0;
        std::vector<uint8_t> codes;
        const PosRow* form_row = nullptr;  // whose ending the line's form carries
        std::string key;
        if (parse_qira_comment(comment, &attribute, &codes)) {
            key = "q" + codes_text(codes);
            // The row of a code of this name whose form the line is in (one
            // name may stand for a class with an ending and one without).
            for (uint8_t c : codes) {
                const PosRow* r = row_of_code(c);
                if (r == nullptr || name != row_name(*r, system)) continue;
                const std::string end = options.stored_forms ? "" : row_ending(*r, system);
                if (ends_with(reading, end) && ends_with(word, end) && reading.size() > end.size() &&
                    word.size() > end.size()) {
                    form_row = r;
                    break;
                }
            }
            if (form_row == nullptr) form_row = row_of_name(name, system);
        } else {
            if (comment.compare(0, 5, "qira:") == 0) b->note("qira: comments that do not read, ignored", n, line);
            if (name == SUPPRESSED_NAME) return b->skip("words to suppress (抑制単語), not to add", n, line);
            form_row = row_of_name(name, system);
            if (form_row == nullptr) {
                b->note(default_note, n, line);
                codes.push_back(options.default_code);
            } else {
                codes.push_back(form_row->code);
            }
        }
        const std::string ending = form_row != nullptr && !options.stored_forms ? row_ending(*form_row, system) : "";
        if (!ending.empty()) {
            if (!ends_with(reading, ending) || !ends_with(word, ending)) {
                return b->skip("verbs and adjectives that do not end as their class does", n, line);
            }
            reading.resize(reading.size() - ending.size());
            word.resize(word.size() - ending.size());
            if (reading.empty() || word.empty()) return b->skip("verbs and adjectives that are only their ending", n, line);
        }
        b->add(n, line, reading, word, attribute, codes, key);
    });
}

// Where a SKK candidate's ";annotation" starts: the first ';' outside a
// Lisp string.
size_t annotation_at(const std::string& c) {
    bool in_string = false;
    for (size_t i = 0; i < c.size(); ++i) {
        if (in_string && c[i] == '\\') ++i;
        else if (c[i] == '"' && c[0] == '(') in_string = !in_string;
        else if (c[i] == ';' && !in_string) return i;
    }
    return std::string::npos;
}

// A SKK candidate as Lisp: "(" , an ASCII character, ..., ")".
bool is_lisp(const std::string& c) {
    return c.size() > 2 && c[0] == '(' && static_cast<unsigned char>(c[1]) < 0x80 && c.back() == ')';
}

// The text of (concat "..." "...") with its octal and backslash escapes;
// false for any other form.
bool decode_concat(const std::string& form, std::string* out) {
    out->clear();
    const std::string head = "(concat";
    if (form.compare(0, head.size(), head) != 0) return false;
    size_t i = head.size();
    for (;;) {
        while (i < form.size() && form[i] == ' ') ++i;
        if (i >= form.size()) return false;
        if (form[i] == ')') return i + 1 == form.size();
        if (form[i] != '"') return false;
        for (++i;; ++i) {
            if (i >= form.size()) return false;
            if (form[i] == '"') break;
            if (form[i] != '\\') {
                out->push_back(form[i]);
                continue;
            }
            if (++i >= form.size()) return false;
            if (form[i] >= '0' && form[i] <= '7') {
                unsigned v = 0;
                for (int k = 0; k < 3 && i < form.size() && form[i] >= '0' && form[i] <= '7'; ++k, ++i) {
                    v = v * 8 + static_cast<unsigned>(form[i] - '0');
                }
                --i;
                if (v == 0 || v > 0x7F) return false;
                out->push_back(static_cast<char>(v));
            } else {
                out->push_back(form[i]);
            }
        }
        ++i;
    }
}

void import_skk(const std::string& bytes, const ExchangeOptions& options, ListingBuilder* b, ExchangeReport* report) {
    const std::string first = bytes.substr(0, bytes.find('\n'));
    std::string lower;
    for (char c : first) lower.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    const bool utf8 = lower.find("coding: utf-8") != std::string::npos;
    const std::string text = utf8 ? bytes : decoded(bytes, "EUC-JP");
    bool in_okuri_ari = false;
    for_each_line(text, [&](int n, const std::string& line) {
        ++report->lines;
        if (line.empty()) return;
        if (line[0] == ';') {
            if (line.compare(0, 21, ";; okuri-ari entries.") == 0) in_okuri_ari = true;
            if (line.compare(0, 22, ";; okuri-nasi entries.") == 0) in_okuri_ari = false;
            return;
        }
        if (line.find(REPLACEMENT) != std::string::npos || !valid_utf8(line)) {
            return b->skip(utf8 ? "lines that are not UTF-8" : "lines that are not EUC-JP", n, line);
        }
        if (in_okuri_ari) return b->skip("okuri-ari lines (their letter names no conjugation class)", n, line);
        const size_t space = line.find(' ');
        if (space == std::string::npos || space == 0 || line.compare(space + 1, 1, "/") != 0) {
            return b->skip("lines that are not READING /CANDIDATE/.../", n, line);
        }
        const std::string reading = line.substr(0, space);
        if (reading.front() == '>' || reading.back() == '>') {
            return b->skip("prefix and suffix lines (> in the reading)", n, line);
        }
        if (reading.find('#') != std::string::npos) return b->skip("number lines (# in the reading)", n, line);
        const std::vector<std::string> cands = split_at(line.substr(space + 2), '/');
        for (std::string c : cands) {
            if (c.empty()) continue;
            const size_t semi = annotation_at(c);
            if (semi != std::string::npos) c.resize(semi);
            if (c.empty()) continue;
            // A form cut short or followed by more text is still no word.
            if (is_lisp(c) || c.compare(0, 7, "(concat") == 0) {
                std::string text_of;
                if (!decode_concat(c, &text_of)) {
                    b->skip("candidates that are Lisp forms other than (concat \"...\")", n, line);
                    continue;
                }
                c = text_of;
            }
            b->add(n, line, reading, c, 0x00, {options.default_code}, "");
        }
    });
}

// ---------------------------------------------------------------------------
// Export.

void export_tabbed(const std::vector<DicWord>& words, PosSystem system, const ExchangeOptions& options,
                   const char* line_end, std::string* out, ExchangeReport* report) {
    for (const DicWord& w : words) {
        ++report->lines;
        KanaCode r[MAX_READING_CODES + 1];
        copy_codes(r, MAX_READING_CODES, w.reading);
        uint8_t cs[POS_CODES_SIZE];
        copy_codes(cs, MAX_POS_CODES, w.codes);
        const std::string listed = listing_line(r, w.units.c_str(), w.attribute, cs);
        std::string reading, word;
        if (!reading_text(w.reading, &reading)) {
            exchange_tally(&report->skipped, "words whose reading has a code that stands for no character", 0, listed);
            continue;
        }
        if (!word_text(w.units, w.reading, &word)) {
            exchange_tally(&report->skipped, "words with a unit that stands for no printable character", 0, listed);
            continue;
        }
        char attr[4];
        snprintf(attr, sizeof attr, "%02X", w.attribute);
        const std::string comment = std::string("qira:") + attr + ":" + codes_text(w.codes);
        // One line per distinct name (and form), in the order of the codes.
        std::vector<std::pair<std::string, std::string>> lines;
        for (uint8_t c : w.codes) {
            const PosRow* row = row_of_code(c);
            if (row == nullptr || *row_name(*row, system) == 0) continue;
            const std::pair<std::string, std::string> l{row_name(*row, system),
                                                        options.stored_forms ? "" : row_ending(*row, system)};
            bool seen = false;
            for (const auto& x : lines) seen = seen || x == l;
            if (!seen) lines.push_back(l);
        }
        if (lines.empty()) {
            const PosRow* row = row_of_code(0x20);
            lines.push_back({row_name(*row, system), ""});
            exchange_tally(&report->noted, "words with no code that has a name there, exported as nouns", 0, listed);
        }
        for (const auto& [name, ending] : lines) {
            *out += reading + ending + "\t" + word + ending + "\t" + name + "\t" + comment + line_end;
            ++report->words;
        }
    }
}

}  // namespace

namespace {

const std::pair<const char*, ExchangeFormat> FORMAT_NAMES[] = {
    {"mozc", ExchangeFormat::MOZC},
    {"msime", ExchangeFormat::MSIME},
    {"skk", ExchangeFormat::SKK},
    {"ipadic", ExchangeFormat::IPADIC},
};

}  // namespace

bool exchange_format_named(const std::string& name, ExchangeFormat* format) {
    for (const auto& [n, f] : FORMAT_NAMES) {
        if (name == n) {
            *format = f;
            return true;
        }
    }
    return false;
}

const char* exchange_format_name(ExchangeFormat format) {
    for (const auto& [n, f] : FORMAT_NAMES) {
        if (f == format) return n;
    }
    return "";
}

ExchangeFormat guess_exchange_format(const std::string& bytes) {
    if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) return ExchangeFormat::MSIME;
    const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (bytes.compare(start, 14, "!Microsoft IME") == 0) return ExchangeFormat::MSIME;
    if (bytes.compare(start, 2, ";;") == 0) return ExchangeFormat::SKK;
    return ExchangeFormat::MOZC;
}

void exchange_tally(std::vector<ExchangeTally>* tallies, const std::string& reason, int line, const std::string& text) {
    constexpr size_t EXAMPLES = 3;
    for (ExchangeTally& t : *tallies) {
        if (t.reason != reason) continue;
        ++t.count;
        const bool same_line = line > 0 && t.examples.back().line == line;
        if (t.examples.size() < EXAMPLES && !same_line) t.examples.push_back({line, text});
        return;
    }
    tallies->push_back(ExchangeTally{reason, 1, {{line, text}}});
}

namespace {

// A source line as it may reach a terminal: control characters as '?', at
// most about 100 bytes, cut at a character.
std::string shown(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size() && out.size() < 100) {
        const size_t at = i;
        uint32_t cp = 0;
        if (!next_code_point(text, &i, &cp) || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) out += '?';
        else out += text.substr(at, i - at);
    }
    if (i < text.size()) out += "...";
    return out;
}

}  // namespace

std::string exchange_report_text(const ExchangeReport& report, const std::string& source, bool import) {
    std::string out;
    char buf[256];
    if (import) {
        out += "qiradic: " + source + ": " + counted(report.lines, "line") + " read, " + counted(report.words, "word") + " written\n";
    } else {
        out += "qiradic: " + source + ": " + counted(report.lines, "word") + " read, " + counted(report.words, "line") + " written\n";
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const ExchangeTally& t : pass == 0 ? report.skipped : report.noted) {
            snprintf(buf, sizeof buf, "qiradic: %s: %s %zu: ", source.c_str(), pass == 0 ? "skipped" : "noted", t.count);
            out += buf + t.reason + "\n";
            for (const ExchangeTally::Example& e : t.examples) {
                if (e.line > 0) snprintf(buf, sizeof buf, "qiradic: %s:%d:   ", source.c_str(), e.line);
                else snprintf(buf, sizeof buf, "qiradic: %s:   ", source.c_str());
                out += buf + shown(e.text) + "\n";
            }
        }
    }
    return out;
}

void export_words(const std::vector<DicWord>& words, ExchangeFormat format, const ExchangeOptions& options,
                  std::string* out, ExchangeReport* report) {
    out->clear();
    if (format == ExchangeFormat::MSIME) {
        std::string text = "!Microsoft IME Dictionary Tool\r\n!Version:\r\n!Format:WORDLIST\r\n\r\n";
        export_tabbed(words, PosSystem::MSIME, options, "\r\n", &text, report);
        std::string utf16;
        convert_text("UTF-16LE", "UTF-8", text, &utf16);
        *out = "\xFF\xFE" + utf16;
        return;
    }
    export_tabbed(words, PosSystem::MOZC, options, "\n", out, report);
}

void import_words(const std::string& bytes, ExchangeFormat format, const ExchangeOptions& options,
                  std::string* listing, ExchangeReport* report) {
    ListingBuilder b(report);
    if (format == ExchangeFormat::SKK) {
        import_skk(bytes, options, &b, report);
    } else if (format == ExchangeFormat::MSIME) {
        const bool le = bytes.compare(0, 2, "\xFF\xFE") == 0;
        const bool be = bytes.compare(0, 2, "\xFE\xFF") == 0;
        const std::string text = le || be ? utf16_decoded(bytes.substr(2), be) : decoded(bytes, "CP932");
        import_tabbed(text, PosSystem::MSIME, le || be ? "UTF-16" : "CP932", options, &b, report);
    } else {
        const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
        import_tabbed(bom ? bytes.substr(3) : bytes, PosSystem::MOZC, "UTF-8", options, &b, report);
    }
    *listing = b.listing();
}

const char* pos_name_of_code(uint8_t code, PosSystem system) {
    const PosRow* r = row_of_code(code);
    return r == nullptr ? nullptr : row_name(*r, system);
}

uint8_t pos_code_of_name(const std::string& name, PosSystem system) {
    const PosRow* r = row_of_name(name, system);
    return r == nullptr ? 0 : r->code;
}

const char* pos_form_ending(uint8_t code, PosSystem system) {
    const PosRow* r = row_of_code(code);
    return r == nullptr ? "" : row_ending(*r, system);
}
