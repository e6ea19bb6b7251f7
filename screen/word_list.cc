// The word list: the words of the found reading as a numbered list, one of
// them made current by its number or the cursor keys, the editor opened on
// the chosen one, until Return (changes stand) or ESC (changes dropped).
//
// Screen: row 1 from column 20 the help line; row 2 "＜reading＞ " and, once
// something changed, the red notice; row 3 "単語？ " and the number field
// from column 8; rows 5 on the entries "%2d:%s" at their layout positions.
//
// The layout does not limit its rows.  Rows 5..20 show the entries; when the
// current entry lies outside them the entry rows scroll so that it is shown,
// and nothing is drawn below row 20.  A list that fits is drawn exactly as
// laid out and never scrolls.
#include <cstring>

#include "console/scan_codes.h"
#include "screen/screen.h"

namespace {

constexpr int FIRST_ENTRY_ROW = 5;
// The field runs from column 8 to column 79: the cursor never waits in the
// last column, where a terminal's backspace goes wrong.
constexpr int FIELD_ROW = 3;
constexpr int FIELD_COLUMN = 8;
constexpr int DIGITS_MAX = LINE_COLUMNS - 1 - FIELD_COLUMN + 1;
// The digits' buffer holds the title's reading first.
static_assert(DIGITS_MAX >= DISPLAY_TEXT_MAX);

struct ListState {
    LookupContext* ctx;
    char digits[DIGITS_MAX + 1];  // typed digits; first the reading, for the title
    int digit_count;
    int current;  // index of the current entry, -1 none
    int shown;    // index of the entry drawn in a colour, -1 none
    bool choice_ready;
    int scroll;  // layout rows scrolled off above row 5
};

const WordEntry& entry_at(const ListState* s, int i) { return s->ctx->entries[i]; }

int screen_row(const ListState* s, const WordEntry& e) { return e.row - s->scroll; }

bool is_visible(const ListState* s, const WordEntry& e) {
    const int row = screen_row(s, e);
    return row >= FIRST_ENTRY_ROW && row <= SCREEN_ROWS;
}

// Prints one entry as "%2d:%s" at its position, between the given colour
// sequences; an entry scrolled out of view is not drawn.
void print_entry(const ListState* s, int i, const char* before, const char* after) {
    const WordEntry& e = entry_at(s, i);
    if (!is_visible(s, e)) return;
    console_printf("\033[%d;%dH%s%2d:%s%s", screen_row(s, e), e.column, before, e.number, e.display_text, after);
}

void print_all_entries(const ListState* s) {
    for (int i = 0; i < s->ctx->entry_count; ++i) print_entry(s, i, "", "");
}

// Scrolls the entry rows so that entry i is shown; true when they moved.
bool scroll_to(ListState* s, int i) {
    const int row = entry_at(s, i).row;
    int scroll = s->scroll;
    if (row - scroll > SCREEN_ROWS) scroll = row - SCREEN_ROWS;
    if (row - scroll < FIRST_ENTRY_ROW) scroll = row - FIRST_ENTRY_ROW;
    if (scroll == s->scroll) return false;
    s->scroll = scroll;
    return true;
}

void repaint_entry_rows(const ListState* s) {
    for (int row = FIRST_ENTRY_ROW; row <= SCREEN_ROWS; ++row) console_printf("\033[%d;1H\033[K", row);
    print_all_entries(s);
}

void redraw(ListState* s) {
    if (s->current >= 0 && scroll_to(s, s->current)) repaint_entry_rows(s);
    if (s->shown != -1) print_entry(s, s->shown, "\033[m", "");
    if (s->current >= 0) {
        print_entry(s, s->current, "\033[43m", "\033[m");
        console_printf("\033[%d;%dH%s\033[K", FIELD_ROW, FIELD_COLUMN, entry_at(s, s->current).display_text);
    }
    s->shown = s->current;
}

void clear_digits(ListState* s) {
    s->digits[0] = 0;
    s->digit_count = 0;
}

void clear_field() { console_printf("\033[%d;%dH\033[K", FIELD_ROW, FIELD_COLUMN); }

// The typed number; a number too large for any entry counts as out of range.
int typed_number(const ListState* s) {
    int n = 0;
    for (int i = 0; i < s->digit_count; ++i) {
        n = n * 10 + (s->digits[i] - '0');
        if (n > MAX_ENTRIES) return MAX_ENTRIES + 1;
    }
    return n;
}

bool covers(const WordEntry& e, int x) { return e.column - 2 <= x && x < e.column + e.display_width + 3; }

// Return: true when it decides the list, with select_word's result in
// *result; false when the typed number only made an entry current.
bool on_return(ListState* s, int* result) {
    if (s->choice_ready || s->digit_count == 0) {
        *result = s->choice_ready && s->current >= 0 ? s->current + 1 : SELECT_ENDED;
        return true;
    }
    const int n = typed_number(s);
    clear_digits(s);
    s->choice_ready = true;
    if (n >= 1 && n <= s->ctx->entry_count) {
        s->current = n - 1;
        redraw(s);
    } else {
        clear_field();
        s->current = -1;
    }
    return false;
}

void on_digit(ListState* s, int digit) {
    if (!(s->digits[0] >= '0' && s->digits[0] <= '9')) {
        clear_field();
        s->digit_count = 0;
    }
    if (s->digit_count == DIGITS_MAX) return;  // the field is full
    put_char(static_cast<uint8_t>('0' + digit));
    s->digits[s->digit_count++] = static_cast<char>('0' + digit);
    s->digits[s->digit_count] = 0;
    s->choice_ready = false;
}

void on_backspace(ListState* s) {
    if (s->digit_count > 0) {
        s->digits[--s->digit_count] = 0;
        put_char(0x08);
        console_printf("\033[K");
    } else {
        s->current = -1;
        clear_digits(s);
        clear_field();
    }
    s->choice_ready = true;
}

void on_left(ListState* s) {
    clear_digits(s);
    s->choice_ready = true;
    if (s->ctx->entry_count == 0) return;  // nothing can be current
    if (s->current == 0) {
        clear_field();
        s->current = -1;
    } else if (s->current == -1 || (shift_state() & 1)) {
        s->current = 0;
    } else {
        --s->current;
    }
    redraw(s);
}

void on_right(ListState* s) {
    clear_digits(s);
    s->choice_ready = true;
    const int last = s->ctx->entry_count - 1;
    if (s->current == last) return;
    s->current = (shift_state() & 1) ? last : s->current + 1;
    redraw(s);
}

// ↑ (step -1) and ↓ (+1): to the first entry in that direction, past the
// current row, that covers the current entry's column; the scan goes on
// across rows.  Where none covers it, ↑ makes the first entry current and ↓
// keeps the current one (and draws it again).
void move_vertically(ListState* s, int step) {
    clear_digits(s);
    s->choice_ready = true;
    const int count = s->ctx->entry_count;
    const int last_in_direction = step < 0 ? 0 : count - 1;
    if (count == 0 || s->current == last_in_direction) return;
    if (s->current == -1) {
        s->current = 0;
        redraw(s);
        return;
    }
    const auto inside = [count](int i) { return i >= 0 && i < count; };
    const int x = entry_at(s, s->current).column;
    const int y = entry_at(s, s->current).row;
    int i = s->current + step;
    while (inside(i) && entry_at(s, i).row == y) i += step;
    if (!inside(i)) return;  // already on the first or the last row
    while (inside(i) && !covers(entry_at(s, i), x)) i += step;
    if (inside(i)) {
        s->current = i;
    } else if (step < 0) {
        s->current = 0;
    }
    redraw(s);
}

void draw_screen(ListState* s, int changed, int last_number) {
    kana_to_hiragana(s->digits, s->ctx->reading);
    console_printf("\033*\n＜%s＞ ", s->digits);
    if (changed != 0) {
        console_printf("\033[31m品詞の変更有り\033[m\033[1;20HＥＳＣで強制終了（変更しない）、リターンのみで確定終了");
    } else {
        console_printf("\033[1;20HＥＳＣ、リターンのみで終了");
    }
    s->scroll = 0;
    const bool mark = last_number >= 1 && last_number <= s->ctx->entry_count;
    if (mark) scroll_to(s, last_number - 1);
    print_all_entries(s);
    clear_digits(s);
    s->choice_ready = false;
    s->shown = -1;
    s->current = -1;
    if (mark) {
        s->current = last_number - 1;
        print_entry(s, s->current, "\033[21m", "\033[m");
        s->shown = s->current;
    }
    console_printf("\033[3;1H単語？ ");
}

}  // namespace

