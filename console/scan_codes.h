// The PC-98 keyboard scan codes that the program's key loops act on.  A key
// is told apart by its scan code alone, whatever SHIFT, CAPS or kana lock
// say; SHIFT is asked for separately.
#pragma once

#include <cstdint>

enum : uint8_t {
    SCAN_ESC = 0x00,
    SCAN_1 = 0x01,  // 1..9 are 0x01..0x09
    SCAN_0 = 0x0A,
    SCAN_BS = 0x0E,
    SCAN_E = 0x12,
    SCAN_RETURN = 0x1C,
    SCAN_A = 0x1D,
    SCAN_D = 0x1F,
    SCAN_F = 0x20,
    SCAN_C = 0x2B,
    SCAN_B = 0x2D,
    SCAN_SPACE = 0x34,
    SCAN_DEL = 0x39,
    SCAN_UP = 0x3A,
    SCAN_LEFT = 0x3B,
    SCAN_RIGHT = 0x3C,
    SCAN_DOWN = 0x3D,
    SCAN_PAD_7 = 0x42,
    SCAN_PAD_8 = 0x43,
    SCAN_PAD_9 = 0x44,
    SCAN_PAD_4 = 0x46,
    SCAN_PAD_5 = 0x47,
    SCAN_PAD_6 = 0x48,
    SCAN_PAD_1 = 0x4A,
    SCAN_PAD_2 = 0x4B,
    SCAN_PAD_3 = 0x4C,
    SCAN_PAD_0 = 0x4E,
    SCAN_NONE = 0xFF,  // a key that no loop acts on
};

// The digit 0..9 of a digit key of the main block or the keypad, -1 for any
// other key.
inline int digit_of_scan(uint8_t scan) {
    if (scan >= SCAN_1 && scan <= 0x09) return scan;
    switch (scan) {
        case SCAN_0: case SCAN_PAD_0: return 0;
        case SCAN_PAD_1: return 1;
        case SCAN_PAD_2: return 2;
        case SCAN_PAD_3: return 3;
        case SCAN_PAD_4: return 4;
        case SCAN_PAD_5: return 5;
        case SCAN_PAD_6: return 6;
        case SCAN_PAD_7: return 7;
        case SCAN_PAD_8: return 8;
        case SCAN_PAD_9: return 9;
        default: return -1;
    }
}
