// The text/ room (qira_text), the lowest layer: the text codecs, Shift-JIS
// bytes (sjis.h), UTF-8 (utf8.h), conversion through iconv (convert.h) and
// the locale's character set (charset.h).  It uses no other room.
//
// Shift-JIS (code page 932) bytes.  A double-byte character is a lead byte
// 0x81..0x9F or 0xE0..0xFC followed by a trail byte 0x40..0x7E or
// 0x80..0xFC; every other byte is a single-byte character.
#pragma once

#include <cstddef>
#include <cstdint>

bool is_sjis_lead(uint8_t b);
bool is_sjis_trail(uint8_t b);

// Length of the character at p (1 or 2) when n bytes remain (n >= 1): 2 only
// for a lead byte with its trail byte inside the n.
size_t sjis_char_length(const char* p, size_t n);
