/*
 * Edits one line of Shift-JIS text in memory and builds the bytes that draw it; reading keys and
 * writing to the terminal are left to the caller. line_edit_start comes first, then line_edit_key
 * for each key, with line_edit_render after a change and line_edit_text once EDIT_DONE is
 * returned. Changes to the text go through replace, which keeps the count, byte total and cursor
 * in step. The history belongs to the caller and outlives a line, while the editor holds the
 * browsing position and the unfinished line set aside.
 */
#include "console/line_edit.h"

#include <cstdio>
#include <cstring>

#include "kana/romaji.h"

namespace {

constexpr int SCREEN_WIDTH = 80;
constexpr uint16_t IDEOGRAPHIC_SPACE = 0x8140;
constexpr uint16_t CHOON = 0x815B;  // ー
constexpr uint16_t KATAKANA_FIRST = 0x8340;  // ァ
constexpr uint16_t KATAKANA_LAST = 0x8396;   // ヶ

// A single-byte character gives 0, which lies outside the ranges tested with this value.
uint16_t double_byte(const LineChar& c) { return c.len == 2 ? static_cast<uint16_t>(c.bytes[0] << 8 | c.bytes[1]) : 0; }

// The unused second byte is set to 0 so that equal characters also compare equal in the memcmp of
// history_add.
LineChar single(uint8_t b) { return LineChar{{b, 0}, 1, 1}; }
LineChar pair(uint16_t v) { return LineChar{{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)}, 2, 2}; }

bool is_space(const LineChar& c) { return (c.len == 1 && c.bytes[0] == ' ') || double_byte(c) == IDEOGRAPHIC_SPACE; }

bool is_romaji_char(const LineChar& c) {
    if (c.len != 1) return false;
    const uint8_t b = c.bytes[0];
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '-' || b == '\'';
}

bool is_katakana(const LineChar& c) {
    const uint16_t v = double_byte(c);
    return (v >= KATAKANA_FIRST && v <= KATAKANA_LAST) || v == CHOON;
}

int width_of(const LineText& t, int from, int to) {
    int w = 0;
    for (int i = from; i < to; ++i) w += t.chars[i].width;
    return w;
}

int bytes_of(const LineText& t, int from, int to) {
    int n = 0;
    for (int i = from; i < to; ++i) n += t.chars[i].len;
    return n;
}

// Replaces the characters [from, to) of ed's line with the n of src, when the
// line keeps within its cap; the cursor goes after them.
bool replace(LineEditor* ed, int from, int to, const LineChar* src, int n) {
    LineText& t = ed->line;
    // Bytes are counted, not characters: replacing the two letters of ka by one kana keeps the
    // total, while replacing a single a by a kana adds one byte.
    const int new_bytes = t.bytes - bytes_of(t, from, to) + [&] {
        int b = 0;
        for (int i = 0; i < n; ++i) b += src[i].len;
        return b;
    }();
    const int new_count = t.count - (to - from) + n;
    if (new_bytes > ed->byte_cap || new_count > LINE_CHARS_MAX) return false;
    // The tail moves first, since the copy below may overwrite it; the ranges can overlap, hence
    // memmove.
    memmove(t.chars + from + n, t.chars + to, static_cast<size_t>(t.count - to) * sizeof(LineChar));
    if (n > 0) memcpy(t.chars + from, src, static_cast<size_t>(n) * sizeof(LineChar));
    t.count = new_count;
    t.bytes = new_bytes;
    ed->cursor = from + n;
    return true;
}

void erase(LineEditor* ed, int from, int to) {
    const int cursor = ed->cursor;
    replace(ed, from, to, nullptr, 0);  // always fits
    // replace leaves the cursor at from, so its place is worked out from the old one. With [1, 3)
    // erased, a cursor at 5 goes to 3, one at 2 goes to 1, and one at 0 stays.
    ed->cursor = cursor <= from ? cursor : cursor >= to ? cursor - (to - from) : from;
}

