// Decoding the bytes a terminal sends into PC-98 keyboard scan codes.
//
// decode_key looks at the start of a byte buffer and answers:
//   KEY_FOUND      a key: `consumed` bytes make it, `scan`/`ch`/`shift` tell it
//   KEY_IGNORED    `consumed` bytes are a sequence or character that is no key
//                  of the program (swallowed whole, never split into keys)
//   KEY_NEED_MORE  the bytes are the unfinished start of a sequence; a lone
//                  ESC stays here until the caller's escape timer runs out;
//                  every sequence is bounded, so NEED_MORE never outgrows a
//                  buffer of 256 bytes
//
// What it understands (modifier parameter m: Shift is bit 0 of m - 1):
//   1B                     ESC (after the escape timer; see decode_key_timeout)
//   0D 0A                  Return         7F 08     BS
//   '0'..'9'               digits         'A'..'F' 'a'..'f'  hex digit keys
//   20                     SPACE
//   ESC [ 3 ~   ESC [ 3 ; m ~             DEL (Shift+DEL)
//   ESC [ A..D  ESC [ 1 ; m A..D          arrows, normal cursor mode
//   ESC O A..D                            arrows, application cursor mode
//   ESC O p..y                            keypad 0..9 (application keypad)
//   ESC O M                               keypad Enter, as Return
// Any other CSI (ESC [ params intermediates final), SS3 (ESC O x) or control
// string (ESC ] ... BEL or ESC \) is swallowed whole, and so is a UTF-8
// character.  ESC ESC is the ESC key; ESC before any other key is that key
// with Alt, which is no key of the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/scan_codes.h"


enum KeyStatus { KEY_FOUND, KEY_IGNORED, KEY_NEED_MORE };

struct KeyResult {
    KeyStatus status;
    size_t consumed;
    uint8_t scan;
    uint8_t ch;  // the character code (ASCII) where the key has one
    bool shift;
};

KeyResult decode_key(const uint8_t* buf, size_t len);

// What the pending bytes mean once the escape timer has run out: a lone ESC
// is the ESC key; any other unfinished sequence is swallowed.
KeyResult decode_key_timeout(const uint8_t* buf, size_t len);
