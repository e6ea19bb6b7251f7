/*
 * Turns the bytes at the front of an input buffer into one editing key or one character, keeping
 * no state between calls. decode_line_key branches on the first byte: ESC leads to the sequence
 * decoders, a control byte to a table, the rest to char_length, which measures one character of
 * the terminal's set. The result says how many bytes to drop or, with 0 consumed, asks for the
 * same bytes again with more behind them. When no more come in time, decode_line_key_timeout
 * settles what is pending.
 */
#include "console/line_keys.h"

#include "console/csi.h"
#include "text/utf8.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr size_t MAX_SEQUENCE = 32;  // longer CSI parameter runs are swallowed
constexpr size_t MAX_STRING = 200;   // and longer control strings

LineKeyResult found(size_t consumed, LineKeyKind kind) { return LineKeyResult{KEY_FOUND, consumed, kind}; }
LineKeyResult ignored(size_t consumed) { return LineKeyResult{KEY_IGNORED, consumed, LK_CHAR}; }
LineKeyResult need_more() { return LineKeyResult{KEY_NEED_MORE, 0, LK_CHAR}; }

// The control bytes that are keys of the editor; 0xFF for the others.
constexpr uint8_t NO_KEY = 0xFF;
uint8_t control_key(uint8_t b) {
    switch (b) {
        case 0x01: return LK_HOME;        // ^A
        case 0x02: return LK_LEFT;        // ^B
        case 0x04: return LK_CTRL_D;      // ^D
        case 0x05: return LK_END;         // ^E
        case 0x06: return LK_RIGHT;       // ^F
        case 0x08: return LK_BACKSPACE;   // ^H
        case 0x0B: return LK_KILL_END;    // ^K
        case 0x0C: return LK_REDRAW;      // ^L
        case 0x0E: return LK_DOWN;        // ^N
        case 0x10: return LK_UP;          // ^P
        case 0x15: return LK_KILL_START;  // ^U
        case 0x17: return LK_KILL_WORD;   // ^W
        case 0x7F: return LK_BACKSPACE;
        default: return NO_KEY;
    }
}

// The letter after ESC [ or ESC O: arrows, Home and End.
uint8_t letter_key(uint8_t final) {
    switch (final) {
        case 'A': return LK_UP;
        case 'B': return LK_DOWN;
        case 'C': return LK_RIGHT;
        case 'D': return LK_LEFT;
        case 'H': return LK_HOME;
        case 'F': return LK_END;
        default: return NO_KEY;
    }
}

// ESC [ n ~
uint8_t tilde_key(int n) {
    switch (n) {
        case 1: case 7: return LK_HOME;
        case 4: case 8: return LK_END;
        case 3: return LK_DELETE;
        case 11: return LK_F1;
        case 13: return LK_F3;
        case 17: return LK_F6;
        default: return NO_KEY;
    }
}

// Drops the same number of bytes whether or not the sequence names a key, so an unknown one leaves
// nothing behind to be typed into the line.
LineKeyResult key_or_ignored(size_t consumed, uint8_t key) {
    return key == NO_KEY ? ignored(consumed) : found(consumed, static_cast<LineKeyKind>(key));
}

LineKeyResult decode_csi(const uint8_t* buf, size_t len) {
    // The Linux console's function keys: ESC [ [ A .. E.
    if (len >= 3 && buf[2] == '[') {
        // This form has to be taken before the general scan: the second [ (5B) lies in the
        // final-byte range 40..7E, so the scan would end there and the letter after it would be
        // typed into the line.
        if (len < 4) return need_more();
        const uint8_t key = buf[3] == 'A' ? uint8_t{LK_F1} : buf[3] == 'C' ? uint8_t{LK_F3} : NO_KEY;
        return key_or_ignored(4, key);
    }
    size_t i = 2;
    while (i < len && buf[i] >= 0x30 && buf[i] <= 0x3F) ++i;
    const size_t params_end = i;
    while (i < len && buf[i] >= 0x20 && buf[i] <= 0x2F) ++i;
    // No final byte yet. Waiting ends at 32 bytes, so a run without an end cannot hold up the keys
    // for good.
    if (i >= len) return len >= MAX_SEQUENCE ? ignored(len) : need_more();
    const uint8_t final = buf[i];
    // ESC [ 1 CR gives i = 3: three bytes go, and the CR is read as Return on the next call.
    if (final < 0x40 || final > 0x7E) return ignored(i);  // broken off: drop what came before
    const size_t consumed = i + 1;
    if (params_end != i) return ignored(consumed);
    CsiNumbers cp;
    if (!parse_csi_numbers(buf + 2, params_end - 2, &cp)) return ignored(consumed);
    if (final == '~') return key_or_ignored(consumed, cp.count >= 1 ? tilde_key(cp.value[0]) : NO_KEY);
    // With a letter, the first number must be absent or at most 1, the filler before a modifier:
    // ESC [ 1 ; 2 D passes as Left, while ESC [ 5 D is swallowed.
    if (cp.count == 0 || cp.value[0] <= 1) return key_or_ignored(consumed, letter_key(final));
    return ignored(consumed);
}

LineKeyResult decode_ss3(const uint8_t* buf, size_t len) {
    if (len < 3) return need_more();
    const uint8_t final = buf[2];
    if (final == 'M') return found(3, LK_RETURN);
    if (final == 'P') return found(3, LK_F1);
    if (final == 'R') return found(3, LK_F3);
    return key_or_ignored(3, letter_key(final));
}

