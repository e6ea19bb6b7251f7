// Each code point's Shift-JIS form (text/convert.h's sjis_form): the table
// made at build time (see text/sjis_tables.h), iconv past it.  Apart from
// convert.cc, so that a program that asks no code point's form links none
// of it.
#include <cstring>

#include "text/convert.h"
#include "text/sjis_tables.h"
#include "text/utf8.h"

const uint16_t SJIS_FORMS[0x10000] = {
#include "sjis_forms.inc"
};

namespace {

// The forms of the code points below U+10000 are the table's, made at
// build time; above it code page 932 has no character, and iconv is asked
// each time.
SjisForm ask_form(uint32_t cp) {
    SjisForm f{};
    f.len = static_cast<uint8_t>(code_point_bytes("CP932", cp, f.bytes, sizeof f.bytes));
    return f;
}

// A form as sjis_form_bits gives it: a lone byte in bits 0..7, a pair in
// bits 8..15 and 0..7.
uint32_t form_bits(const SjisForm& f) {
    const auto b0 = static_cast<uint32_t>(static_cast<uint8_t>(f.bytes[0]));
    const auto b1 = static_cast<uint32_t>(static_cast<uint8_t>(f.bytes[1]));
    if (f.len == 1) return SJIS_FORM_ONE | b0;
    if (f.len == 2) return SJIS_FORM_TWO | b0 << 8 | b1;
    return 0;
}

}  // namespace

uint32_t sjis_form_bits(uint32_t cp) {
    if (cp >= 0x10000) return form_bits(ask_form(cp));
    const uint32_t v = SJIS_FORMS[cp];
    if (v == 0) return 0;
    return v < 0x8100 ? SJIS_FORM_ONE | (v & 0xFF) : SJIS_FORM_TWO | v;
}

SjisForm sjis_form(uint32_t cp) {
    if (cp >= 0x10000) return ask_form(cp);
    const uint32_t v = sjis_form_bits(cp);
    SjisForm f{};
    if ((v & SJIS_FORM_LENGTH) == SJIS_FORM_ONE) {
        f.len = 1;
        f.bytes[0] = static_cast<char>(v & 0xFF);
    } else if ((v & SJIS_FORM_LENGTH) == SJIS_FORM_TWO) {
        f.len = 2;
        f.bytes[0] = static_cast<char>(v >> 8 & 0xFF);
        f.bytes[1] = static_cast<char>(v & 0xFF);
    }
    return f;
}

bool utf8_to_sjis_into(const char* in, size_t n, char* out, size_t cap, size_t* out_len) {
    size_t o = 0;
    bool whole = true;
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        const size_t len = utf8_decode(in + i, n - i, &cp);
        if (len == 0) {
            whole = false;
            break;
        }
        const SjisForm f = sjis_form(cp);
        if (f.len == 0 || f.len > cap - o) {
            whole = false;
            break;
        }
        memcpy(out + o, f.bytes, f.len);
        o += f.len;
        i += len;
    }
    *out_len = o;
    return whole;
}