const LineText* history_line(const LineHistory* h, int back) {  // back 1: the newest
    if (back < 1 || back > h->count) return nullptr;
    // The lines form a ring with the oldest at first. With first 0 and count 3, back 1 is slot 2
    // and back 3 is slot 0. The pointer is good only until history_add reuses the slot.
    return &h->lines[(h->first + h->count - back) % LINE_HISTORY_MAX];
}

void history_add(LineHistory* h, const LineText& line) {
    const LineText* newest = history_line(h, 1);
    if (line.count == 0) return;
    // Only the newest line is compared, so a line entered again after a different one is stored
    // twice.
    if (newest != nullptr && newest->count == line.count && memcmp(newest->chars, line.chars, static_cast<size_t>(line.count) * sizeof(LineChar)) == 0) return;
    if (h->count == LINE_HISTORY_MAX) {
        // A full ring gives up its oldest line, and first moves on to the next oldest.
        h->lines[h->first] = line;
        h->first = (h->first + 1) % LINE_HISTORY_MAX;
    } else {
        h->lines[(h->first + h->count) % LINE_HISTORY_MAX] = line;
        ++h->count;
    }
}

// The line shown becomes `line`, within the cap (a history line may be from
// a longer cap: it is cut at a character).
void show_line(LineEditor* ed, const LineText& line) {
    // The editor's line is emptied before the copy, so the argument must not be ed->line itself;
    // ed->typed and history lines are separate.
    ed->line.count = 0;
    ed->line.bytes = 0;
    ed->cursor = 0;
    for (int i = 0; i < line.count && replace(ed, ed->cursor, ed->cursor, &line.chars[i], 1); ++i) {
    }
}

// Converts the unbroken run of romaji or of katakana that ends at the cursor, and leaves the text
// on both sides alone. The character just before the cursor decides which kind. The result is
// built in out first, so a run that cannot be converted rings the bell with the line unchanged.
LineEditResult turn_into_hiragana(LineEditor* ed) {
    const LineText& t = ed->line;
    const int end = ed->cursor;
    if (end == 0) return EDIT_BELL;
    LineChar out[LINE_CHARS_MAX];
    int n = 0;
    int start = end;
    if (is_romaji_char(t.chars[end - 1])) {
        while (start > 0 && is_romaji_char(t.chars[start - 1])) --start;
        char ascii[ROMAJI_MAX];
        size_t len = 0;
        for (int i = start; i < end && len < sizeof ascii; ++i) ascii[len++] = static_cast<char>(t.chars[i].bytes[0]);
        char kana[2 * LINE_CHARS_MAX];
        size_t kana_len = 0;
        if (!romaji_to_hiragana(ascii, len, kana, sizeof kana, &kana_len)) return EDIT_BELL;
        // The kana come back as Shift-JIS byte pairs: 82 A9 becomes the one character 0x82A9.
        for (size_t i = 0; i + 1 < kana_len && n < LINE_CHARS_MAX; i += 2) {
            out[n++] = pair(static_cast<uint16_t>(static_cast<uint8_t>(kana[i]) << 8 | static_cast<uint8_t>(kana[i + 1])));
        }
    } else if (is_katakana(t.chars[end - 1])) {
        while (start > 0 && is_katakana(t.chars[start - 1])) --start;
        for (int i = start; i < end; ++i) {
            const uint16_t h = hiragana_of_katakana(double_byte(t.chars[i]));
            // One katakana without a hiragana refuses the whole run, not just that character.
            if (h == 0) return EDIT_BELL;
            out[n++] = pair(h);
        }
    } else {
        return EDIT_BELL;
    }
    // Kana can take more bytes than the romaji did, so this can still fail on a nearly full line.
    return replace(ed, start, end, out, n) ? EDIT_DRAW : EDIT_BELL;
}

}  // namespace

