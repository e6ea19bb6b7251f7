#include "text/encode.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstring>

#include "text/convert.h"
#include "text/utf8.h"

namespace {

iconv_t to_euc() {
    static iconv_t cd = iconv_open("EUC-JP", "UTF-8");
    return cd;
}

// The same from code points as wchar_t (iconv's own form of them, so one
// step where UTF-8 takes two: the same EUC-JP, in half the time); one a
// thread, so that rows of forms can be worked out on two at once.
struct WideToEuc {
    iconv_t cd = iconv_open("EUC-JP", "WCHAR_T");
    WideToEuc() = default;
    WideToEuc(const WideToEuc&) = delete;
    WideToEuc& operator=(const WideToEuc&) = delete;
    ~WideToEuc() {
        if (cd != NO_ICONV) iconv_close(cd);
    }
};
iconv_t wide_to_euc() {
    thread_local WideToEuc w;
    return w.cd;
}

// The length of the EUC-JP character whose first byte is b: 8F and two
// bytes (JIS X 0212), 8E or A1..FE and one, any other byte alone (iconv
// writes U+0080..U+009F as those single bytes).
size_t euc_length(uint8_t b) { return b == 0x8F ? 3 : b == 0x8E || (b >= 0xA1 && b <= 0xFE) ? 2 : 1; }

// One code point alone through iconv.
EucJpForm ask(uint32_t cp) {
    EucJpForm f{};
    char utf8[UTF8_MAX_LENGTH];
    const size_t n = utf8_encode(cp, utf8);
    char out[8];
    size_t len = sizeof out;
    if (n == 0 || to_euc() == NO_ICONV || !convert_piece(to_euc(), utf8, n, out, &len)) return f;
    if (len == 0 || len > sizeof f.bytes) return f;
    f.len = static_cast<uint8_t>(len);
    memcpy(f.bytes, out, len);
    return f;
}

struct FormEntry {
    bool known;
    EucJpForm f;
};
FormEntry forms_below_10000[0x10000];

// At most this many code points go to iconv in one call.
constexpr size_t BATCH = 256;

// The forms of at most BATCH code points in one iconv call, passing over
// each one iconv refuses; false where the output does not split into one
// character a code point as expected.
bool forms_together(const uint32_t* cps, size_t count, EucJpForm* forms) {
    static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wchar_t holds a code point");
    // The code points UTF-8 has (no surrogate, none past U+10FFFF), each
    // with its place in cps.
    wchar_t in[BATCH];
    size_t place[BATCH];
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        char utf8[UTF8_MAX_LENGTH];
        if (utf8_encode(cps[i], utf8) == 0) continue;
        place[n] = i;
        in[n++] = static_cast<wchar_t>(cps[i]);
    }
    bool converted[BATCH] = {};
    char out[BATCH * 4];
    char* dst = out;
    size_t room = sizeof out;
    if (wide_to_euc() == NO_ICONV) return false;
    iconv(wide_to_euc(), nullptr, nullptr, nullptr, nullptr);
    char* const start = reinterpret_cast<char*>(in);
    char* src = start;
    size_t left = n * sizeof(wchar_t);
    size_t next = 0;  // the first of in not yet judged
    while (left > 0) {
        const size_t r = iconv(wide_to_euc(), &src, &left, &dst, &room);
        const auto consumed = static_cast<size_t>(src - start);
        if (consumed % sizeof(wchar_t) != 0) return false;
        const size_t done = consumed / sizeof(wchar_t);
        for (; next < done; ++next) converted[place[next]] = true;
        if (r != static_cast<size_t>(-1)) break;
        if (errno != EILSEQ || next >= n) return false;
        src += sizeof(wchar_t);  // passes over the code point iconv refuses
        left -= sizeof(wchar_t);
        ++next;
    }
    const auto produced = static_cast<size_t>(dst - out);
    size_t o = 0;
    for (size_t i = 0; i < count; ++i) {
        forms[i] = EucJpForm{};
        if (!converted[i]) continue;
        const size_t l = o < produced ? euc_length(static_cast<uint8_t>(out[o])) : 0;
        if (l == 0 || o + l > produced) return false;
        forms[i].len = static_cast<uint8_t>(l);
        memcpy(forms[i].bytes, out + o, l);
        o += l;
    }
    return o == produced;
}

}  // namespace

EucJpForm euc_jp_form(uint32_t cp) {
    if (cp >= 0x10000) return ask(cp);
    FormEntry& e = forms_below_10000[cp];
    if (!e.known) e = FormEntry{true, ask(cp)};
    return e.f;
}

void euc_jp_forms(const uint32_t* cps, size_t n, EucJpForm* forms) {
    for (size_t i = 0; i < n; i += BATCH) {
        const size_t count = n - i < BATCH ? n - i : BATCH;
        if (forms_together(cps + i, count, forms + i)) continue;
        for (size_t k = 0; k < count; ++k) forms[i + k] = ask(cps[i + k]);
    }
}

bool append_utf8_as_utf16le(const char* in, size_t n, std::string* out) {
    bool whole = true;
    const size_t start = out->size();
    out->resize(start + 2 * n);  // no character takes more than twice its UTF-8 bytes
    char* o = out->data() + start;
    for (size_t i = 0; i < n;) {
#if defined(__SSE2__)
        // Sixteen ASCII bytes at once, each widened to two.
        if (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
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
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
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
    out->resize(static_cast<size_t>(o - out->data()));
    return whole;
}
