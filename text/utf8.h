// UTF-8 sequences: a lead byte 0x00..0x7F (one byte), 0xC2..0xDF (two),
// 0xE0..0xEF (three) or 0xF0..0xF4 (four), then that many minus one
// continuation bytes 0x80..0xBF.  Overlong forms, surrogates and code points
// past U+10FFFF are not characters.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t UTF8_MAX_LENGTH = 4;

// Length of the sequence that lead starts, 1..4; 0 when lead cannot start one
// (a continuation byte, 0xC0, 0xC1, 0xF5..0xFF).
size_t utf8_sequence_length(uint8_t lead);

// Decodes the character at p with n bytes remaining: its length, with the
// code point in *cp; 0 when the bytes are not a whole, well-formed character.
// Here, so that the loops over text inline it.
inline size_t utf8_decode(const char* p, size_t n, uint32_t* cp) {
    if (n == 0) return 0;
    const auto lead = static_cast<uint8_t>(p[0]);
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    const size_t len = utf8_sequence_length(lead);
    if (len == 0 || len > n) return 0;
    constexpr uint8_t LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t v = lead & LEAD_BITS[len];
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<uint8_t>(p[i]);
        if ((b & 0xC0) != 0x80) return 0;
        v = v << 6 | (b & 0x3F);
    }
    constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < SMALLEST[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

// Writes the UTF-8 form of cp (at most U+10FFFF, not a surrogate) to out:
// its length, 1..4; 0 for a value that is no character.
size_t utf8_encode(uint32_t cp, char out[UTF8_MAX_LENGTH]);
