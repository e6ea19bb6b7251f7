// Decoding the bytes a terminal sends at the reading prompt, where a line is
// typed and edited: characters in the terminal's character set and the
// editing keys.  (The screens read keys through decode_key, keys.h.)
//
// decode_line_key looks at the start of a byte buffer and answers as
// decode_key does (KEY_FOUND, KEY_IGNORED, KEY_NEED_MORE with `consumed`).  A
// character is LK_CHAR, its bytes the first `consumed` of the buffer:
//   UTF-8      a well-formed sequence of 1 to 4 bytes from 0x20 on
//   EUC-JP     20..7E; A1..FE A1..FE; 8E A1..DF (SS2, a half-width kana);
//              8F A1..FE A1..FE (SS3)
//   Shift-JIS  20..7E; A1..DF (a half-width kana); 81..9F or E0..FC and a
//              trail byte 40..7E or 80..FC
// A byte that starts no character, or a lead byte whose next byte does not
// continue it, is swallowed alone.
//
// The editing keys (^X is Ctrl-X):
//   ESC [ D, ESC O D, ^B        LK_LEFT      ESC [ C, ESC O C, ^F     LK_RIGHT
//   ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~, ^A                       LK_HOME
//   ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~, ^E                       LK_END
//   ESC [ A, ESC O A, ^P        LK_UP        ESC [ B, ESC O B, ^N     LK_DOWN
//   7F, ^H                      LK_BACKSPACE ESC [ 3 ~                LK_DELETE
//   ^D                          LK_CTRL_D    ^U LK_KILL_START  ^K LK_KILL_END  ^W LK_KILL_WORD
//   ESC (after the escape timer, or twice)   LK_CLEAR     ^L          LK_REDRAW
//   CR, LF, CR LF, ESC O M      LK_RETURN
//   ESC O P, ESC [ 11 ~, ESC [ [ A           LK_F1
//   ESC O R, ESC [ 13 ~, ESC [ [ C           LK_F3
//   ESC [ 17 ~                  LK_F6
// A modifier parameter (ESC [ 1 ; m D, ESC [ 3 ; m ~) is ignored: Shift+Left
// is Left.  Every other control byte, CSI, SS3, control string and Alt+key is
// swallowed whole, as decode_key swallows them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keys.h"
#include "text/charset.h"

enum LineKeyKind : uint8_t {
    LK_CHAR,
    LK_LEFT,
    LK_RIGHT,
    LK_HOME,
    LK_END,
    LK_UP,
    LK_DOWN,
    LK_BACKSPACE,
    LK_DELETE,
    LK_CTRL_D,
    LK_KILL_START,
    LK_KILL_END,
    LK_KILL_WORD,
    LK_CLEAR,
    LK_REDRAW,
    LK_RETURN,
    LK_F1,
    LK_F3,
    LK_F6,
};

struct LineKeyResult {
    KeyStatus status;
    size_t consumed;
    LineKeyKind kind;  // where status is KEY_FOUND
};

LineKeyResult decode_line_key(TermCharset cs, const uint8_t* buf, size_t len);

// What the pending bytes mean once the escape timer has run out: a lone ESC
// clears the line; any other unfinished sequence or character is swallowed.
LineKeyResult decode_line_key_timeout(const uint8_t* buf, size_t len);

// A key as the prompt's editor takes it: a character in Shift-JIS (one or two
// bytes, converted from the terminal's set), or an editing key.
struct LineKey {
    LineKeyKind kind;
    uint8_t bytes[2];  // LK_CHAR
    uint8_t len;       // 1 or 2 for LK_CHAR, else 0
};
