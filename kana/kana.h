// The kana/ room (qira_kana): the reading codes, their tables, input
// conversion, display texts, and the romaji table (romaji.h).  It uses
// text/ only.
//
// Reading codes, their three character tables, conversion of a typed reading
// into codes, and the display texts of readings and words.
//
// A reading code string is a NUL-terminated string of one-byte KanaCodes, at
// most 32 codes: the kana ぁ..ん at 0x02..0x54 in JIS order, ヴ at 0x55, ー at
// 0x56, and printable ASCII 0x21..0x7E at 0xA1..0xFE (ASCII + 0x80).  All
// other values stand for no character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/sjis.h"

using KanaCode = uint8_t;

constexpr int MAX_READING_CODES = 32;

// Indexed by code.  hiragana_table and katakana_table hold a Shift-JIS
// double-byte character (lead * 256 + trail); halfwidth_table holds a
// single-byte character in its low byte and in bits 8..11 the voicing mark
// that follows it (1: 0xDE ﾞ, 2: 0xDF ﾟ).
extern const uint16_t hiragana_table[256];
extern const uint16_t katakana_table[256];
extern const uint16_t halfwidth_table[256];

// Converts a typed Shift-JIS line into at most 32 codes plus NUL in `out`
// (at least 33 bytes).  Characters without a code are dropped silently.
void kana_from_input(KanaCode* out, const char* text);

// Display texts: NUL-terminated Shift-JIS whose byte length is its width in
// screen columns.  Each renderer writes at most DISPLAY_TEXT_MAX bytes and the
// NUL into `out`, cutting at a character boundary, and returns the width.
constexpr int DISPLAY_TEXT_MAX = 65;  // bytes before the NUL (66-byte fields)

// The single-byte character shown in place of a control byte of a word text.
constexpr char CONTROL_SUBSTITUTE = '?';

uint16_t copy_word_text(char* out, const char* word_text);
uint16_t kana_to_hiragana(char* out, const KanaCode* reading);
uint16_t kana_to_katakana(char* out, const KanaCode* reading);
uint16_t kana_to_halfwidth(char* out, const KanaCode* reading);
uint16_t word_display_text(char* out, const char* word_text, const KanaCode* reading);
