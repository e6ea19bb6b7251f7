// Translates the program's PC-98 console stream (Shift-JIS text with PC-98
// control codes and escape sequences) into what today's terminals
// understand.  Fed one byte at a time; sequences may be split across calls.
//
// PC-98 in          terminal out                effect
//   ESC *             ESC [ H ESC [ 2 J           clear the screen, cursor home
//   ESC [ > 3 h       ESC [ ? 1049 h              enter the alternate screen
//   ESC [ > 3 l       ESC [ m ESC [ ? 1049 l      normal colours, leave it
//   ESC [ r ; c H     ESC [ r ; c H               cursor to row r, column c (c <= 80)
//   ESC [ K           ESC [ K                     erase to the end of the line
//   ESC [ 2 K         ESC [ 2 K                   erase the whole line
//   ESC [ n D         ESC [ n D                   cursor n columns left
//   ESC [ 31 m        ESC [ 0 ; 31 m              red
//   ESC [ 21 m        ESC [ 0 ; 33 m              yellow
//   ESC [ 22 m        ESC [ 0 ; 36 m              cyan
//   ESC [ 43 m        ESC [ 0 ; 30 ; 43 m         black on yellow (the highlight)
//   ESC [ m           ESC [ m                     normal colours
//   08                08                          cursor one column left
//   0C                ESC [ C                     cursor one column right
//   0D, 0A            0D, 0D 0A                   column 1; next line at column 1
//
// Text goes out in the terminal's character set.  Every double-byte
// character takes two columns and every single-byte one one column: where the
// terminal would draw a character narrow (UTF-8's East Asian Ambiguous
// forms), its two cells are erased first (ESC [ 2 X) and the cursor is put
// after them (ESC [ c G).  A line ends at column 80 as on the PC-98, whatever
// the terminal's width: a character that does not fit goes to the next line.
//
// The translator also keeps a model of the PC-98 screen it has drawn, from
// which translator_repaint draws it again after a resize.
//
// Nothing else reaches the terminal.  An escape sequence not in the table is
// dropped whole; a control byte, a byte that is no character, or a character
// that does not convert is shown as '?' in each of its columns.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>

#include "text/charset.h"

constexpr int SCREEN_COLUMNS = 80;
constexpr int MODEL_ROWS = 25;

// What the program has drawn, cell by cell, in PC-98 terms: the translator
// keeps it so that the screen can be drawn again after the terminal lost it
// (a resize).  A double-byte character fills its first cell; the second is
// marked as its right half.
struct ModelCell {
    uint8_t bytes[2];
    uint8_t len;    // 0 blank, 1 or 2 bytes; 0xFF the right half of a double-byte character
    uint8_t color;  // the PC-98 colour parameter: 0 normal, 31, 21, 22 or 43
};

struct ScreenModel {
    ModelCell cells[MODEL_ROWS][SCREEN_COLUMNS];
    int row;  // 1-based; rows past MODEL_ROWS are not kept
    uint8_t color;
};
// Room for the largest repaint: every cell a character with its own colour.
constexpr size_t TRANSLATOR_OUT_CAP = 65536;
// The most one fed byte can add to the output.
constexpr size_t TRANSLATOR_MAX_EXPANSION = 48;

struct Translator {
    TermCharset charset;
    iconv_t to_term;  // CP932 to the terminal's set; unused for Shift-JIS
    iconv_t to_ucs;   // CP932 to UTF-32, for the width of a character
    int state;
    uint8_t lead;           // a Shift-JIS lead byte waiting for its trail
    uint8_t params[16];     // parameter bytes of an escape sequence
    size_t params_len;
    bool params_overflow;
    int column;  // 1..81, where the next character goes
    bool alternate_screen;
    ScreenModel model;
    char out[TRANSLATOR_OUT_CAP];
    size_t out_len;
};

void translator_init(Translator* t, TermCharset cs);
void translator_close(Translator* t);
void translator_feed(Translator* t, uint8_t byte);
// The terminal's cursor has moved to column 1 without the translator (the
// echo of a typed line); the row is no longer known.
void translator_at_line_start(Translator* t);
// Draws the whole modelled screen again, with its colours and the cursor.
void translator_repaint(Translator* t);
