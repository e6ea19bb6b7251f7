// The console/ room (qira_console): the terminal's byte codecs, with no
// I/O of their own: the screens' key decoder (keys.h), the prompt's key
// reader and line editor (line_keys.h, line_edit.h), escape sequences
// (csi.h), the translator (translate.h), and this port.  It uses text/ and
// kana/ only.
//
// The console and keyboard as this platform provides them to the program's
// six console operations.  Two implementations exist: the terminal
// (terminal/terminal.cc) and a scripted console for tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/line_keys.h"

// Sets up the console: the locale's character set, the signal handlers, the
// controlling terminal.  Registers its own shutdown to run at exit after every
// handler registered later (so after the program's exit handler).
void port_init();

// The PC-98 console stream: Shift-JIS text and PC-98 control sequences.
void port_write(const char* bytes, size_t n);
// Sends everything written so far to the terminal in one write.
void port_flush();

// Waits for a key (output is flushed first); returns scan code * 256 + the
// character code.  Without a terminal for the keys the program ends with
// status 1 and a message.
uint16_t port_read_key();
// Bit 0: SHIFT was held with the last key.
uint8_t port_shift_state();
// Bit 0: the display is in 20-line mode.
uint8_t port_crt_mode();

// Reads one line from standard input, where it is not the terminal of the
// keys (port_line_from_keys), in the terminal's line mode (output is flushed
// first), converted to Shift-JIS: at most cap - 1 bytes and a NUL,
// the rest of a longer line discarded.  A NUL typed in the line, like a
// character that does not convert, leaves nothing in buf; whether the line
// held anything as typed is told apart from what converted.
enum LineRead { LINE_END_OF_INPUT, LINE_EMPTY, LINE_TYPED };
LineRead port_read_line(char* buf, size_t cap);

// True when the reading prompt's line is typed at the terminal that the keys
// come from (standard input is that terminal): the prompt then reads it key
// by key with port_read_line_key and edits it itself.  Otherwise lines come
// whole from port_read_line.
bool port_line_from_keys();
// Waits for a key of the prompt's line in raw mode (output is flushed
// first): a character of the terminal's set converted to Shift-JIS, or an
// editing key (line_keys.h).  A character that Shift-JIS lacks rings the bell
// and is dropped.  LK_REDRAW also comes when the terminal has lost the
// screen: after a resize, and when the program is continued after a
// suspend.  Keys typed ahead of the prompt's Return stay for the next reader.
LineKey port_read_line_key();
// The terminal's width in columns; 80 when it cannot be told.
int port_columns();
// Rings the terminal's bell.
void port_bell();

// Sleeps about ms milliseconds (output is flushed first).
void port_sleep_ms(int ms);

// Converts text from the terminal's character set to Shift-JIS (a path given
// on the command line, a reason, for a message) as text only: a control
// byte becomes '?', so the text can never act on the terminal, and so does
// each character that Shift-JIS lacks, so none goes unseen.
void port_text_to_sjis(const char* text, char* out, size_t cap);

// Ends the program with status 1; msg (Shift-JIS) is printed last, after the
// terminal has been restored.
[[noreturn]] void port_fatal(const char* msg);
