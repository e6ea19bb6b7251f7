#include "text/charset.h"

#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "text/convert.h"
#include "text/sjis.h"
#include "text/utf8.h"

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

TermCharset locale_charset() { return charset_from_codeset(nl_langinfo(CODESET)); }

const char* locale_iconv_name() {
    const char* codeset = nl_langinfo(CODESET);
    const TermCharset cs = charset_from_codeset(codeset);
    if (cs != CHARSET_UTF8 || strcmp(codeset, "ANSI_X3.4-1968") == 0) return charset_iconv_name(cs);
    return codeset;
}

namespace {

size_t copy_sjis_bounded(const char* in, size_t in_len, char* out, size_t cap) {
    size_t o = 0;
    size_t i = 0;
    while (i < in_len && in[i] != 0) {
        const size_t n = sjis_char_length(in + i, in_len - i);
        if (o + n + 1 > cap) break;
        memcpy(out + o, in + i, n);
        o += n;
        i += n;
    }
    out[o] = 0;
    return o;
}

// Bytes the character at in takes in cs, for one that does not convert: the
// whole character (so that no tail of it is taken for a character of its
// own); for UTF-8 that is not well formed, the lead byte and the tail bytes
// that follow it, as far as its length goes.
size_t unconvertible_length(TermCharset cs, const char* in, size_t n) {
    if (cs == CHARSET_UTF8) {
        uint32_t cp = 0;
        if (const size_t len = utf8_decode(in, n, &cp); len > 0) return len;
        const size_t want = utf8_sequence_length(static_cast<uint8_t>(in[0]));
        size_t len = 1;
        while (len < want && len < n && (static_cast<uint8_t>(in[len]) & 0xC0) == 0x80) ++len;
        return len;
    }
    // EUC-JP: 0x8E and a kana byte, 0x8F and two bytes of JIS X 0212, or two
    // bytes of JIS X 0208; the bytes after the first 0xA1..0xFE.
    const auto lead = static_cast<uint8_t>(in[0]);
    const size_t len = lead == 0x8F ? 3 : (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE)) ? 2 : 1;
    if (len > n) return 1;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(in[k]);
        if (b < 0xA1 || b > 0xFE) return 1;
    }
    return len;
}

}  // namespace

size_t charset_to_sjis(TermCharset cs, const char* in, size_t in_len, char* out, size_t cap, char substitute) {
    if (cap == 0) return 0;
    if (cs == CHARSET_SJIS) return copy_sjis_bounded(in, in_len, out, cap);
    iconv_t cd = iconv_open("CP932", charset_iconv_name(cs));
    if (cd == NO_ICONV) {
        out[0] = 0;
        return 0;
    }
    size_t o = 0;
    size_t i = 0;
    while (i < in_len && in[i] != 0) {
        // One character at a time, so that the result stops at a boundary.
        char piece[8];
        bool converted = false;
        for (size_t take = 1; take <= 4 && i + take <= in_len; ++take) {
            size_t n = sizeof piece;
            if (convert_piece(cd, in + i, take, piece, &n)) {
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
        if (converted) continue;
        i += unconvertible_length(cs, in + i, in_len - i);
        if (substitute != 0) {
            if (o + 2 > cap) break;
            out[o++] = substitute;
        }
    }
    iconv_close(cd);
    out[o] = 0;
    return o;
}