// A control string (OSC, DCS, APC, PM, SOS), ended by BEL or ESC \\.
LineKeyResult decode_string(const uint8_t* buf, size_t len) {
    for (size_t i = 2; i < len; ++i) {
        if (buf[i] == 0x07) return ignored(i + 1);
        if (buf[i] == ESC) {
            if (i + 1 >= len) return need_more();
            // Any other byte after ESC breaks the string off; that ESC stays in the buffer to
            // begin the next sequence.
            return ignored(buf[i + 1] == '\\' ? i + 2 : i);
        }
    }
    return len >= MAX_STRING ? ignored(len) : need_more();
}

// Length of the character of the terminal's set at buf, printable ASCII
// included: 0 when more bytes are needed, or the bytes to swallow through
// *bad when buf starts no character.
size_t char_length(TermCharset cs, const uint8_t* buf, size_t len, size_t* bad) {
    const uint8_t b = buf[0];
    *bad = 0;
    if (b >= 0x20 && b < 0x7F) return 1;
    auto in = [](uint8_t v, uint8_t lo, uint8_t hi) { return v >= lo && v <= hi; };
    switch (cs) {
        case CHARSET_UTF8: {
            const size_t need = utf8_sequence_length(b);
            // ASCII has returned above, so a length below 2 marks a byte that cannot lead a
            // character; the break takes it to *bad = 1 at the end.
            if (need < 2) break;
            for (size_t i = 1; i < need; ++i) {
                if (i >= len) return 0;
                // The bytes before the misfit go and the misfit stays: E3 81 41 sets *bad to 2,
                // and 41 is then read as the letter A.
                if ((buf[i] & 0xC0) != 0x80) {
                    *bad = i;
                    return 0;
                }
            }
            uint32_t cp;
            if (utf8_decode(reinterpret_cast<const char*>(buf), need, &cp) != need || (cp >= 0x80 && cp < 0xA0)) {
                *bad = need;  // overlong, a surrogate, a C1 control
                return 0;
            }
            return need;
        }
        case CHARSET_EUCJP: {
            size_t need = 0;
            uint8_t lo = 0xA1, hi = 0xFE;
            if (in(b, 0xA1, 0xFE)) need = 2;
            else if (b == 0x8E) need = 2, hi = 0xDF;
            else if (b == 0x8F) need = 3;
            if (need == 0) break;
            for (size_t i = 1; i < need; ++i) {
                if (i >= len) return 0;
                if (!in(buf[i], lo, hi)) {
                    *bad = 1;
                    return 0;
                }
            }
            return need;
        }
        case CHARSET_SJIS:
            if (in(b, 0xA1, 0xDF)) return 1;
            if (!in(b, 0x81, 0x9F) && !in(b, 0xE0, 0xFC)) break;
            if (len < 2) return 0;
            if (in(buf[1], 0x40, 0x7E) || in(buf[1], 0x80, 0xFC)) return 2;
            *bad = 1;
            return 0;
    }
    *bad = 1;
    return 0;
}

}  // namespace

LineKeyResult decode_line_key(TermCharset cs, const uint8_t* buf, size_t len) {
    if (len == 0) return need_more();
    const uint8_t b = buf[0];
    if (b == ESC) {
        // ESC alone may be the key or the start of a sequence; the caller's timer decides, through
        // decode_line_key_timeout.
        if (len == 1) return need_more();
        if (buf[1] == '[') return decode_csi(buf, len);
        if (buf[1] == 'O') return decode_ss3(buf, len);
        if (buf[1] == ']' || buf[1] == 'P' || buf[1] == '_' || buf[1] == '^' || buf[1] == 'X') return decode_string(buf, len);
        // Only the first ESC is consumed: ESC ESC [ A gives LK_CLEAR, then LK_UP.
        if (buf[1] == ESC) return found(1, LK_CLEAR);  // ESC pressed twice
        // Alt (Meta) with a key: none of the editor's.
        if (buf[1] < 0x20 || buf[1] == 0x7F) return ignored(2);
        size_t bad;
        // Measured as a character so that Alt with a multibyte one goes whole: ESC E3 81 82
        // consumes 1 + 3 bytes in UTF-8.
        const size_t n = char_length(cs, buf + 1, len - 1, &bad);
        if (n == 0 && bad == 0) return need_more();
        return ignored(1 + (n != 0 ? n : bad));
    }
    // CR LF counts as one Return when both are in the buffer; a CR at its end is answered at once
    // instead of waiting for an LF.
    if (b == '\r') return found(len >= 2 && buf[1] == '\n' ? 2 : 1, LK_RETURN);
    if (b == '\n') return found(1, LK_RETURN);
    if (b < 0x20 || b == 0x7F) return key_or_ignored(1, control_key(b));
    size_t bad;
    const size_t n = char_length(cs, buf, len, &bad);
    if (n != 0) return found(n, LK_CHAR);
    return bad == 0 ? need_more() : ignored(bad);
}

LineKeyResult decode_line_key_timeout(const uint8_t* buf, size_t len) {
    if (len == 1 && buf[0] == ESC) return found(1, LK_CLEAR);
    return ignored(len);
}
