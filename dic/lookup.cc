// Finding a reading's record and unpacking its words.
#include <cstdio>
#include <cstring>

#include "dic/dic.h"
#include "dic/walk.h"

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

// Not found, because the block breaks the layout: the reason the store
// leaves says which block, for the driver to show under its message.
int16_t not_found_in_damaged_block(int16_t block_no) {
    char text[64];
    snprintf(text, sizeof text, "block %d is damaged", block_no);
    dic_set_error_reason(text);
    return DIC_NOT_FOUND;
}

}  // namespace

int split_words(const uint8_t* block, const RecordView& record, WordEntry* entries, uint16_t* count,
                DicDamage* why) {
    WordCursor cursor;
    word_cursor_init(&cursor, block, record);
    WordView w;
    WordStep step;
    int n = 0;
    while ((step = word_next(&cursor, &w)) == WordStep::WORD) {
        WordEntry* e = &entries[n];
        memcpy(e->word_text, w.text, static_cast<size_t>(w.text_len));
        e->word_text[w.text_len] = 0;
        e->display_width = static_cast<int16_t>(word_display_text(e->display_text, e->word_text, record.reading));
        e->attribute = w.attribute;
        memcpy(e->pos_codes, w.codes, static_cast<size_t>(w.code_count));
        e->pos_codes[w.code_count] = 0;
        ++n;
        e->number = static_cast<int16_t>(n);
    }
    if (why != nullptr) *why = cursor.damage;
    if (step == WordStep::DAMAGED) return 1;
    *count = static_cast<uint16_t>(n);
    return 0;
}

int unpack_words(LookupContext* ctx) {
    const RecordView record{ctx->record_pos, RecordHeader{ctx->prefix_len, ctx->suffix_len, ctx->record_len},
                            ctx->reading};
    return split_words(ctx->block_buf, record, ctx->entries, &ctx->entry_count);
}

int16_t dic_lookup(LookupContext* ctx, const DicHandle* dic) {
    dic_set_error_reason("");
    if (dic->index_count == 0) return DIC_NOT_FOUND;
    const int chosen = choose_index_entry(dic, ctx->reading);
    if (dic_read_block(ctx->block_buf, dic->index[chosen].block_no) != 0) return DIC_READ_FAILED;
    if (ctx->block_buf[0] == DIC_END_BYTE) return DIC_NOT_FOUND;

    // Every record is compared; the walk goes on to the end byte, so that a
    // record is only ever handed out (and later rewritten) from a block that
    // decodes cleanly from its start to its end byte.
    BlockCursor cursor;
    block_cursor_init(&cursor, ctx->block_buf);
    RecordView record;
    bool found = false;
    for (;;) {
        const BlockStep step = block_next_record(&cursor, &record);
        if (step == BlockStep::DAMAGED) return not_found_in_damaged_block(dic->index[chosen].block_no);
        if (step == BlockStep::END) break;
        if (!found && compare_readings(record.reading, ctx->reading) == 0) {
            found = true;
            ctx->record_pos = static_cast<int16_t>(record.pos);
            ctx->record_len = static_cast<uint16_t>(record.header.record_len);
            ctx->prefix_len = static_cast<int16_t>(record.header.prefix_len);
            ctx->suffix_len = static_cast<int16_t>(record.header.suffix_len);
        }
    }
    if (!found) return DIC_NOT_FOUND;
    ctx->block_no = dic->index[chosen].block_no;
    return unpack_words(ctx) == 0 ? DIC_FOUND : not_found_in_damaged_block(ctx->block_no);
}
