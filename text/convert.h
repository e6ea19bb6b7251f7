// Conversion between character sets through the C library's iconv, in one
// place: a small piece with a converter the caller keeps open, a whole text
// with converters kept open for the run, and the UTF-8 form of each
// Shift-JIS (code page 932) character and the Shift-JIS form of each code
// point from tables made at build time from iconv (text/sjis_tables.h).
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>

inline const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);

// Converts the n bytes at in, from a fresh conversion state, into at most
// *out_len bytes at out, and sets *out_len to the bytes written.  False when
// a byte does not convert, the input ends inside a character (errno as iconv
// left it: EILSEQ, EINVAL) or the output does not fit (E2BIG).
bool convert_piece(iconv_t cd, const char* in, size_t n, char* out, size_t* out_len);

// The bytes of one code point in the character set to (an iconv name), from
// UTF-8 and a fresh state, through a converter the asking thread keeps for
// that set (threads may ask at once): how many were written to out, 0 when
// the code point has none or its form takes more than cap bytes.
size_t code_point_bytes(const char* to, uint32_t cp, char* out, size_t cap);

// Converts a whole text between character sets (iconv names); each byte that
// does not convert becomes the substitute (false when any did, or when no
// converter for the pair exists).
bool convert_text(const char* to, const char* from, const std::string& in, std::string* out,
                  const char* substitute = "");

// UTF-8 from Shift-JIS and back; characters that do not convert are left out
// (false when any was).
bool sjis_to_utf8(const std::string& sjis, std::string* utf8);
bool utf8_to_sjis(const std::string& utf8, std::string* sjis);

// The UTF-8 form of one Shift-JIS character: lead 0 for the single-byte
// character b, otherwise the double-byte character lead b, as iconv
// converts its bytes.
struct SjisChar {
    bool converts;     // iconv gives it a UTF-8 form
    bool round_trips;  // and that form converts back to the same bytes
    uint8_t len;       // bytes of utf8
    char utf8[6];      // not NUL-terminated
};
// The bytes alone and the lead bytes' rows are read from the table made at
// build time (text/sjis_tables.h): row 0 the bytes alone, rows 1..31 the
// lead bytes 0x81..0x9F and rows 32..60 the lead bytes 0xE0..0xFC, each
// with every byte after it.  A pair whose first byte is no lead byte is
// asked of iconv once.
constexpr int SJIS_ROWS = 61;
constexpr int sjis_row_of(uint8_t lead) {
    return lead == 0                     ? 0
           : lead >= 0x81 && lead <= 0x9F ? lead - 0x80
           : lead >= 0xE0 && lead <= 0xFC ? 32 + (lead - 0xE0)
                                          : -1;
}
extern const SjisChar SJIS_CHARS[SJIS_ROWS][256];
const SjisChar& sjis_char_asked(uint8_t lead, uint8_t b);
inline const SjisChar& sjis_char(uint8_t lead, uint8_t b) {
    const int row = sjis_row_of(lead);
    return row >= 0 ? SJIS_CHARS[row][b] : sjis_char_asked(lead, b);
}

// Appends the UTF-8 form of a Shift-JIS text to *out through sjis_char, with
// the result of sjis_to_utf8: where a character does not convert its first
// byte is left out and the next byte read afresh (false when any was).
bool append_sjis_as_utf8(const char* sjis, size_t n, std::string* out);

// The Shift-JIS form of one code point, as iconv gives it from UTF-8 (its
// encoder is lenient: U+301C and U+FF5E both give 8160; of CP932's duplicate
// codes it gives one): below U+10000 from the table made at build time,
// past it asked of iconv.  Several threads may ask at once.
struct SjisForm {
    uint8_t len;      // 0: no form
    char bytes[2];
};
SjisForm sjis_form(uint32_t cp);

// The same form as one number: SJIS_FORM_ONE with the byte in bits 0..7,
// or SJIS_FORM_TWO with the lead byte in bits 8..15 and the trail byte in
// bits 0..7; 0 in the length bits for none.
constexpr uint32_t SJIS_FORM_LENGTH = 0x30000;
constexpr uint32_t SJIS_FORM_ONE = 0x10000;
constexpr uint32_t SJIS_FORM_TWO = 0x20000;
uint32_t sjis_form_bits(uint32_t cp);

// UTF-8 text (n bytes at in) to Shift-JIS in at most cap bytes at out, as
// utf8_to_sjis converts it, with *out_len the bytes written; false, with
// what converted before it written, when a byte is no part of a whole
// character, a character has no form or the output does not fit.
bool utf8_to_sjis_into(const char* in, size_t n, char* out, size_t cap, size_t* out_len);


// EUC-JP text to UTF-8 exactly as convert_text("UTF-8", "EUC-JP", ...)
// converts it (each byte that does not convert becomes the substitute), one
// pass over the text through tables of each character filled from iconv at
// first use of its row.  False when any byte did not convert.
bool euc_jp_to_utf8(const std::string& in, std::string* out, const char* substitute);
