// The screen/ room (qira_screen): the word list and the part-of-speech
// editor, drawn through the console port.  It uses dic/ and console/.
//
// The console screens: the six console and keyboard operations, the word
// list, the part-of-speech editor and its legend (the catalogue's data is
// dic/pos_catalogue.h).
//
// Screen text is Shift-JIS with PC-98 console sequences (ESC * clears, ESC [
// r;c H positions, ESC [ K erases, colours ESC [31m red, [21m yellow, [22m
// cyan, [43m the highlight, [m normal).  Rows and columns count from 1; a
// line has 80 columns and the screen 20 rows.
#pragma once

#include <cstdint>

#include "dic/dic.h"
#include "dic/pos_catalogue.h"

// ---- Console and keyboard ---------------------------------------------------

uint16_t read_key();  // scan code in the high byte, character code in the low byte
uint8_t shift_state();  // bit 0: SHIFT held with the last key
uint8_t crt_mode();     // bit 0: display in 20-line mode
void put_char(uint8_t c);
void put_string(const char* s);
void console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

constexpr int SCREEN_ROWS = 20;
constexpr int LINE_COLUMNS = 80;

// ---- Part-of-speech legend -----------------------------------------------

// Draws the catalogue's legend on rows 7 to 19, each from column 1.
void show_pos_legend();

// ---- Part-of-speech editor --------------------------------------------------

// 1 when the entry's pos_codes were replaced, 0 when they were left alone.
int edit_pos(WordEntry* entry);

// ---- Word list --------------------------------------------------------------

// Works on lookup_context.  Non-zero when codes were changed and the user
// left the list with Return; 0 otherwise (ESC drops the changes).
int edit_word_list();
void layout_word_list(LookupContext* ctx);
// SELECT_ESCAPED (-1) ESC, SELECT_ENDED (0) the list is ended, n (1 or
// more) the entry numbered n was chosen.
constexpr int SELECT_ESCAPED = -1;
constexpr int SELECT_ENDED = 0;
int select_word(LookupContext* ctx, int changed, int last_number);
