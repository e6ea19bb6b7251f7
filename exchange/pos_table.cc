// The rows of the part-of-speech table (pos_table.h) and its look-ups.
//
// The anthy column names Anthy's word types (its typetab: T35 a plain noun,
// T30 one that takes する, T05 an adjectival noun, F14 an adverb, JNM, CN,
// KY, K5 ...); where Anthy has no type the name is empty.
//
// Where several rows share a name the row listed first decides what the
// name imports as (名詞 → 20, 人名 → 72, 地名 → 70, 組織 → 74, ...).
//
// `ending` is what the dictionary form of the class ends in; a name marked
// FORM wants that form (書く for the stem 書 of カ五), a name marked STEM
// takes the word as stored (MS-IME files a サ変 verb as the noun that takes
// する, so its name takes the stem).
#include "exchange/pos_table.h"

#include <cstddef>

namespace {

constexpr bool FORM = true;
constexpr bool STEM = false;

const PosRow POS_TABLE[] = {
    // Nouns.
    {0x20, 0x20, 0x20, "", "名詞", STEM, "名詞", STEM, "T35", STEM},              // 名詞: the plain noun
    {0x21, 0x21, 0x21, "", "名詞形動", STEM, "形動名詞", STEM, "T05", STEM},      // 名形: a noun that is an adjectival noun too
    {0x0A, 0x12, 0x0B, "", "名詞形動", STEM, "形容動詞", STEM, "T05", STEM},      // 形動: Mozc has no class of its own (名詞形動 imports as 21); 0B is the legend's marked code
    {0x26, 0x26, 0x0B, "", "名詞形動", STEM, "形容動詞", STEM, "T05", STEM},      // 形動 26: as 0A..12
    {0x22, 0x22, 0x22, "", "名詞", STEM, "副詞的名詞", STEM, "T35", STEM},        // 名副: Mozc has no adverbial noun
    {0x23, 0x23, 0x23, "", "名詞サ変", STEM, "さ変名詞", STEM, "T30", STEM},      // 名サ: a noun that takes する
    {0x24, 0x24, 0x24, "", "名詞サ変", STEM, "ざ変名詞", STEM, "T30", STEM},      // 名ザ: Mozc has no ザ変 noun (it files ざ変名詞 under 名詞サ変)
    {0x25, 0x25, 0x25, "", "名詞", STEM, "名詞", STEM, "T35", STEM},              // 名ラ: neither has the class
    {0x2A, 0x2A, 0x2A, "", "名詞", STEM, "名詞", STEM, "T35", STEM},              // 名物: a noun of things
    // Proper nouns and the nouns of places, persons, organisations.
    {0x70, 0x70, 0x70, "", "地名", STEM, "地名その他", STEM, "CN", STEM},        // 地名: place names
    {0x27, 0x27, 0x27, "", "地名", STEM, "地名その他", STEM, "CN", STEM},        // 名土: a noun of land
    {0x72, 0x72, 0x72, "", "人名", STEM, "人名", STEM, "JNM", STEM},              // 人名: person names (given names import here too)
    {0x71, 0x71, 0x71, "", "姓", STEM, "姓", STEM, "JNM", STEM},                  // 人姓: surnames
    {0x28, 0x28, 0x28, "", "人名", STEM, "人名", STEM, "JNM", STEM},              // 名人: a noun of persons
    {0x76, 0x76, 0x76, "", "固有名詞", STEM, "固有名詞", STEM, "T35", STEM},      // 固有: other proper nouns
    {0x74, 0x74, 0x74, "", "組織", STEM, "固有名詞", STEM, "T35", STEM},          // 企業: MS-IME has no organisation name
    {0x73, 0x73, 0x73, "", "組織", STEM, "固有名詞", STEM, "T35", STEM},          // 大学: neither has universities apart
    {0x29, 0x29, 0x29, "", "組織", STEM, "固有名詞", STEM, "T35", STEM},          // 名団: a noun of groups
    {0x75, 0x75, 0x75, "", "固有名詞", STEM, "固有名詞", STEM, "T35", STEM},      // 固物: named things
    // Numerals and single kanji.
    {0x2E, 0x2E, 0x2E, "", "数", STEM, "名詞", STEM, "T35", STEM},                // 数詞: MS-IME has no numeral name
    {0x2D, 0x2D, 0x2D, "", "数", STEM, "名詞", STEM, "T35", STEM},                // 数字: as 2E
    {0x4F, 0x4F, 0x4F, "", "名詞", STEM, "単漢字", STEM, "T35", STEM},            // 単漢: Mozc has none (it files 単漢字 under 名詞)
    // Words that do not conjugate.
    {0x13, 0x1A, 0x13, "", "副詞", STEM, "副詞", STEM, "F14", STEM},              // 副詞: adverbs
    {0x1B, 0x1B, 0x1B, "", "連体詞", STEM, "連体詞", STEM, "", STEM},          // 連体: adnominals
    {0x1C, 0x1C, 0x1C, "", "接続詞", STEM, "接続詞", STEM, "", STEM},          // 接続: conjunctions
    {0x1D, 0x1D, 0x1D, "", "助数詞", STEM, "助数詞", STEM, "", STEM},          // 助数: counters
    {0x1E, 0x1E, 0x1E, "", "感動詞", STEM, "感動詞", STEM, "", STEM},          // 感動: interjections
    // Suffixes and prefixes.
    {0x31, 0x3A, 0x34, "", "接尾一般", STEM, "接尾語", STEM, "", STEM},        // 接尾: 34 is the legend's marked code
    {0x2F, 0x2F, 0x2F, "", "接尾一般", STEM, "接尾語", STEM, "", STEM},        // 接尾 2F
    {0x3C, 0x3F, 0x3C, "", "接尾一般", STEM, "接尾語", STEM, "", STEM},        // 接尾 3C..3F
    {0x30, 0x30, 0x30, "", "接尾人名", STEM, "姓名接尾語", STEM, "", STEM},    // 接尾(人): after names (さん)
    {0x3B, 0x3B, 0x3B, "", "接尾地名", STEM, "地名接尾語", STEM, "", STEM},    // 接尾(地): after places (町)
    {0x40, 0x43, 0x40, "", "接頭語", STEM, "接頭語", STEM, "", STEM},          // 接頭: 40 is the legend's marked code
    {0x44, 0x44, 0x44, "", "接頭語", STEM, "地名接頭語", STEM, "", STEM},      // 接頭(地): Mozc has one prefix class
    {0x45, 0x45, 0x45, "", "接頭語", STEM, "姓名接頭語", STEM, "", STEM},      // 接頭(人)
    {0x46, 0x48, 0x46, "", "接頭語", STEM, "接頭語", STEM, "", STEM},          // 接頭 46..48
    // Adjectives and verbs, filed by stem under their conjugation class.
    {0x01, 0x09, 0x01, "い", "形容詞", FORM, "形容詞", FORM, "KY", FORM},        // 形容: 高 + い
    {0x50, 0x51, 0x50, "く", "動詞カ行五段", FORM, "か行五段", FORM, "K5", FORM},  // カ五: 書 + く
    {0x52, 0x53, 0x52, "く", "動詞カ行五段", FORM, "か行五段", FORM, "K5", FORM},  // カ特 (行く): neither has the class
    {0x54, 0x55, 0x54, "ぐ", "動詞ガ行五段", FORM, "が行五段", FORM, "G5", FORM},  // ガ五
    {0x56, 0x57, 0x56, "す", "動詞サ行五段", FORM, "さ行五段", FORM, "S5", FORM},  // サ五
    {0x58, 0x59, 0x58, "つ", "動詞タ行五段", FORM, "た行五段", FORM, "T5", FORM},  // タ五
    {0x5A, 0x5A, 0x5A, "ぬ", "動詞ナ行五段", FORM, "な行五段", FORM, "N5", FORM},  // ナ五
    {0x5B, 0x5C, 0x5B, "ぶ", "動詞バ行五段", FORM, "ば行五段", FORM, "B5", FORM},  // バ五
    {0x5D, 0x5E, 0x5D, "む", "動詞マ行五段", FORM, "ま行五段", FORM, "M5", FORM},  // マ五
    {0x5F, 0x61, 0x5F, "る", "動詞ラ行五段", FORM, "ら行五段", FORM, "R5", FORM},  // ラ五
    {0x62, 0x63, 0x62, "る", "動詞ラ行五段", FORM, "ら行五段", FORM, "R5", FORM},  // ラ特 (なさる): neither has the class
    {0x64, 0x65, 0x64, "う", "動詞ワ行五段", FORM, "あわ行五段", FORM, "W5", FORM},  // ワ五
    {0x66, 0x67, 0x66, "る", "動詞一段", FORM, "一段動詞", FORM, "", STEM},    // 一段
    {0x68, 0x68, 0x68, "る", "動詞カ変", FORM, "一段動詞", FORM, "", STEM},    // カ変 (来る): MS-IME has no class; nearest in dictionary form
    {0x69, 0x6A, 0x69, "する", "動詞サ変", FORM, "さ変名詞", STEM, "T30", STEM},  // サ変: MS-IME files the stem as a noun that takes する
    {0x6B, 0x6C, 0x6B, "ずる", "動詞ザ変", FORM, "ざ変名詞", STEM, "", STEM},  // ザ変: likewise
    {0x6D, 0x6D, 0x6D, "", "動詞サ変", STEM, "さ変名詞", STEM, "T30", STEM},      // サ本: its form is not known; exported as stored
    // The user codes.
    {0x78, 0x78, 0x78, "", "名詞", STEM, "名詞", STEM, "T35", STEM},              // 【名詞】
    {0x79, 0x79, 0x79, "", "人名", STEM, "人名", STEM, "JNM", STEM},              // 【人名】
    {0x7A, 0x7A, 0x7A, "", "地名", STEM, "地名その他", STEM, "CN", STEM},        // 【地名】
    {0x7B, 0x7B, 0x7B, "", "固有名詞", STEM, "固有名詞", STEM, "T35", STEM},      // 【固有】
    {0x7C, 0x7C, 0x7C, "", "名詞サ変", STEM, "さ変名詞", STEM, "T30", STEM},      // 【名サ】
    {0x7D, 0x7D, 0x7D, "", "名詞", STEM, "単漢字", STEM, "T35", STEM},            // 【単漢】
    // Names that are only read.
    {0, 0, 0x72, "", "名", STEM, "名", STEM, "", STEM},                        // given names: 人名 72
    {0, 0, 0x20, "", "", STEM, "その他自立語", STEM, "", STEM},                // MS-IME's other words: 名詞
    {0, 0, 0x21, "", "", STEM, "さ変形動名詞", STEM, "", STEM},                // 名形 (Mozc files it under 名詞形動)
    {0, 0, 0x70, "", "", STEM, "地名", STEM, "", STEM},                        // older MS-IME names
    {0, 0, 0x74, "", "", STEM, "組織", STEM, "", STEM},
    {0, 0, 0x74, "", "", STEM, "社名", STEM, "", STEM},
    {0, 0, 0x2E, "", "", STEM, "数詞", STEM, "", STEM},
    {0, 0, 0x2E, "", "", STEM, "数", STEM, "", STEM},
};

// Each column's fields of a row, by PosSystem.
struct PosColumn {
    const char* PosRow::*name;
    bool PosRow::*form;
};
constexpr PosColumn POS_COLUMNS[] = {
    {&PosRow::mozc, &PosRow::mozc_form},
    {&PosRow::msime, &PosRow::msime_form},
    {&PosRow::anthy, &PosRow::anthy_form},
};
constexpr size_t POS_COLUMN_COUNT = sizeof POS_COLUMNS / sizeof POS_COLUMNS[0];

const PosColumn* column_of(PosSystem system) {
    const auto i = static_cast<size_t>(system);
    return i < POS_COLUMN_COUNT ? &POS_COLUMNS[i] : nullptr;
}

}  // namespace

