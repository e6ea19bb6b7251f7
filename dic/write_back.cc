// Re-encoding a changed record into its block and writing the block back.
#include <cstring>

#include "dic/dic.h"

void move_bytes(uint8_t* buf, int dst, int src, int n) {
    if (dst > src) {
        for (int i = n - 1; i >= 0; --i) buf[dst + i] = buf[src + i];
    } else {
        for (int i = 0; i < n; ++i) buf[dst + i] = buf[src + i];
    }
}

namespace {

size_t bounded_len(const char* s, size_t cap) { return strnlen(s, cap); }

size_t bounded_len(const uint8_t* s, size_t cap) { return strnlen(reinterpret_cast<const char*>(s), cap); }

// Codes must stay below 0x80: a higher byte would read back as a word text.
bool codes_encodable(const WordEntry& e) {
    for (size_t i = 0; i < bounded_len(e.pos_codes, POS_CODES_SIZE - 1); ++i) {
        if (e.pos_codes[i] >= 0x80) return false;
    }
    return true;
}

// Length of a record re-encoded from these entries.
int encoded_record_length(int suffix_len, const WordEntry* entries, int count) {
    int n = RECORD_HEADER_SIZE + suffix_len;
    for (int i = 0; i < count; ++i) {
        n += static_cast<int>(bounded_len(entries[i].word_text, WORD_TEXT_SIZE - 1)) + 1 +
             static_cast<int>(bounded_len(entries[i].pos_codes, POS_CODES_SIZE - 1));
    }
    return n;
}

// Writes the word sub-records of the entries at out; returns the bytes written.
int encode_words(uint8_t* out, const WordEntry* entries, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const WordEntry& e = entries[i];
        const size_t text = bounded_len(e.word_text, WORD_TEXT_SIZE - 1);
        memcpy(out + n, e.word_text, text);
        n += static_cast<int>(text);
        out[n++] = e.attribute;
        const size_t codes = bounded_len(e.pos_codes, POS_CODES_SIZE - 1);
        memcpy(out + n, e.pos_codes, codes);
        n += static_cast<int>(codes);
    }
    return n;
}

}  // namespace

int16_t store_record(LookupContext* ctx, const DicHandle* dic) {
    (void)dic;  // the block goes to the one open file
    uint8_t* block = ctx->block_buf;
    const int old_end = ctx->record_pos + ctx->record_len;
    const int used = block_used_length(block);  // the same walk as the lookup's
    if (used < 0 || old_end > used) return STORE_DOES_NOT_FIT;  // a damaged block is never rewritten
    const int tail = used - old_end;
    for (int i = 0; i < ctx->entry_count; ++i) {
        if (!codes_encodable(ctx->entries[i])) return STORE_DOES_NOT_FIT;
    }

    const int n = encoded_record_length(ctx->suffix_len, ctx->entries, ctx->entry_count);
    if (ctx->record_pos + n + tail + 1 >= DIC_BLOCK_SIZE) return STORE_DOES_NOT_FIT;  // used part at most 1022

    move_bytes(block, ctx->record_pos + n, old_end, tail);
    memset(block + ctx->record_pos + n + tail, DIC_END_BYTE, DIC_BLOCK_SIZE - (ctx->record_pos + n + tail));
    set_record_length(block + ctx->record_pos, n);
    ctx->record_len = static_cast<uint16_t>(n);
    encode_words(block + record_words_begin(ctx->record_pos, ctx->suffix_len), ctx->entries, ctx->entry_count);
    return dic_write_block(block, ctx->block_no) == 0 ? STORE_WRITTEN : STORE_WRITE_FAILED;
}
