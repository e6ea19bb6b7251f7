// The Shift-JIS (code page 932) tables made at build time by asking the C
// library's iconv once for every code (buildtools/sjis_tables): each
// character's UTF-8 form, and each code point's Shift-JIS form.
// text/convert.cc reads them; what they hold is what iconv gives, as the
// tests check over every code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/convert.h"

// The lead byte of a row of characters (SJIS_ROWS, sjis_row_of in
// text/convert.h): 0 for the bytes alone.
constexpr int sjis_row_lead(int row) { return row == 0 ? 0 : row <= 31 ? 0x80 + row : 0xE0 + (row - 32); }
static_assert(sjis_row_of(static_cast<uint8_t>(sjis_row_lead(31))) == 31 && sjis_row_of(static_cast<uint8_t>(sjis_row_lead(32))) == 32 &&
              sjis_row_of(static_cast<uint8_t>(sjis_row_lead(SJIS_ROWS - 1))) == SJIS_ROWS - 1);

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