const PosRow* pos_row_of_code(uint8_t code) {
    if (code == 0) return nullptr;
    for (const PosRow& r : POS_TABLE) {
        if (code >= r.first && code <= r.last) return &r;
    }
    return nullptr;
}

const PosRow* pos_row_of_name(const std::string& name, PosSystem system) {
    if (name.empty() || column_of(system) == nullptr) return nullptr;
    for (const PosRow& r : POS_TABLE) {
        if (name == pos_row_name(r, system)) return &r;
    }
    return nullptr;
}

const char* pos_row_name(const PosRow& row, PosSystem system) {
    const PosColumn* c = column_of(system);
    return c == nullptr ? "" : row.*(c->name);
}

const char* pos_row_ending(const PosRow& row, PosSystem system) {
    const PosColumn* c = column_of(system);
    return c != nullptr && row.*(c->form) ? row.ending : "";
}

const char* pos_name_of_code(uint8_t code, PosSystem system) {
    const PosRow* r = pos_row_of_code(code);
    return r == nullptr || column_of(system) == nullptr ? nullptr : pos_row_name(*r, system);
}

uint8_t pos_code_of_name(const std::string& name, PosSystem system) {
    const PosRow* r = pos_row_of_name(name, system);
    return r == nullptr ? 0 : r->code;
}

const char* pos_form_ending(uint8_t code, PosSystem system) {
    const PosRow* r = pos_row_of_code(code);
    return r == nullptr ? "" : pos_row_ending(*r, system);
}