void layout_word_list(LookupContext* ctx) {
    int c = 1;
    int r = FIRST_ENTRY_ROW;
    for (int i = 0; i < ctx->entry_count; ++i) {
        WordEntry& e = ctx->entries[i];
        if (e.display_width + c + 3 > LINE_COLUMNS) {
            c = 1;
            ++r;
        }
        e.column = static_cast<int16_t>(c);
        e.row = static_cast<int16_t>(r);
        c += e.display_width + 5;
    }
}

int select_word(LookupContext* ctx, int changed, int last_number) {
    ListState s{};
    s.ctx = ctx;
    draw_screen(&s, changed, last_number);
    for (;;) {
        const uint8_t scan = static_cast<uint8_t>(read_key() >> 8);
        const int digit = digit_of_scan(scan);
        if (digit >= 0) {
            on_digit(&s, digit);
            continue;
        }
        switch (scan) {
            case SCAN_ESC: return SELECT_ESCAPED;
            case SCAN_RETURN: {
                int result;
                if (on_return(&s, &result)) return result;
                break;
            }
            case SCAN_BS:
            case SCAN_DEL: on_backspace(&s); break;
            case SCAN_LEFT: on_left(&s); break;
            case SCAN_RIGHT: on_right(&s); break;
            case SCAN_UP: move_vertically(&s, -1); break;
            case SCAN_DOWN: move_vertically(&s, +1); break;
            default: break;
        }
    }
}

int edit_word_list() {
    LookupContext* ctx = &lookup_context;
    int changed_any = 0;
    layout_word_list(ctx);
    int last_number = -1;
    for (;;) {
        const int r = select_word(ctx, changed_any, last_number);
        if (r == SELECT_ESCAPED) return 0;
        if (r == SELECT_ENDED) return changed_any;
        changed_any |= edit_pos(&ctx->entries[r - 1]);
        last_number = r;
    }
}
