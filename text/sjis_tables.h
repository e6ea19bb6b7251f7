// The Shift-JIS (code page 932) tables made at build time by asking the C
// library's iconv once for every code (buildtools/sjis_tables): each
// character's UTF-8 form, and each code point's Shift-JIS form.
// text/convert.cc reads them; what they hold is what iconv gives, as the
// tests check over every code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/convert.h"

// The rows of characters: row 0 the bytes alone, rows 1..31 the lead bytes
// 0x81..0x9F and rows 32..60 the lead bytes 0xE0..0xFC, each with every
// byte after it.
constexpr int SJIS_ROWS = 61;  // as sjis_char (text/convert.h) reads them
constexpr int sjis_row_lead(int row) { return row == 0 ? 0 : row <= 31 ? 0x80 + row : 0xE0 + (row - 32); }
constexpr int sjis_lead_row(uint8_t lead) {
    return lead >= 0x81 && lead <= 0x9F ? lead - 0x80 : lead >= 0xE0 && lead <= 0xFC ? 32 + (lead - 0xE0) : -1;
}

// Each character of a row as sjis_char gives it: what iconv makes of its
// bytes from a fresh state (into at most SJIS_UTF8_ROOM bytes of UTF-8),
// and whether that converts back to the same bytes.
constexpr size_t SJIS_UTF8_ROOM = sizeof(SjisChar::utf8);
static_assert(sizeof SJIS_CHARS / sizeof SJIS_CHARS[0] == SJIS_ROWS);

// A code point's form, below U+10000: 0 for none, SJIS_FORM_ENTRY_ONE | b
// for the byte b alone, lead << 8 | trail for two bytes (a lead byte is
// 0x81 or more, so the two never meet).
constexpr uint16_t SJIS_FORM_ENTRY_ONE = 0x100;
extern const uint16_t SJIS_FORMS[0x10000];
