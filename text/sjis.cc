/*
 * Tests Shift-JIS bytes by range and measures characters with those tests.
 */
#include "text/sjis.h"

bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool is_sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// 0x81 before 0x7F, no trail byte, gives 1.
size_t sjis_char_length(const char* p, size_t n) {
    return n >= 2 && is_sjis_lead(static_cast<uint8_t>(p[0])) && is_sjis_trail(static_cast<uint8_t>(p[1])) ? 2 : 1;
}
