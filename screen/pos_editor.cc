// The part-of-speech editor: the codes of one word as labels and as a line of
// two-digit hexadecimal numbers edited in place.  Return on an edited line
// parses it into a working list shown at once; a second Return stores the
// list into the entry; ESC takes parsed changes back.
//
// Screen: row 1 from column 20 the help line; row 2 "単語：" and the word,
// with the red notice 変更有り two columns after it while a parse has changed
// something; rows 3 and 4 the labels of the working list from row 3, column
// 6; row 5 the prompt and the line from column 16; rows 7..19 the legend.
//
// The line holds at most 127 characters.  Up to 64 of them it is drawn as it
// is edited, character by character; a longer line is drawn as a window of 64
// characters around the cursor, so nothing is ever written past column 79 of
// row 5.  Labels that would pass the end of row 4 are not drawn.
#include <cstdio>
#include <cstring>

#include "console/scan_codes.h"
#include "screen/screen.h"

namespace {

constexpr int HEX_LINE_MAX = 127;
constexpr int LINE_ROW = 5;
constexpr int LINE_COLUMN = 16;
constexpr int LINE_VISIBLE = 64;  // columns 16..79
constexpr int LABEL_COLUMN = 6;
// Rows 3 (from column 6) and 4 hold 155 columns; one is kept in reserve for
// a double-byte character that the end of row 3 pushes onto row 4.
constexpr int LABEL_COLUMNS = (LINE_COLUMNS - LABEL_COLUMN + 1) + LINE_COLUMNS - 1;

struct Editor {
    WordEntry* entry;
    PosCode work_codes[POS_CODES_SIZE];
    char hex_line[HEX_LINE_MAX + 1];
    int line_len;
    int cursor;
    bool line_edited;
    bool changed;
    int view_start;  // first character shown, for a line longer than LINE_VISIBLE
};

bool line_fits(int len) { return len <= LINE_VISIBLE; }

// Draws row 5's line as a window around the cursor and puts the cursor there.
void draw_line_window(Editor* ed) {
    // The window moves in steps of three characters, so that a line of
    // "%02X " tokens shows whole tokens.
    if (line_fits(ed->line_len)) ed->view_start = 0;
    if (ed->cursor < ed->view_start) ed->view_start = ed->cursor / 3 * 3;
    if (ed->cursor > ed->view_start + LINE_VISIBLE) ed->view_start = (ed->cursor - LINE_VISIBLE + 2) / 3 * 3;
    int shown = ed->line_len - ed->view_start;
    if (shown > LINE_VISIBLE) shown = LINE_VISIBLE;
    console_printf("\033[%d;%dH%.*s\033[K\033[%d;%dH", LINE_ROW, LINE_COLUMN, shown, ed->hex_line + ed->view_start,
                   LINE_ROW, LINE_COLUMN + ed->cursor - ed->view_start);
}

void reload(Editor* ed) { memcpy(ed->work_codes, ed->entry->pos_codes, sizeof ed->work_codes); }

void draw_labels(const Editor* ed) {
    int used = 0;
    for (const PosCode* c = ed->work_codes; *c != 0; ++c) {
        const char* label = pos_label(*c);
        const int width = static_cast<int>(strlen(label));
        if (used + width > LABEL_COLUMNS) break;
        console_printf("%s", label);
        used += width;
    }
}

void redraw(Editor* ed) {
    const int notice_column = ed->entry->display_width + 9;
    if (ed->changed) {
        console_printf("\033[2;%dH\033[31m変更有り\033[m\033[1;20HＥＳＣでやり直し、リターンで登録", notice_column);
    } else {
        console_printf("\033[2;%dH\033[K\033[1;20HＥＳＣ、リターンで終了する　　　", notice_column);
    }
    console_printf("\033[4;1H\033[2K\033[3;6H\033[K");
    draw_labels(ed);
    int n = 0;
    for (const PosCode* c = ed->work_codes; *c != 0; ++c, ++n) {
        snprintf(ed->hex_line + 3 * n, sizeof ed->hex_line - 3 * static_cast<size_t>(n), "%02X ", *c);
    }
    ed->hex_line[3 * n] = 0;
    ed->line_len = ed->cursor = 3 * n;
    ed->line_edited = false;
    if (line_fits(ed->line_len)) {
        ed->view_start = 0;
        console_printf("\033[%d;%dH\033[K%s", LINE_ROW, LINE_COLUMN, ed->hex_line);
    } else {
        console_printf("\033[%d;%dH\033[K", LINE_ROW, LINE_COLUMN);
        draw_line_window(ed);
    }
}

void delete_at_cursor(Editor* ed) {
    const bool fitted = line_fits(ed->line_len);
    memmove(ed->hex_line + ed->cursor, ed->hex_line + ed->cursor + 1, static_cast<size_t>(ed->line_len - ed->cursor));
    --ed->line_len;
    if (!fitted) {
        draw_line_window(ed);
    } else if (ed->cursor == ed->line_len) {
        console_printf("\033[K");
    } else {
        console_printf("%s\033[K\033[%dD", ed->hex_line + ed->cursor, ed->line_len - ed->cursor);
    }
}

// False when the line is full and nothing was inserted.
bool insert_at_cursor(Editor* ed, char c) {
    if (ed->line_len == HEX_LINE_MAX) return false;
    const bool fits = line_fits(ed->line_len + 1);
    if (ed->cursor == ed->line_len) {
        if (fits) put_char(static_cast<uint8_t>(c));
        ed->hex_line[ed->cursor] = c;
        ed->hex_line[ed->cursor + 1] = 0;
        ++ed->line_len;
        ++ed->cursor;
    } else {
        memmove(ed->hex_line + ed->cursor + 1, ed->hex_line + ed->cursor, static_cast<size_t>(ed->line_len - ed->cursor + 1));
        ed->hex_line[ed->cursor] = c;
        ++ed->line_len;
        ++ed->cursor;
        if (fits) console_printf("%s\033[%dD", ed->hex_line + ed->cursor - 1, ed->line_len - ed->cursor);
    }
    if (!fits) draw_line_window(ed);
    return true;
}

int hex_value(char ch) { return ch <= '9' ? ch - 0x30 : ch - 0x37; }

// Tokens that name a valid code go into the working list in line order;
// refused ones (no label, 0x80 or more) are dropped and the codes after them
// close up; tokens past the 29th code are not stored.
void parse_line(Editor* ed) {
    int k = 0;
    const char* p = ed->hex_line;
    while (*p != 0) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        unsigned value = 0;
        for (; *p != 0 && *p != ' '; ++p) {
            if (value < 0x1000) value = value * 16 + static_cast<unsigned>(hex_value(*p));
        }
        if (pos_code_valid(value) && k < MAX_POS_CODES) {
            ed->work_codes[k++] = static_cast<PosCode>(value);
            ed->changed = true;
        }
    }
    ed->work_codes[k] = 0;
}

