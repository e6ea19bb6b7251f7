// sjis_tables OUT: writes the C++ source of the Shift-JIS (code page 932)
// tables that text/convert.cc reads, asking the C library's iconv once for
// every code, so that the programs need not ask it character by character
// as they run.  It uses nothing of the project (the text room is built from
// what it writes).
//
// What it asks, and how the answers are written (text/sjis_tables.h):
//   - every byte alone and every lead byte (0x81..0x9F, 0xE0..0xFC) with each
//     of the 256 bytes after it: whether iconv converts the bytes, from a
//     fresh state, into at most 6 bytes of UTF-8 (those bytes), and whether
//     they convert back to the same bytes: an SjisChar (text/convert.h);
//   - every code point below U+10000: the bytes iconv gives its UTF-8 form,
//     when they are one or two;
//   - every code point below U+10000: the EUC-JP bytes iconv gives its UTF-8
//     form, when they are one to three (text/encode.h's EucJpForm), by pages
//     of 256 code points, a page without any left out.
// No converter: the build stops.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/sjis_tables.h"

namespace {

// Converts n bytes from a fresh state into at most *out_len bytes: false
// when any byte does not convert, the input ends inside a character or the
// output does not fit.
bool convert(iconv_t cd, const char* in, size_t n, char* out, size_t* out_len) {
    char* src = const_cast<char*>(in);
    size_t left = n;
    char* dst = out;
    size_t room = *out_len;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0) return false;
    if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1)) return false;
    *out_len -= room;
    return true;
}

size_t utf8_of(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;  // no character
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

// The initializer of one character's SjisChar: {converts, round_trips,
// len, {utf8 bytes}}.
std::string char_entry(iconv_t to_utf8, iconv_t to_sjis, const char* bytes, size_t n) {
    char utf8[SJIS_UTF8_ROOM];
    size_t len = sizeof utf8;
    if (!convert(to_utf8, bytes, n, utf8, &len)) return "{},";
    char back[4];
    size_t back_len = sizeof back;
    const bool round_trips = convert(to_sjis, utf8, len, back, &back_len) && back_len == n && memcmp(back, bytes, n) == 0;
    std::string e = round_trips ? "{1,1," : "{1,0,";
    e += std::to_string(len) + ",{";
    for (size_t i = 0; i < len; ++i) {
        char hex[8];
        snprintf(hex, sizeof hex, "'\\x%02X',", static_cast<unsigned>(static_cast<uint8_t>(utf8[i])));
        e += hex;
    }
    return e + "}},";
}

uint16_t form_entry(iconv_t to_sjis, uint32_t cp) {
    char utf8[4];
    const size_t n = utf8_of(cp, utf8);
    char out[2];
    size_t len = sizeof out;
    if (n == 0 || !convert(to_sjis, utf8, n, out, &len)) return 0;
    if (len == 1) return static_cast<uint16_t>(SJIS_FORM_ENTRY_ONE | static_cast<uint8_t>(out[0]));
    if (len == 2) return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: sjis_tables CHARS.inc FORMS.inc EUC_PAGES.inc EUC_FORMS.inc\n");
        return 2;
    }
    iconv_t to_utf8 = iconv_open("UTF-8", "CP932");
    iconv_t to_sjis = iconv_open("CP932", "UTF-8");
    iconv_t to_euc = iconv_open("EUC-JP", "UTF-8");
    if (to_utf8 == reinterpret_cast<iconv_t>(-1) || to_sjis == reinterpret_cast<iconv_t>(-1) ||
        to_euc == reinterpret_cast<iconv_t>(-1)) {
        fprintf(stderr, "sjis_tables: iconv converts no CP932 or EUC-JP here: %s\n", strerror(errno));
        return 1;
    }
    std::string chars = "// Made by buildtools/sjis_tables from the C library's iconv: not to be edited.\n";
    char buf[32];
    for (int row = 0; row < SJIS_ROWS; ++row) {
        const int lead = sjis_row_lead(row);
        chars += "{";
        for (int b = 0; b < 256; ++b) {
            const char bytes[2] = {static_cast<char>(lead == 0 ? b : lead), static_cast<char>(b)};
            chars += char_entry(to_utf8, to_sjis, bytes, lead == 0 ? 1 : 2);
            if (b % 8 == 7) chars += "\n";
        }
        chars += "},\n";
    }
    std::string forms = "// Made by buildtools/sjis_tables from the C library's iconv: not to be edited.\n";
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
        snprintf(buf, sizeof buf, "0x%X,", form_entry(to_sjis, cp));
        forms += buf;
        if (cp % 32 == 31) forms += "\n";
    }
    std::string euc_pages = "// Made by buildtools/sjis_tables from the C library's iconv: not to be edited.\n";
    std::string euc_forms = euc_pages;
    int pages = 0;
    for (uint32_t page = 0; page < 0x100; ++page) {
        std::string rows;
        bool any = false;
        for (uint32_t cp = page << 8; cp < (page + 1) << 8; ++cp) {
            char utf8[4];
            const size_t n = utf8_of(cp, utf8);
            char out[8];
            size_t len = sizeof out;
            if (n == 0 || !convert(to_euc, utf8, n, out, &len) || len == 0 || len > 3) {
                rows += "{},";
            } else {
                any = true;
                rows += "{" + std::to_string(len) + ",{";
                for (size_t i = 0; i < len; ++i) {
                    snprintf(buf, sizeof buf, "'\\x%02X',", static_cast<unsigned>(static_cast<uint8_t>(out[i])));
                    rows += buf;
                }
                rows += "}},";
            }
            if (cp % 8 == 7) rows += "\n";
        }
        if (any) {
            euc_forms += "{" + rows + "},\n";
            ++pages;
        }
        euc_pages += std::to_string(any ? pages : 0) + (page % 16 == 15 ? ",\n" : ",");
    }
    iconv_close(to_utf8);
    iconv_close(to_sjis);
    iconv_close(to_euc);
    const std::string texts[4] = {chars, forms, euc_pages, euc_forms};
    for (int k = 0; k < 4; ++k) {
        const std::string path = argv[1 + k];
        const std::string part = path + ".part";
        FILE* f = fopen(part.c_str(), "w");
        if (f == nullptr || fwrite(texts[k].data(), 1, texts[k].size(), f) != texts[k].size() || fclose(f) != 0 ||
            rename(part.c_str(), path.c_str()) != 0) {
            fprintf(stderr, "sjis_tables: %s: %s\n", path.c_str(), strerror(errno));
            return 1;
        }
    }
    return 0;
}
