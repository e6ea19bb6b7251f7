/*
 * Turns the front of a terminal's byte buffer into one key, one stretch to swallow, or a request
 * for more bytes. decode_key picks a decoder by the first two bytes, and each decoder reports how
 * many bytes it used. No state is kept here: the caller removes the consumed bytes, or on
 * KEY_NEED_MORE keeps them, adds what arrives and calls again from the same start. When its timer
 * runs out first, decode_key_timeout settles what is pending.
 */
#include "console/keys.h"

#include "console/csi.h"
#include "text/utf8.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr size_t MAX_SEQUENCE = 32;  // longer CSI parameter runs are swallowed
constexpr size_t MAX_STRING = 200;   // and longer control strings

KeyResult found(size_t consumed, uint8_t scan, uint8_t ch = 0, bool shift = false) {
    return KeyResult{KEY_FOUND, consumed, scan, ch, shift};
}
KeyResult ignored(size_t consumed) { return KeyResult{KEY_IGNORED, consumed, SCAN_NONE, 0, false}; }
KeyResult need_more() { return KeyResult{KEY_NEED_MORE, 0, SCAN_NONE, 0, false}; }

uint8_t arrow_scan(uint8_t final) {
    switch (final) {
        case 'A': return SCAN_UP;
        case 'B': return SCAN_DOWN;
        case 'C': return SCAN_RIGHT;
        case 'D': return SCAN_LEFT;
        default: return SCAN_NONE;
    }
}

// The modifier is sent as 1 plus a bit set: 2 gives 1, Shift; 5 gives 4, no Shift; 6 gives 5,
// Shift with another modifier.
bool shift_of(const CsiNumbers& cp) { return cp.count == 2 && cp.value[1] >= 1 && ((cp.value[1] - 1) & 1) != 0; }

KeyResult decode_csi(const uint8_t* buf, size_t len) {
    size_t i = 2;
    while (i < len && buf[i] >= 0x30 && buf[i] <= 0x3F) ++i;
    const size_t params_end = i;
    while (i < len && buf[i] >= 0x20 && buf[i] <= 0x2F) ++i;
    // No final byte yet. From MAX_SEQUENCE bytes on, the run is dropped instead of awaited, which
    // keeps the caller's buffer bounded.
    if (i >= len) return len >= MAX_SEQUENCE ? ignored(len) : need_more();
    const uint8_t final = buf[i];
    // The byte that broke the sequence is not consumed, so an ESC or Return there is decoded by
    // the next call. i is at least 2, so the caller still advances.
    if (final < 0x40 || final > 0x7E) return ignored(i);  // broken off: drop what came before
    const size_t consumed = i + 1;
    if (params_end != i) return ignored(consumed);  // intermediates: nothing of ours
    CsiNumbers cp;
    if (!parse_csi_numbers(buf + 2, params_end - 2, &cp)) return ignored(consumed);
    const uint8_t arrow = arrow_scan(final);
    // ESC [ A has no numbers and ESC [ 1 ; 2 A has 1 and 2: both are Up, the second with Shift. A
    // first number above 1 is no arrow of ours.
    if (arrow != SCAN_NONE && (cp.count == 0 || cp.value[0] <= 1)) return found(consumed, arrow, 0, shift_of(cp));
    if (final == '~' && cp.count >= 1 && cp.value[0] == 3) return found(consumed, SCAN_DEL, 0, shift_of(cp));
    return ignored(consumed);
}

KeyResult decode_ss3(const uint8_t* buf, size_t len) {
    if (len < 3) return need_more();
    const uint8_t final = buf[2];
    const uint8_t arrow = arrow_scan(final);
    if (arrow != SCAN_NONE) return found(3, arrow);
    static const uint8_t keypad[10] = {SCAN_PAD_0, SCAN_PAD_1, SCAN_PAD_2, SCAN_PAD_3, SCAN_PAD_4,
                                       SCAN_PAD_5, SCAN_PAD_6, SCAN_PAD_7, SCAN_PAD_8, SCAN_PAD_9};
    if (final >= 'p' && final <= 'y') return found(3, keypad[final - 'p'], static_cast<uint8_t>('0' + final - 'p'));
    if (final == 'M') return found(3, SCAN_RETURN, '\r');
    return ignored(3);
}

// Steps over one character of need bytes. It stops before a byte that is no continuation byte, so
// a cut-off character does not take the next key with it.
KeyResult decode_utf8(const uint8_t* buf, size_t len, size_t need) {
    for (size_t i = 1; i < need; ++i) {
        if (i >= len) return need_more();
        if ((buf[i] & 0xC0) != 0x80) return ignored(i);
    }
    return ignored(need);
}

// A control string (OSC, DCS, APC, PM, SOS), ended by BEL or ESC \\.
KeyResult decode_string(const uint8_t* buf, size_t len) {
    const size_t n = control_string_length(buf, len, MAX_STRING);
    return n == 0 ? need_more() : ignored(n);
}

// Scan code of a printable ASCII character, SCAN_NONE when no loop knows it.
uint8_t scan_of_char(uint8_t ch) {
    // Relies on the scan codes SCAN_1 to SCAN_9 being consecutive; 0 has its own case below.
    if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(SCAN_1 + (ch - '1'));
    switch (ch) {
        case '0': return SCAN_0;
        case 'A': case 'a': return SCAN_A;
        case 'B': case 'b': return SCAN_B;
        case 'C': case 'c': return SCAN_C;
        case 'D': case 'd': return SCAN_D;
        case 'E': case 'e': return SCAN_E;
        case 'F': case 'f': return SCAN_F;
        case ' ': return SCAN_SPACE;
        default: return SCAN_NONE;
    }
}

}  // namespace

KeyResult decode_key(const uint8_t* buf, size_t len) {
    if (len == 0) return need_more();
    const uint8_t b = buf[0];
    if (b == ESC) {
        if (len == 1) return need_more();
        if (buf[1] == '[') return decode_csi(buf, len);
        if (buf[1] == 'O') return decode_ss3(buf, len);
        if (buf[1] == ']' || buf[1] == 'P' || buf[1] == '_' || buf[1] == '^' || buf[1] == 'X') return decode_string(buf, len);
        // Only the first ESC is consumed. The second stays and may begin a sequence: ESC ESC [ A
        // gives the ESC key, then Up.
        if (buf[1] == ESC) return found(1, SCAN_ESC, ESC);  // ESC pressed twice
        // ESC before another key is that key with Alt (Meta), which no loop knows.
        const size_t n = utf8_sequence_length(buf[1]);
        if (n == 0) return ignored(2);
        const KeyResult ch = decode_utf8(buf + 1, len - 1, n);
        // The count covers the ESC as well as the character. A request for more passes through
        // unchanged, with nothing consumed.
        return ch.status == KEY_NEED_MORE ? ch : ignored(1 + ch.consumed);
    }
    if (b == '\r' || b == '\n') return found(1, SCAN_RETURN, '\r');
    if (b == 0x7F || b == 0x08) return found(1, SCAN_BS, 0x08);
    // A printable character without a scan code is still a found key, with SCAN_NONE and its
    // character in ch.
    if (b >= 0x20 && b < 0x7F) return found(1, scan_of_char(b), b);
    const size_t need = utf8_sequence_length(b);
    if (need > 1) return decode_utf8(buf, len, need);
    return ignored(1);
}

KeyResult decode_key_timeout(const uint8_t* buf, size_t len) {
    if (len == 1 && buf[0] == ESC) return found(1, SCAN_ESC, ESC);
    // Consumes everything pending, so an unfinished ESC [ cannot join up with keys typed later.
    return ignored(len);
}
