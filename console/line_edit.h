// The reading prompt's line editor: the line as characters (Shift-JIS, each
// with its width in columns), the cursor among them, the history of this
// run, and the one row that shows them.  No I/O: the caller reads the keys
// (LineKey, line_keys.h) and writes what line_edit_render gives.
//
// Keys (what line_edit_key does with each):
//   LK_CHAR         inserts at the cursor; a bell when the line's bytes would
//                   pass byte_cap
//   LK_LEFT/RIGHT   one character; LK_HOME/LK_END to the ends
//   LK_BACKSPACE    deletes before the cursor; LK_DELETE under it
//   LK_CTRL_D       on an empty line, the end of input; else as LK_DELETE
//   LK_KILL_START   deletes to the start; LK_KILL_END to the end
//   LK_KILL_WORD    deletes the word before the cursor (back over spaces,
//                   then to the space before the word)
//   LK_CLEAR        empties the line
//   LK_REDRAW       the caller draws the whole prompt screen again
//   LK_RETURN       ends the line; a line not empty joins the history
//   LK_UP/LK_DOWN   walk the history; past its newest line, the line that
//                   was being typed comes back
//   LK_F3           the previous line (the history's newest) from the
//                   cursor's character on replaces the rest of the line
//   LK_F1           the previous line's next character, at the cursor's
//                   index, replaces the one under the cursor
//   LK_F6           the run before the cursor turns into hiragana: ASCII
//                   letters (with - and ') read as romaji, or full-width
//                   katakana; all or nothing, a bell when it is neither
// A key that can do nothing (F1 past the previous line, F6 with no run)
// rings the bell and leaves the line as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/line_keys.h"

// Characters a line holds at most: each takes a byte or more.
constexpr int LINE_CHARS_MAX = 256;
constexpr int LINE_HISTORY_MAX = 64;

struct LineChar {
    uint8_t bytes[2];
    uint8_t len;    // 1 or 2
    uint8_t width;  // columns on the screen: a double-byte character two
};

struct LineText {
    LineChar chars[LINE_CHARS_MAX];
    int count;
    int bytes;  // of all the characters
};

struct LineHistory {
    LineText lines[LINE_HISTORY_MAX];  // a ring: the oldest goes when it is full
    int count;
    int first;  // index of the oldest
};

struct LineEditor {
    LineText line;
    int cursor;     // characters before it
    int first_shown;  // the first character on the row (the line scrolled)
    int byte_cap;   // bytes the line may hold
    int browsing;   // history lines back from the newest being shown; 0 none
    LineText typed;  // the line being typed while the history is walked
};

enum LineEditResult {
    EDIT_DRAW,          // the row is to be drawn again (also after a key that changed nothing)
    EDIT_BELL,          // nothing changed: ring the bell
    EDIT_REDRAW_SCREEN, // the whole prompt screen is to be drawn again
    EDIT_DONE,          // the line is ended
    EDIT_END_OF_INPUT,  // the program ends as at the end of input
};

// An empty line holding at most byte_cap bytes (1 .. LINE_CHARS_MAX).
void line_edit_start(LineEditor* ed, int byte_cap);

LineEditResult line_edit_key(LineEditor* ed, LineHistory* history, const LineKey& key);

// The PC-98 stream that draws the prompt's row from column 1: the prompt
// (prompt_width columns), the line scrolled so that the cursor is seen within
// `columns` (the terminal's width, taken as at most 80; the last column left
// for the cursor), the rest of the row erased and the cursor put back.
// Returns the bytes written to out (at most cap; 512 is always enough).
size_t line_edit_render(LineEditor* ed, const char* prompt, int prompt_width, int columns, char* out, size_t cap);

// The line as Shift-JIS text and a NUL (cap > byte_cap): its length.
size_t line_edit_text(const LineEditor* ed, char* out, size_t cap);
