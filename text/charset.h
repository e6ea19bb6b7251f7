// The terminal's character set, and conversion between it and Shift-JIS
// (code page 932), through the C library's iconv.
#pragma once

#include <cstddef>
#include <cstdint>

enum TermCharset { CHARSET_UTF8, CHARSET_EUCJP, CHARSET_SJIS };

// The locale's codeset name (nl_langinfo(CODESET)) mapped to the character
// set the terminal is written in: the locale's own when it holds Japanese,
// otherwise UTF-8.
TermCharset charset_from_codeset(const char* codeset);
const char* charset_iconv_name(TermCharset cs);

// The one answer to "which character set is the locale's" (LC_CTYPE as set
// by setlocale): the set the terminal is written in, and the iconv name of
// the set that text read from or written for the user is in: UTF-8 for a
// UTF-8 or plain ASCII locale, the Japanese set's name for a Japanese one,
// and otherwise the locale's own codeset.
TermCharset locale_charset();
const char* locale_iconv_name();

// Converts text in the terminal's character set into Shift-JIS: at most
// cap - 1 bytes and a NUL, never splitting a character.  A character that
// Shift-JIS lacks (or a byte that starts no character of cs) is dropped, or,
// when substitute is not 0, stands as that one byte.  Returns the length.
size_t charset_to_sjis(TermCharset cs, const char* in, size_t in_len, char* out, size_t cap, char substitute = 0);