// ← (direction -1) and →  (+1): one character, or with SHIFT to the start
// or the end of the line; nothing at that end already.
void move_cursor(Editor* ed, int direction) {
    const int room = direction < 0 ? ed->cursor : ed->line_len - ed->cursor;
    if (room == 0) return;
    const int steps = (shift_state() & 1) ? room : 1;
    ed->cursor += direction * steps;
    if (!line_fits(ed->line_len)) {
        draw_line_window(ed);
        return;
    }
    for (int i = 0; i < steps; ++i) put_char(direction < 0 ? 0x08 : 0x0C);
}

void delete_key(Editor* ed) {
    if (shift_state() & 1) {
        console_printf("\033[%d;%dH\033[K", LINE_ROW, LINE_COLUMN);
        ed->line_len = ed->cursor = 0;
        ed->hex_line[0] = 0;
        ed->view_start = 0;
    }
    if (ed->cursor < ed->line_len) delete_at_cursor(ed);
    ed->line_edited = true;
}

void backspace_key(Editor* ed) {
    if (ed->cursor > 0) {
        --ed->cursor;
        if (line_fits(ed->line_len)) put_char(0x08);
        delete_at_cursor(ed);
    }
    ed->line_edited = true;
}

// The character that a key inserts: a hex digit, a blank, or 0 for none.
char inserted_char(uint8_t scan) {
    const int digit = digit_of_scan(scan);
    if (digit >= 0) return static_cast<char>('0' + digit);
    switch (scan) {
        case SCAN_A: return 'A';
        case SCAN_B: return 'B';
        case SCAN_C: return 'C';
        case SCAN_D: return 'D';
        case SCAN_E: return 'E';
        case SCAN_F: return 'F';
        case SCAN_SPACE: return ' ';
        default: return 0;
    }
}

}  // namespace

void show_pos_legend() {
    for (int i = 0; pos_legend[i] != nullptr; ++i) console_printf("\033[%d;1H%s", LEGEND_FIRST_ROW + i, pos_legend[i]);
}

int edit_pos(WordEntry* entry) {
    Editor ed{};
    ed.entry = entry;
    console_printf("\033*\n単語：%s", entry->display_text);
    show_pos_legend();
    console_printf("\033[3;1H品詞：\033[5;1H品詞(１６進)？ \033[K");
    reload(&ed);
    redraw(&ed);
    for (;;) {
        const uint8_t scan = static_cast<uint8_t>(read_key() >> 8);
        switch (scan) {
            case SCAN_ESC:
                if (ed.changed) {
                    ed.changed = false;
                    reload(&ed);
                    redraw(&ed);
                } else if (ed.line_edited) {
                    redraw(&ed);
                } else {
                    return 0;
                }
                break;
            case SCAN_RETURN:
                if (!ed.line_edited) {
                    if (ed.changed) memcpy(entry->pos_codes, ed.work_codes, sizeof entry->pos_codes);
                    return ed.changed ? 1 : 0;
                }
                if (ed.line_len == 0) break;
                parse_line(&ed);
                redraw(&ed);
                break;
            case SCAN_LEFT: move_cursor(&ed, -1); break;
            case SCAN_RIGHT: move_cursor(&ed, +1); break;
            case SCAN_DEL: delete_key(&ed); break;
            case SCAN_BS: backspace_key(&ed); break;
            default: {
                const char c = inserted_char(scan);
                if (c != 0 && insert_at_cursor(&ed, c) && c != ' ') ed.line_edited = true;
                break;
            }
        }
    }
}
