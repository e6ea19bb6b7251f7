#include "text/sjis_tables.h"

const SjisChar SJIS_CHARS[SJIS_ROWS][256] = {
#include "sjis_chars.inc"
};

const uint16_t SJIS_FORMS[0x10000] = {
#include "sjis_forms.inc"
};
