/*
 * Measures control strings and reads the numeric parameters of control sequences, keeping no state
 * between calls.
 */
#include "console/csi.h"

size_t control_string_length(const uint8_t* buf, size_t len, size_t max) {
    for (size_t i = 2; i < len; ++i) {
        if (buf[i] == 0x07) return i + 1;
        if (buf[i] == 0x1B) {
            if (i + 1 >= len) return 0;
            return buf[i + 1] == '\\' ? i + 2 : i;
        }
    }
    return len >= max ? len : 0;
}

bool parse_csi_numbers(const uint8_t* p, size_t n, CsiNumbers* out) {
    *out = CsiNumbers{0, {0, 0}};
    if (n == 0) return true;
    out->count = 1;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == ';') {
            if (out->count == 2) return false;
            ++out->count;
        } else if (p[i] >= '0' && p[i] <= '9') {
            int& v = out->value[out->count - 1];
            // Further digits are dropped from 1000 up, so 12345 reads as 1234 and v cannot
            // overflow.
            if (v < 1000) v = v * 10 + (p[i] - '0');
        } else {
            return false;
        }
    }
    return true;
}
