#include "dic/format.h"

RecordHeader decode_record_header(const uint8_t* h) {
    RecordHeader rh;
    rh.prefix_len = ((h[0] & 0x80) >> 3) | (h[2] >> 4);
    rh.suffix_len = (((h[0] & 0x40) >> 2) | (h[2] & 0x0F)) + 1;
    rh.record_len = ((h[0] & 0x3F) << 8) | h[1];
    return rh;
}

void encode_record_header(uint8_t* h, RecordHeader rh) {
    const int s1 = rh.suffix_len - 1;
    h[0] = static_cast<uint8_t>(((rh.prefix_len & 0x10) << 3) | ((s1 & 0x10) << 2) |
                                ((rh.record_len >> 8) & 0x3F));
    h[1] = static_cast<uint8_t>(rh.record_len & 0xFF);
    h[2] = static_cast<uint8_t>(((rh.prefix_len & 0x0F) << 4) | (s1 & 0x0F));
}

void set_record_length(uint8_t* h, int record_len) {
    h[1] = static_cast<uint8_t>(record_len & 0xFF);
    h[0] = static_cast<uint8_t>((h[0] & 0xC0) | ((record_len >> 8) & 0x3F));
}

void block_cursor_init(BlockCursor* c, const uint8_t* block) {
    c->block = block;
    c->pos = 0;
    c->reading[0] = 0;
    c->reading_len = 0;
    c->damage = DicDamage::NONE;
}

namespace {

BlockStep damaged(BlockCursor* c, DicDamage why) {
    c->damage = why;
    return BlockStep::DAMAGED;
}

}  // namespace

BlockStep block_next_record(BlockCursor* c, RecordView* r) {
    const int pos = c->pos;
    if (pos >= DIC_BLOCK_SIZE) return damaged(c, DicDamage::NO_END_BYTE);
    if (c->block[pos] == DIC_END_BYTE) return BlockStep::END;
    if (pos + RECORD_HEADER_SIZE > DIC_BLOCK_SIZE) return damaged(c, DicDamage::HEADER_CUT);
    const RecordHeader rh = decode_record_header(c->block + pos);
    // The record must hold its header and suffix, and leave room for the end
    // byte inside the block; its prefix must come from the previous reading.
    if (rh.record_len < RECORD_HEADER_SIZE + rh.suffix_len) return damaged(c, DicDamage::SHORT_RECORD);
    if (pos + rh.record_len >= DIC_BLOCK_SIZE) return damaged(c, DicDamage::RECORD_PAST_BLOCK);
    if (rh.prefix_len > c->reading_len) return damaged(c, DicDamage::PREFIX_TOO_LONG);
    if (rh.prefix_len + rh.suffix_len > MAX_READING_CODES) return damaged(c, DicDamage::READING_TOO_LONG);
    const uint8_t* suffix = c->block + pos + RECORD_HEADER_SIZE;
    for (int i = 0; i < rh.suffix_len; ++i) {
        if (suffix[i] == 0) return damaged(c, DicDamage::NUL_IN_READING);  // would cut the reading short
        c->reading[rh.prefix_len + i] = suffix[i];
    }
    c->reading_len = rh.prefix_len + rh.suffix_len;
    c->reading[c->reading_len] = 0;
    c->pos = pos + rh.record_len;
    r->pos = pos;
    r->header = rh;
    r->reading = c->reading;
    return BlockStep::RECORD;
}

int block_used_length(const uint8_t* block, DicDamage* why) {
    BlockCursor c;
    block_cursor_init(&c, block);
    RecordView r;
    BlockStep step;
    while ((step = block_next_record(&c, &r)) == BlockStep::RECORD) {
    }
    if (why != nullptr) *why = c.damage;
    return step == BlockStep::END ? c.pos : -1;
}
