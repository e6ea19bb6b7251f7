// Conversion of a typed Shift-JIS reading into reading codes.
#include "kana/kana.h"

namespace {

// First code, counting up from 0x00, whose entry equals value; -1 when none.
int first_code_of(const uint16_t* table, uint16_t value) {
    for (int code = 0; code < 256; ++code) {
        if (table[code] == value) return code;
    }
    return -1;
}

}  // namespace

void kana_from_input(KanaCode* out, const char* text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    int n = 0;
    while (*p != 0 && n < MAX_READING_CODES) {
        int code;
        if (is_sjis_lead(p[0]) && is_sjis_trail(p[1])) {
            code = first_code_of(hiragana_table, static_cast<uint16_t>(p[0] << 8 | p[1]));
            p += 2;
        } else {
            // A voicing mark is folded into the byte before it.  p[1] exists:
            // p[0] is not the terminator.
            uint16_t value = p[0];
            if (p[1] == 0xDE) {
                value |= 0x100;
                p += 2;
            } else if (p[1] == 0xDF) {
                value |= 0x200;
                p += 2;
            } else {
                p += 1;
            }
            code = first_code_of(halfwidth_table, value);
        }
        if (code >= 0) out[n++] = static_cast<KanaCode>(code);
    }
    out[n] = 0;
}
