// The EUC-JP form of each code point below U+10000 as iconv gives it from
// UTF-8, made at build time (buildtools/sjis_tables): the pages of 256 code
// points that hold any form, and for each page of the 256 its place + 1
// among them (0: a page of none).
#include "text/encode.h"

extern const uint8_t EUC_JP_PAGES[256];
extern const EucJpForm EUC_JP_FORMS[][256];

const uint8_t EUC_JP_PAGES[256] = {
#include "euc_jp_pages.inc"
};

const EucJpForm EUC_JP_FORMS[][256] = {
#include "euc_jp_forms.inc"
};