void line_edit_start(LineEditor* ed, int byte_cap) {
    ed->line.count = 0;
    ed->line.bytes = 0;
    ed->cursor = 0;
    ed->first_shown = 0;
    // The cap is held between 1 and LINE_CHARS_MAX. As a character takes at least one byte, the
    // byte cap then also keeps the character count within the array.
    ed->byte_cap = byte_cap < 1 ? 1 : byte_cap > LINE_CHARS_MAX ? LINE_CHARS_MAX : byte_cap;
    ed->browsing = 0;
    ed->typed.count = 0;
    ed->typed.bytes = 0;
}

LineEditResult line_edit_key(LineEditor* ed, LineHistory* history, const LineKey& key) {
    LineText& t = ed->line;
    switch (key.kind) {
        case LK_CHAR: {
            if (key.len < 1 || key.len > 2) return EDIT_BELL;
            const LineChar c = key.len == 1 ? single(key.bytes[0]) : pair(static_cast<uint16_t>(key.bytes[0] << 8 | key.bytes[1]));
            return replace(ed, ed->cursor, ed->cursor, &c, 1) ? EDIT_DRAW : EDIT_BELL;
        }
        case LK_LEFT:
            if (ed->cursor > 0) --ed->cursor;
            return EDIT_DRAW;
        case LK_RIGHT:
            if (ed->cursor < t.count) ++ed->cursor;
            return EDIT_DRAW;
        case LK_HOME: ed->cursor = 0; return EDIT_DRAW;
        case LK_END: ed->cursor = t.count; return EDIT_DRAW;
        case LK_BACKSPACE:
            if (ed->cursor > 0) erase(ed, ed->cursor - 1, ed->cursor);
            return EDIT_DRAW;
        // Control-D ends the input only on an empty line; otherwise it deletes under the cursor
        // like LK_DELETE.
        case LK_CTRL_D:
            if (t.count == 0) return EDIT_END_OF_INPUT;
            [[fallthrough]];
        case LK_DELETE:
            if (ed->cursor < t.count) erase(ed, ed->cursor, ed->cursor + 1);
            return EDIT_DRAW;
        case LK_KILL_START: erase(ed, 0, ed->cursor); return EDIT_DRAW;
        case LK_KILL_END: erase(ed, ed->cursor, t.count); return EDIT_DRAW;
        case LK_KILL_WORD: {
            // Blanks before the cursor go first, then the word before them: with the cursor at the
            // end, "ab cd  " becomes "ab ".
            int start = ed->cursor;
            while (start > 0 && is_space(t.chars[start - 1])) --start;
            while (start > 0 && !is_space(t.chars[start - 1])) --start;
            erase(ed, start, ed->cursor);
            return EDIT_DRAW;
        }
        case LK_CLEAR: erase(ed, 0, t.count); return EDIT_DRAW;
        case LK_REDRAW: return EDIT_REDRAW_SCREEN;
        case LK_RETURN:
            // The line stays in the editor after Return, for line_edit_text to read.
            history_add(history, t);
            return EDIT_DONE;
        case LK_UP: {
            const LineText* older = history_line(history, ed->browsing + 1);
            if (older == nullptr) return EDIT_BELL;
            // The typed line is saved only on leaving it. Changes made to a recalled line are not
            // kept: the next LK_UP or LK_DOWN that finds a line draws over them.
            if (ed->browsing == 0) ed->typed = t;
            ++ed->browsing;
            show_line(ed, *older);
            return EDIT_DRAW;
        }
        case LK_DOWN: {
            if (ed->browsing == 0) return EDIT_BELL;
            --ed->browsing;
            // browsing counts back from the newest line, and 0 stands for the line set aside, so
            // stepping down from 1 restores what was typed.
            show_line(ed, ed->browsing == 0 ? ed->typed : *history_line(history, ed->browsing));
            return EDIT_DRAW;
        }
        case LK_F1:
        case LK_F3: {
            const LineText* previous = history_line(history, 1);
            const int at = ed->cursor;
            if (previous == nullptr || at >= previous->count) return EDIT_BELL;
            const int n = key.kind == LK_F1 ? 1 : previous->count - at;
            // Characters are taken from the same position in the newest history line. With "abcd"
            // there, "xy" in the editor and the cursor at 1, LK_F1 gives "xb" and LK_F3 gives
            // "xbcd". At the end of the line LK_F1 inserts, as there is nothing to overwrite.
            const int to = key.kind == LK_F1 ? (at < t.count ? at + 1 : at) : t.count;
            return replace(ed, at, to, previous->chars + at, n) ? EDIT_DRAW : EDIT_BELL;
        }
        case LK_F6: return turn_into_hiragana(ed);
    }
    return EDIT_BELL;
}

