// Encoders of Unicode text into EUC-JP and UTF-16LE that give the bytes
// iconv gives from UTF-8, without a call into iconv a character: EUC-JP
// through a table of each code point's form made at build time from iconv
// (text/euc_jp_tables.cc), UTF-16LE worked out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The EUC-JP form of one code point as iconv gives it from UTF-8: one byte
// (ASCII), two (JIS X 0208, 8E and a half-width katakana) or three (8F and
// JIS X 0212); len 0 when iconv gives it none (a surrogate, a code point
// past U+10FFFF).  Below U+10000 from the table; past it asked of iconv.
// Threads may ask at once.
struct EucJpForm {
    uint8_t len;
    char bytes[3];
};
EucJpForm euc_jp_form(uint32_t cp);
// The forms of n code points at once.
void euc_jp_forms(const uint32_t* cps, size_t n, EucJpForm* forms);

// UTF-8 text (n bytes at in) appended to *out as UTF-16LE, as
// convert_text("UTF-16LE", "UTF-8", ...) converts it: a byte that starts no
// whole, well-formed character is left out (false when any was).
bool append_utf8_as_utf16le(const char* in, size_t n, std::string* out);
