// Display texts of word texts and readings.
//
// Every renderer appends through a DisplayBuilder, which never writes more
// than DISPLAY_TEXT_MAX bytes before the NUL and never splits a character: a
// character that would not fit ends the text.  A byte that must not reach the
// screen as it is (a control, or a byte that is not a character by itself)
// is replaced by CONTROL_SUBSTITUTE, one column for one column.
#include "kana/kana.h"

namespace {

struct DisplayBuilder {
    char* out;
    uint16_t len = 0;
    bool full = false;

    // Appends one character of n (1 or 2) bytes; false once the text is full.
    bool add(const uint8_t* bytes, int n) {
        if (full || len + n > DISPLAY_TEXT_MAX) {
            full = true;
            return false;
        }
        for (int i = 0; i < n; ++i) out[len++] = static_cast<char>(bytes[i]);
        return true;
    }
    bool add1(uint8_t b) { return add(&b, 1); }
    bool add2(uint8_t lead, uint8_t trail) {
        const uint8_t pair[2] = {lead, trail};
        return add(pair, 2);
    }
    uint16_t finish() {
        out[len] = 0;
        return len;
    }
};

// A byte that stands for one character on its own: printable ASCII or
// half-width katakana (with the voicing marks).
bool is_single_char(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

uint8_t single_or_substitute(uint8_t b) {
    return is_single_char(b) ? b : static_cast<uint8_t>(CONTROL_SUBSTITUTE);
}

uint16_t render_full_width(char* out, const KanaCode* reading, const uint16_t* table) {
    DisplayBuilder text{out};
    for (const KanaCode* c = reading; *c != 0; ++c) {
        const auto hi = static_cast<uint8_t>(table[*c] >> 8);
        const auto lo = static_cast<uint8_t>(table[*c] & 0xFF);
        // Kana and full-width ASCII are whole characters; the filler entries
        // spell two ASCII characters, and the zero entries are substituted.
        const bool ok = (is_sjis_lead(hi) && is_sjis_trail(lo))
                            ? text.add2(hi, lo)
                            : text.add2(single_or_substitute(hi), single_or_substitute(lo));
        if (!ok) break;
    }
    return text.finish();
}

}  // namespace

uint16_t copy_word_text(char* out, const char* word_text) {
    DisplayBuilder text{out};
    const auto* unit = reinterpret_cast<const uint8_t*>(word_text);
    while (unit[0] != 0 && unit[1] != 0) {
        const bool ok = unit[0] == 0x80
                            ? text.add1(single_or_substitute(unit[1]))
                        : (is_sjis_lead(unit[0]) && is_sjis_trail(unit[1]))
                            ? text.add2(unit[0], unit[1])
                            : text.add2(CONTROL_SUBSTITUTE, CONTROL_SUBSTITUTE);
        if (!ok) break;
        unit += 2;
    }
    return text.finish();
}

uint16_t kana_to_hiragana(char* out, const KanaCode* reading) {
    return render_full_width(out, reading, hiragana_table);
}

uint16_t kana_to_katakana(char* out, const KanaCode* reading) {
    return render_full_width(out, reading, katakana_table);
}

uint16_t kana_to_halfwidth(char* out, const KanaCode* reading) {
    DisplayBuilder text{out};
    for (const KanaCode* c = reading; *c != 0; ++c) {
        const uint16_t entry = halfwidth_table[*c];
        const int mark = (entry >> 8) & 0x0F;
        const uint8_t base = single_or_substitute(static_cast<uint8_t>(entry & 0xFF));
        bool ok;
        if (mark == 1) {
            ok = text.add2(base, 0xDE);
        } else if (mark == 2) {
            ok = text.add2(base, 0xDF);
        } else {
            ok = text.add1(base);
        }
        if (!ok) break;
    }
    return text.finish();
}

uint16_t word_display_text(char* out, const char* word_text, const KanaCode* reading) {
    const auto* w = reinterpret_cast<const uint8_t*>(word_text);
    if (w[0] == 0x81) {
        switch (w[1]) {
            case 0x01: return kana_to_hiragana(out, reading);
            case 0x02: return kana_to_katakana(out, reading);
            case 0x03: return kana_to_halfwidth(out, reading);
            default: break;
        }
    }
    return copy_word_text(out, word_text);
}