// Redraws the whole line on one row and returns the number of bytes put in out. first_shown is
// kept in the editor between calls, so the view moves only when the cursor or the free room
// requires it.
size_t line_edit_render(LineEditor* ed, const char* prompt, int prompt_width, int columns, char* out, size_t cap) {
    const LineText& t = ed->line;
    if (columns > SCREEN_WIDTH || columns <= 0) columns = SCREEN_WIDTH;
    // With 80 columns and a prompt of 10, 69 columns are left for text.
    int room = columns - prompt_width - 1;  // the last column for the cursor
    if (room < 2) room = 2;                 // a double-byte character at least
    // Scrolled so that the cursor and the character under it are seen, and
    // no further than that needs.
    const int seen_to = ed->cursor < t.count ? ed->cursor + 1 : ed->cursor;
    // The view must start at or before the cursor before the widths below are summed. It then
    // moves right until the cursor fits, and back left when a deletion has left room for earlier
    // characters.
    if (ed->first_shown > ed->cursor) ed->first_shown = ed->cursor;
    while (width_of(t, ed->first_shown, seen_to) > room) ++ed->first_shown;
    while (ed->first_shown > 0 && width_of(t, ed->first_shown - 1, t.count) <= room) --ed->first_shown;
    size_t n = 0;
    auto put = [&](const void* p, size_t len) {
        // Output beyond cap is cut off, so n never passes cap and the subtraction cannot wrap.
        if (len > cap - n) len = cap - n;
        memcpy(out + n, p, len);
        n += len;
    };
    put("\r", 1);
    put(prompt, strlen(prompt));
    int shown = 0;
    const int cursor_at = width_of(t, ed->first_shown, ed->cursor);
    // A double-byte character that would only half fit is left out, not split.
    for (int i = ed->first_shown; i < t.count && shown + t.chars[i].width <= room; ++i) {
        put(t.chars[i].bytes, t.chars[i].len);
        shown += t.chars[i].width;
    }
    // Clears what a longer earlier drawing left to the right.
    put("\x1b[K", 3);
    // The terminal's cursor now stands after the last character drawn. For "abc" with the cursor
    // at 1 it goes back 3 - 1 = 2 columns. A move of 0 is not sent, because terminals take 0 as 1.
    if (shown > cursor_at) {
        char back[16];
        const int len = snprintf(back, sizeof back, "\x1b[%dD", shown - cursor_at);
        put(back, static_cast<size_t>(len));
    }
    return n;
}

size_t line_edit_text(const LineEditor* ed, char* out, size_t cap) {
    size_t n = 0;
    // The strict comparison keeps a byte for the NUL, and a character that does not fit whole ends
    // the copy. With cap 0 nothing is written and 0 is returned.
    for (int i = 0; i < ed->line.count && n + ed->line.chars[i].len < cap; ++i) {
        memcpy(out + n, ed->line.chars[i].bytes, ed->line.chars[i].len);
        n += ed->line.chars[i].len;
    }
    if (cap > 0) out[n] = 0;
    return n;
}
