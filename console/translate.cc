/*
 * Turns a PC-98 console stream (Shift-JIS text with its own escape sequences) into bytes for the
 * user's terminal, one input byte per translator_feed call. The bytes run through a small state
 * machine, and finished characters and sequences are appended to t->out, which the caller empties.
 * Alongside, the code tracks the cursor column and a model of the screen's cells, so that
 * translator_repaint can draw the screen again by feeding the model back through the same path.
 * translator_init has to come before any feeding, and translator_close releases its iconv
 * descriptors. The table of converted characters is shared by all translators.
 */
#include "console/translate.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "text/convert.h"
#include "console/csi.h"
#include "text/sjis.h"

namespace {

enum State { TEXT, LEAD, ESCAPE, CSI };

constexpr uint8_t ESC = 0x1B;

void emit(Translator* t, const char* bytes, size_t n) {
    // A piece that does not fit is dropped whole, never cut, since half an escape sequence would
    // spoil the output after it.
    if (t->out_len + n > TRANSLATOR_OUT_CAP) return;  // the caller flushes long before
    memcpy(t->out + t->out_len, bytes, n);
    t->out_len += n;
}

void emit_str(Translator* t, const char* s) { emit(t, s, strlen(s)); }

void emit_fmt(Translator* t, const char* fmt, int a, int b = 0) {
    char buf[32];
    const int n = snprintf(buf, sizeof buf, fmt, a, b);
    if (n > 0) emit(t, buf, static_cast<size_t>(n));
}

ModelCell* model_cell(Translator* t, int col) {
    const int row = t->model.row;
    // Row 0 stands for an unknown row, and the column is 81 after a full line; both give null, and
    // the writers then skip the model.
    if (row < 1 || row > MODEL_ROWS || col < 1 || col > SCREEN_COLUMNS) return nullptr;
    return &t->model.cells[row - 1][col - 1];
}

void model_put(Translator* t, const uint8_t* bytes, int n) {
    if (ModelCell* c = model_cell(t, t->column)) {
        *c = ModelCell{{bytes[0], n == 2 ? bytes[1] : uint8_t{0}}, static_cast<uint8_t>(n), t->model.color};
    }
    // The right half holds no bytes, only the mark 0xFF, which tells translator_repaint to pass
    // over it.
    if (n == 2) {
        if (ModelCell* c = model_cell(t, t->column + 1)) *c = ModelCell{{0, 0}, 0xFF, t->model.color};
    }
}

void model_erase(Translator* t, int from_col) {
    for (int c = from_col; c <= SCREEN_COLUMNS; ++c) {
        if (ModelCell* cell = model_cell(t, c)) *cell = ModelCell{{0, 0}, 0, 0};
    }
}

void model_clear(Translator* t) {
    for (auto& row : t->model.cells) {
        for (ModelCell& c : row) c = ModelCell{{0, 0}, 0, 0};
    }
    t->model.row = 1;
}

void next_line(Translator* t) {
    t->column = 1;
    if (t->model.row > 0) ++t->model.row;
}

// Makes room for a character of `width` columns on the 80-column line.
void fit_on_line(Translator* t, int width) {
    // Column 80 still takes a single-width character; a double-width one there gives 80 + 2 - 1 =
    // 81 and goes to the next line. Sending the line break explicitly keeps the model right on
    // terminals wider than 80 columns.
    if (t->column + width - 1 > SCREEN_COLUMNS) {
        emit_str(t, "\r\n");
        next_line(t);
    }
}

void emit_substitute(Translator* t, int width) {
    fit_on_line(t, width);
    static const uint8_t q[2] = {'?', '?'};
    for (int i = 0; i < width; ++i) {
        emit_str(t, "?");
        model_put(t, q, 1);
        ++t->column;
    }
}

bool convert(iconv_t cd, const uint8_t* in, size_t n, char* out, size_t* out_len) {
    return convert_piece(cd, reinterpret_cast<const char*>(in), n, out, out_len);
}

// True when the terminal draws this double-byte character one column wide.
bool drawn_narrow(Translator* t, const uint8_t* ch) {
    if (t->charset != CHARSET_UTF8 || t->to_ucs == NO_ICONV) return false;
    uint8_t ucs[8];
    size_t n = sizeof ucs;
    if (!convert(t->to_ucs, ch, 2, reinterpret_cast<char*>(ucs), &n) || n != 4) return false;
    const auto cp = static_cast<wchar_t>(ucs[0] | ucs[1] << 8 | ucs[2] << 16 | ucs[3] << 24);
    // wcwidth answers by the process's locale; 1 and -1 both count as narrow.
    return wcwidth(cp) != 2;
}

// The terminal's form of each character, converted once: indexed by the
// character's bytes (a single byte, or lead * 256 + trail) for each set.
struct CharForm {
    uint8_t state;  // 0 not yet converted, 1 converted, 2 does not convert
    uint8_t narrow;
    uint8_t len;
    char bytes[5];
};
// Zeroed at program start, so each entry begins in state 0. Single bytes stay below 0x100 and
// pairs start at 0x8100 (82 A0 is entry 0x82A0), so they do not collide.
CharForm forms[3][0x10000];

const CharForm& form_of(Translator* t, const uint8_t* ch, int n) {
    CharForm& f = forms[t->charset][n == 2 ? ch[0] << 8 | ch[1] : ch[0]];
    if (f.state != 0) return f;
    char converted[16];
    size_t len = sizeof converted;
    if (t->charset == CHARSET_SJIS) {
        memcpy(converted, ch, static_cast<size_t>(n));
        len = static_cast<size_t>(n);
    } else if (t->to_term == NO_ICONV || !convert(t->to_term, ch, static_cast<size_t>(n), converted, &len) ||
               len > sizeof f.bytes) {
        f.state = 2;
        return f;
    }
    f.state = 1;
    f.narrow = n == 2 && drawn_narrow(t, ch);
    f.len = static_cast<uint8_t>(len);
    memcpy(f.bytes, converted, len);
    return f;
}

// A character of n bytes (n = width in columns) that the terminal can show.
void emit_character(Translator* t, const uint8_t* ch, int n) {
    const CharForm& f = form_of(t, ch, n);
    if (f.state != 1) {
        emit_substitute(t, n);
        return;
    }
    // The converted text of one character holds no control: CP932 maps its
    // characters to printable code points only.
    fit_on_line(t, n);
    model_put(t, ch, n);
    if (f.narrow) {
        // The glyph fills one of its two columns: both are erased first so that nothing old shows
        // in the second, then the cursor is set where a double-width character would have left it,
        // from column 10 to 12.
        emit_str(t, "\x1b[2X");
        emit(t, f.bytes, f.len);
        emit_fmt(t, "\x1b[%dG", t->column + 2);
    } else {
        emit(t, f.bytes, f.len);
    }
    t->column += n;
}

bool is_single_byte_character(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

void feed_text(Translator* t, uint8_t b) {
    switch (b) {
        case ESC: t->state = ESCAPE; return;
        case 0x08:
            emit_str(t, "\b");
            if (t->column > 1) --t->column;
            return;
        case 0x0C:
            // On this console 0C moves the cursor one column right; a terminal would take the raw
            // byte as a form feed.
            emit_str(t, "\x1b[C");
            if (t->column < SCREEN_COLUMNS) ++t->column;
            return;
        case '\r':
            emit_str(t, "\r");
            t->column = 1;
            return;
        // If the CR has already been flushed, out is empty and a second CR goes out, which changes
        // nothing at column 1.
        case '\n':
            // Line feed at column 1: after the CR of "\r\n" it needs none of its own.
            emit_str(t, t->out_len > 0 && t->out[t->out_len - 1] == '\r' ? "\n" : "\r\n");
            next_line(t);
            return;
        default: break;
    }
    if (is_sjis_lead(b)) {
        t->lead = b;
        t->state = LEAD;
    } else if (is_single_byte_character(b)) {
        emit_character(t, &b, 1);
    } else {
        emit_substitute(t, 1);
    }
}

bool params_are(const Translator* t, const char* s) {
    return !t->params_overflow && t->params_len == strlen(s) && memcmp(t->params, s, t->params_len) == 0;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void dispatch_csi(Translator* t, uint8_t final) {
    if (final == 'h' && params_are(t, ">3")) {
        emit_str(t, "\x1b[?1049h");
        t->alternate_screen = true;
        model_clear(t);
        return;
    }
    if (final == 'l' && params_are(t, ">3")) {
        emit_str(t, "\x1b[m\x1b[?1049l");
        t->alternate_screen = false;
        return;
    }
    CsiNumbers numbers;
    if (t->params_overflow || !parse_csi_numbers(t->params, t->params_len, &numbers)) return;
    const int count = numbers.count;
    const int* v = numbers.value;
    switch (final) {
        case 'H': {
            const int row = clamp(v[0], 1, 99);
            const int col = clamp(count == 2 ? v[1] : 1, 1, SCREEN_COLUMNS);
            emit_fmt(t, "\x1b[%d;%dH", row, col);
            t->column = col;
            t->model.row = row;
            return;
        }
        case 'K':
            if (count == 0 || (count == 1 && v[0] == 0)) {
                emit_str(t, "\x1b[K");
                model_erase(t, t->column);
            } else if (count == 1 && v[0] == 2) {
                emit_str(t, "\x1b[2K");
                model_erase(t, 1);
            }
            return;
        case 'D': {
            if (count > 1) return;
            // A count of 0 moves by one. From column 5, ESC [ 10 D sends 10 and the column stops
            // at 1, as the terminal's cursor does.
            const int n = clamp(count == 0 ? 1 : v[0], 1, SCREEN_COLUMNS);
            emit_fmt(t, "\x1b[%dD", n);
            t->column = clamp(t->column - n, 1, SCREEN_COLUMNS);
            return;
        }
        case 'm':
            if (count > 1) return;
            // Each form starts with a reset, so nothing of the previous colour is left: after 43,
            // a 31 also removes the yellow background.
            switch (count == 0 ? 0 : v[0]) {
                case 0: emit_str(t, "\x1b[m"); break;
                case 31: emit_str(t, "\x1b[0;31m"); break;
                case 21: emit_str(t, "\x1b[0;33m"); break;
                case 22: emit_str(t, "\x1b[0;36m"); break;
                case 43: emit_str(t, "\x1b[0;30;43m"); break;
                default: return;
            }
            // The code of the input stream is kept, not the terminal's, because translator_repaint
            // feeds it through this switch again.
            t->model.color = static_cast<uint8_t>(count == 0 ? 0 : v[0]);
            return;
        default: return;
    }
}

}  // namespace

void translator_init(Translator* t, TermCharset cs) {
    t->charset = cs;
    t->to_term = cs == CHARSET_SJIS ? NO_ICONV : iconv_open(charset_iconv_name(cs), "CP932");
    // UTF-32LE, with its byte order named, yields no byte-order mark, so one character is exactly
    // the 4 bytes that drawn_narrow expects.
    t->to_ucs = iconv_open("UTF-32LE", "CP932");
    t->state = TEXT;
    t->lead = 0;
    t->params_len = 0;
    t->params_overflow = false;
    t->column = 1;
    t->alternate_screen = false;
    t->out_len = 0;
    model_clear(t);
    t->model.color = 0;
}

void translator_close(Translator* t) {
    if (t->to_term != NO_ICONV) iconv_close(t->to_term);
    if (t->to_ucs != NO_ICONV) iconv_close(t->to_ucs);
    t->to_term = t->to_ucs = NO_ICONV;
}

// For when the cursor is at column 1 of a row not known here: text fed after this still reaches
// the terminal, but model_cell gives null and the model stays as it was.
void translator_at_line_start(Translator* t) {
    t->column = 1;
    t->model.row = 0;  // unknown until the next positioning
}

// Nothing is flushed meanwhile, so the whole redraw has to fit in the space left in out.
void translator_repaint(Translator* t) {
    // The stream that draws the model, played through the translator itself
    // (from a copy, since playing it rebuilds the model).
    static ScreenModel copy;
    copy = t->model;
    const int cursor_row = t->model.row;
    const int cursor_col = t->column;
    char seq[48];
    auto feed = [t](const char* s) {
        while (*s != 0) translator_feed(t, static_cast<uint8_t>(*s++));
    };
    auto set_color = [&](uint8_t color) {
        snprintf(seq, sizeof seq, color == 0 ? "\x1b[m" : "\x1b[%dm", color);
        feed(seq);
    };
    // Clears the terminal and the model and brings the column to 1; whatever state the stream was
    // in, the ESC ends an unfinished character or sequence.
    feed("\x1b*");
    for (int r = 1; r <= MODEL_ROWS; ++r) {
        uint8_t color = 0xFF;
        for (int c = 1; c <= SCREEN_COLUMNS; ++c) {
            const ModelCell& cell = copy.cells[r - 1][c - 1];
            if (cell.len == 0 || cell.len == 0xFF) continue;
            // Neighbouring cells need no positioning: a double-byte character at column 1 leaves
            // t->column at 3, and cell 2 is skipped, so cell 3 just follows.
            if (color == 0xFF || t->column != c) {  // the row's first cell, or after a gap
                snprintf(seq, sizeof seq, "\x1b[%d;%dH", r, c);
                feed(seq);
            }
            if (cell.color != color) set_color(color = cell.color);
            for (int i = 0; i < cell.len; ++i) translator_feed(t, cell.bytes[i]);
        }
    }
    set_color(copy.color);
    // A column of 81, after a full line, is brought back to 80. With the row unknown, the cursor
    // stays after the last cell drawn.
    if (cursor_row >= 1) {
        snprintf(seq, sizeof seq, "\x1b[%d;%dH", cursor_row, cursor_col > SCREEN_COLUMNS ? SCREEN_COLUMNS : cursor_col);
        feed(seq);
    }
}

void translator_feed(Translator* t, uint8_t b) {
    switch (t->state) {
        case TEXT: feed_text(t, b); return;
        case LEAD: {
            // Set before feed_text runs, which may itself enter LEAD or ESCAPE; setting it
            // afterwards would lose that.
            t->state = TEXT;
            if (is_sjis_trail(b)) {
                const uint8_t ch[2] = {t->lead, b};
                emit_character(t, ch, 2);
                return;
            }
            emit_substitute(t, 1);  // the broken lead byte; b stands on its own
            feed_text(t, b);
            return;
        }
        case ESCAPE:
            t->state = TEXT;
            if (b == '*') {
                emit_str(t, "\x1b[H\x1b[2J");
                t->column = 1;
                model_clear(t);
            } else if (b == '[') {
                t->state = CSI;
                t->params_len = 0;
                t->params_overflow = false;
            } else {
                feed_text(t, b);  // an unknown escape: the ESC is dropped
            }
            return;
        case CSI:
            if (b >= 0x20 && b <= 0x3F) {  // parameters and intermediates
                // Surplus bytes are still consumed up to the final byte, so that they do not
                // appear as text; dispatch_csi then drops the sequence.
                if (t->params_len < sizeof t->params) t->params[t->params_len++] = b;
                else t->params_overflow = true;
            } else if (b >= 0x40 && b <= 0x7E) {
                t->state = TEXT;
                dispatch_csi(t, b);
            } else {
                t->state = TEXT;  // broken off: the sequence is dropped
                feed_text(t, b);
            }
            return;
        default: t->state = TEXT; return;
    }
}
