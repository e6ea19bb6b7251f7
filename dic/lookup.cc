// Finding a reading's record and unpacking its words.
#include <cstring>

#include "dic/dic.h"

LookupContext lookup_context;

namespace {

int compare_readings(const KanaCode* a, const KanaCode* b) {
    return strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

// The last index entry whose reading sorts before or equals the reading, or
// the first entry when every index reading sorts after it.
int choose_index_entry(const DicHandle* dic, const KanaCode* reading) {
    int i = 0;
    while (i < dic->index_count) {
        const int cmp = compare_readings(reading, dic->index[i].index_reading);
        if (cmp == 0) return i;
        if (cmp < 0) return i > 0 ? i - 1 : 0;
        ++i;
    }
    return dic->index_count - 1;
}

// Appends the word text that starts at *p; false when a unit is cut short
// by the record's end, holds a NUL, or the text exceeds its limit.
bool take_word_text(const uint8_t* block, int* p, int end, char* out) {
    int units = 0;
    while (*p < end && block[*p] >= 0x80) {
        if (*p + 1 >= end || block[*p + 1] == 0 || units == MAX_WORD_UNITS) return false;
        out[2 * units] = static_cast<char>(block[*p]);
        out[2 * units + 1] = static_cast<char>(block[*p + 1]);
        ++units;
        *p += 2;
    }
    out[2 * units] = 0;
    return true;
}

// Appends the codes that start at *p; false when one is 0x00 or there are
// more than the entry holds.
bool take_pos_codes(const uint8_t* block, int* p, int end, uint8_t* out) {
    int n = 0;
    while (*p < end && block[*p] < 0x80) {
        if (block[*p] == 0 || n == MAX_POS_CODES) return false;
        out[n++] = block[(*p)++];
    }
    out[n] = 0;
    return true;
}

}  // namespace

int split_words(const uint8_t* block, int start, int end, const KanaCode* reading,
                WordEntry* entries, int max_entries, uint16_t* count) {
    int p = start;
    int n = 0;
    while (p < end) {
        if (n == max_entries) return 1;
        WordEntry* e = &entries[n];
        if (!take_word_text(block, &p, end, e->word_text)) return 1;
        if (p >= end) return 1;  // the attribute byte would lie past the record
        e->display_width = static_cast<int16_t>(word_display_text(e->display_text, e->word_text, reading));
        e->attribute = block[p++];
        if (!take_pos_codes(block, &p, end, e->pos_codes)) return 1;
        ++n;
        e->number = static_cast<int16_t>(n);
    }
    *count = static_cast<uint16_t>(n);
    return 0;
}

int unpack_words(LookupContext* ctx) {
    const int start = ctx->record_pos + RECORD_HEADER_SIZE + ctx->suffix_len;
    const int end = ctx->record_pos + ctx->record_len;
    return split_words(ctx->block_buf, start, end, ctx->reading, ctx->entries, MAX_ENTRIES,
                       &ctx->entry_count);
}

int16_t dic_lookup(LookupContext* ctx, const DicHandle* dic) {
    if (dic->index_count == 0) return 1;
    const int chosen = choose_index_entry(dic, ctx->reading);
    if (dic_read_block(ctx->block_buf, dic->index[chosen].block_no) != 0) return -1;
    if (ctx->block_buf[0] == DIC_END_BYTE) return 1;

    // Every record is compared; the walk goes on to the end byte, so that a
    // record is only ever handed out (and later rewritten) from a block that
    // decodes cleanly from its start to its end byte.
    BlockCursor cursor;
    block_cursor_init(&cursor, ctx->block_buf);
    RecordView record;
    bool found = false;
    for (;;) {
        const BlockStep step = block_next_record(&cursor, &record);
        if (step == BlockStep::DAMAGED) return 1;
        if (step == BlockStep::END) break;
        if (!found && compare_readings(record.reading, ctx->reading) == 0) {
            found = true;
            ctx->record_pos = static_cast<int16_t>(record.pos);
            ctx->record_len = static_cast<uint16_t>(record.header.record_len);
            ctx->prefix_len = static_cast<int16_t>(record.header.prefix_len);
            ctx->suffix_len = static_cast<int16_t>(record.header.suffix_len);
        }
    }
    if (!found) return 1;
    ctx->block_no = dic->index[chosen].block_no;
    return unpack_words(ctx) == 0 ? 0 : 1;
}
