/*
 * Maps a locale's codeset name to a terminal character set and turns text of that set into bounded
 * Shift-JIS. Shift-JIS input is copied as it is, while the other sets go through iconv one
 * character at a time. Both paths stop at a null byte, or when the next character and the
 * terminator no longer fit, so a lack of room does not split a character.
 */
#include "platform/charset.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "kana/kana.h"

TermCharset charset_from_codeset(const char* codeset) {
    static const char* const sjis_names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS932"};
    static const char* const euc_names[] = {"EUC-JP", "EUCJP", "EUC-JP-MS", "EUCJP-MS"};
    for (const char* name : sjis_names) {
        if (strcasecmp(codeset, name) == 0) return CHARSET_SJIS;
    }
    for (const char* name : euc_names) {
        if (strcasecmp(codeset, name) == 0) return CHARSET_EUCJP;
    }
    return CHARSET_UTF8;
}

const char* charset_iconv_name(TermCharset cs) {
    switch (cs) {
        case CHARSET_SJIS: return "CP932";
        case CHARSET_EUCJP: return "EUC-JP";
        default: return "UTF-8";
    }
}

namespace {

// Length of the Shift-JIS character at p (1 or 2), given n bytes remain.
size_t sjis_char_length(const char* p, size_t n) {
    const auto b0 = static_cast<uint8_t>(p[0]);
    // A lead byte that ends the input or has no valid trail byte after it counts as one byte, so a
    // scan still advances.
    return (n >= 2 && is_sjis_lead(b0) && is_sjis_trail(static_cast<uint8_t>(p[1]))) ? 2 : 1;
}

size_t copy_sjis_bounded(const char* in, size_t in_len, char* out, size_t cap) {
    size_t o = 0;
    size_t i = 0;
    while (i < in_len && in[i] != 0) {
        const size_t n = sjis_char_length(in + i, in_len - i);
        // The 1 is for the terminator: with cap 4 and o at 2, a two-byte character needs 5, so it
        // is left out whole.
        if (o + n + 1 > cap) break;
        memcpy(out + o, in + i, n);
        o += n;
        i += n;
    }
    out[o] = 0;
    return o;
}

}  // namespace

size_t charset_to_sjis(TermCharset cs, const char* in, size_t in_len, char* out, size_t cap) {
    if (cap == 0) return 0;
    if (cs == CHARSET_SJIS) return copy_sjis_bounded(in, in_len, out, cap);
    iconv_t cd = iconv_open("CP932", charset_iconv_name(cs));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out[0] = 0;
        return 0;
    }
    size_t o = 0;
    size_t i = 0;
    while (i < in_len && in[i] != 0) {
        // One character at a time, so that the result stops at a boundary.
        char piece[8];
        char* src = const_cast<char*>(in + i);
        bool converted = false;
        // The length is found by trying: for the UTF-8 bytes E3 81 82, one and two bytes give
        // EINVAL (incomplete), and three convert to 82 A0, so n is 2 and i moves on by 3.
        for (size_t take = 1; take <= 4 && i + take <= in_len; ++take) {
            char* s = src;
            size_t s_left = take;
            char* d = piece;
            size_t d_left = sizeof piece;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &s, &s_left, &d, &d_left) != static_cast<size_t>(-1)) {
                const size_t n = sizeof piece - d_left;
                if (o + n + 1 > cap) {
                    i = in_len;  // full: the rest of the line is discarded
                } else {
                    memcpy(out + o, piece, n);
                    o += n;
                    i += take;
                }
                converted = true;
                break;
            }
            if (errno != EINVAL) break;  // EILSEQ: not a character of the set
        }
        if (!converted) ++i;  // drop one byte that does not convert
    }
    iconv_close(cd);
    out[o] = 0;
    return o;
}
