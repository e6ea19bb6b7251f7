// Fuzz target: arbitrary scan-code scripts against the word list and the
// editor.  The first bytes make the record (how many words, how wide, which
// codes); the rest are keys, bit 7 holding SHIFT.  Nothing may be drawn below
// row 20 or outside the PC-98 sequences, and every stored code must be valid.
// The screens' output then goes through the terminal translator (and its
// repaint), and the same input bytes, read as what a terminal sends, through
// the key decoder, which must consume them all, and through the prompt's key
// decoder into its line editor, which must keep within its line and its row.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/keys.h"
#include "console/line_edit.h"
#include "console/translate.h"
#include "screen/screen.h"
#include "tests/support/pc98_screen.h"
#include "tests/support/script_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    LookupContext* ctx = &lookup_context;
    memset(ctx, 0, sizeof *ctx);
    ctx->reading[0] = 0x0C;
    ctx->reading[1] = 0x2B;
    const int count = data[0] % (MAX_ENTRIES + 1);
    ctx->entry_count = static_cast<uint16_t>(count);
    for (int i = 0; i < count; ++i) {
        WordEntry& e = ctx->entries[i];
        const int width = 2 * (1 + (data[1] + i * 7) % 32);  // 2..64 columns of 漢
        for (int k = 0; k < width; k += 2) {
            e.display_text[k] = static_cast<char>(0x8A);
            e.display_text[k + 1] = static_cast<char>(0xBF);
        }
        e.display_width = static_cast<int16_t>(width);
        e.number = static_cast<int16_t>(i + 1);
        const int codes = (data[1] + i) % (MAX_POS_CODES + 1);
        for (int k = 0; k < codes; ++k) e.pos_codes[k] = static_cast<uint8_t>(0x20 + (k % 11));
    }
    script_reset();
    std::vector<ScriptKey> keys;
    for (size_t i = 2; i < size; ++i) {
        const uint8_t b = data[i];
        keys.push_back(ScriptKey{static_cast<uint8_t>((b & 0x7F) % 0x50), (b & 0x80) != 0});
    }
    script_keys(keys);
    try {
        edit_word_list();
    } catch (const ScriptExhausted&) {
    }
    Pc98Screen screen;
    screen.feed(script_output());
    if (screen.unknown_sequences() != 0 || screen.wrote_below_row_20()) abort();
    for (int i = 0; i < count; ++i) {
        for (const uint8_t* c = ctx->entries[i].pos_codes; *c != 0; ++c) {
            if (!pos_code_valid(*c)) abort();
        }
    }

    // Fresh translators, copied from ones set up once for each character set.
    static Translator fresh[3];
    static bool ready = false;
    if (!ready) {
        for (int cs = 0; cs < 3; ++cs) translator_init(&fresh[cs], static_cast<TermCharset>(cs));
        ready = true;
    }
    static Translator t;
    t = fresh[data[1] % 3];
    for (unsigned char b : script_output()) {
        if (t.out_len > TRANSLATOR_OUT_CAP / 2) t.out_len = 0;
        translator_feed(&t, b);
    }
    t.out_len = 0;
    translator_repaint(&t);

    size_t at = 0;
    while (at < size) {
        KeyResult r = decode_key(data + at, size - at);
        if (r.status == KEY_NEED_MORE) r = decode_key_timeout(data + at, size - at);
        if (r.consumed == 0 || r.consumed > size - at) abort();
        at += r.consumed;
    }

    static LineEditor ed;
    static LineHistory history;
    history.count = history.first = 0;
    line_edit_start(&ed, 1 + data[0] % 231);
    const TermCharset cs = static_cast<TermCharset>(data[1] % 3);
    at = 0;
    while (at < size) {
        LineKeyResult r = decode_line_key(cs, data + at, size - at);
        if (r.status == KEY_NEED_MORE) r = decode_line_key_timeout(data + at, size - at);
        if (r.consumed == 0 || r.consumed > size - at) abort();
        if (r.status == KEY_FOUND) {
            // A character's own bytes stand in for its Shift-JIS form.
            LineKey key{r.kind, {data[at], r.consumed > 1 ? data[at + 1] : uint8_t{0}}, 0};
            if (r.kind == LK_CHAR) key.len = static_cast<uint8_t>(r.consumed > 2 ? 2 : r.consumed);
            if (line_edit_key(&ed, &history, key) == EDIT_DONE) line_edit_start(&ed, 1 + data[0] % 231);
            char row[512];
            const size_t n = line_edit_render(&ed, "P> ", 3, 1 + data[at] % 120, row, sizeof row);
            if (n > sizeof row || ed.line.bytes > ed.byte_cap || ed.cursor < 0 || ed.cursor > ed.line.count) abort();
        }
        at += r.consumed;
    }
    return 0;
}
