// Each Shift-JIS character's UTF-8 form, made at build time (see
// text/sjis_tables.h); the code points' forms are in sjis_forms.cc, so that
// a program that reads only one of the two links only that one.
#include "text/sjis_tables.h"

const SjisChar SJIS_CHARS[SJIS_ROWS][256] = {
#include "sjis_chars.inc"
};
