/*
 * Turns code points into EUC-JP by table lookup and UTF-8 into UTF-16LE by bit arithmetic. The
 * EUC-JP side picks a page by the high byte and an entry by the low one, going to iconv only from
 * U+10000 up. The UTF-16LE side tries its shortcuts for ASCII and three-byte sequences first and
 * leaves whatever they decline to utf8_decode, whose refusal alone drops a byte.
 */
#include "text/encode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "text/convert.h"
#include "text/utf8.h"

extern const uint8_t EUC_JP_PAGES[256];
extern const EucJpForm EUC_JP_FORMS[][256];

namespace {

// One code point alone through iconv (past the table).
EucJpForm ask(uint32_t cp) {
    EucJpForm f{};
    f.len = static_cast<uint8_t>(code_point_bytes("EUC-JP", cp, f.bytes, sizeof f.bytes));
    return f;
}

}  // namespace

EucJpForm euc_jp_form(uint32_t cp) {
    if (cp >= 0x10000) return ask(cp);
    const uint8_t page = EUC_JP_PAGES[cp >> 8];
    // Page numbers start at 1 because 0 marks a page with no forms: U+3042 takes entry 0x42 of the
    // page listed for 0x30.
    return page == 0 ? EucJpForm{} : EUC_JP_FORMS[page - 1][cp & 0xFF];
}

void euc_jp_forms(const uint32_t* cps, size_t n, EucJpForm* forms) {
    for (size_t i = 0; i < n; ++i) forms[i] = euc_jp_form(cps[i]);
}

bool append_utf8_as_utf16le(const char* in, size_t n, std::string* out) {
    bool whole = true;
    const size_t start = out->size();
    out->resize(start + 2 * n);  // no character takes more than twice its UTF-8 bytes
    // o points into the string's own storage, so *out must not grow again until the final resize.
    char* o = out->data() + start;
    for (size_t i = 0; i < n;) {
#if defined(__SSE2__)
        // Sixteen ASCII bytes at once, each widened to two.
        if (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            // The mask collects each byte's top bit; 0 means all sixteen are ASCII.
            if (_mm_movemask_epi8(v) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
                o += 32;
                i += 16;
                continue;
            }
        }
#endif
        const auto b = static_cast<uint8_t>(in[i]);
        if (b < 0x80) {
            o[0] = static_cast<char>(b);
            o[1] = 0;
            o += 2;
            ++i;
            continue;
        }
        // Three bytes (the kana and kanji), whole and well formed: as
        // utf8_decode reads them, without its call.
        if ((b & 0xF0) == 0xE0 && n - i >= 3) {
            const auto c1 = static_cast<uint8_t>(in[i + 1]), c2 = static_cast<uint8_t>(in[i + 2]);
            const uint32_t v = (b & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (c2 & 0x3Fu);
            if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80 && v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                o[0] = static_cast<char>(v & 0xFF);
                o[1] = static_cast<char>(v >> 8);
                o += 2;
                i += 3;
                continue;
            }
        }
        uint32_t cp;
        const size_t len = utf8_decode(in + i, n - i, &cp);
        if (len == 0) {
            whole = false;
            // Skipping just one byte lets the next be read afresh: E3 41 still yields the A.
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give D83D, the low ten 0x200
            // give DE00.
            const uint32_t hi = 0xD800 + ((cp - 0x10000) >> 10), lo = 0xDC00 + ((cp - 0x10000) & 0x3FF);
            o[0] = static_cast<char>(hi & 0xFF);
            o[1] = static_cast<char>(hi >> 8);
            o[2] = static_cast<char>(lo & 0xFF);
            o[3] = static_cast<char>(lo >> 8);
            o += 4;
        } else {
            o[0] = static_cast<char>(cp & 0xFF);
            o[1] = static_cast<char>(cp >> 8);
            o += 2;
        }
    }
    // Cuts off the unused part of the worst-case size.
    out->resize(static_cast<size_t>(o - out->data()));
    return whole;
}
