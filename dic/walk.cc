#include "dic/walk.h"

void word_cursor_init(WordCursor* c, const uint8_t* block, const RecordView& record) {
    c->block = block;
    c->pos = record_words_begin(record.pos, record.header.suffix_len);
    c->end = record.pos + record.header.record_len;
    c->count = 0;
    c->damage = DicDamage::NONE;
}

namespace {

WordStep damaged(WordCursor* c, DicDamage why) {
    c->damage = why;
    return WordStep::DAMAGED;
}

}  // namespace

WordStep word_next(WordCursor* c, WordView* w) {
    if (c->pos >= c->end) return WordStep::END;
    if (c->count == MAX_ENTRIES) return damaged(c, DicDamage::TOO_MANY_WORDS);
    const uint8_t* b = c->block;
    int p = c->pos;
    // Text: units whose first byte is 0x80 or more.
    int units = 0;
    while (p < c->end && b[p] >= 0x80) {
        if (p + 1 >= c->end) return damaged(c, DicDamage::UNIT_CUT);
        if (b[p + 1] == 0) return damaged(c, DicDamage::NUL_IN_UNIT);
        if (units == MAX_WORD_UNITS) return damaged(c, DicDamage::TEXT_TOO_LONG);
        ++units;
        p += 2;
    }
    if (p >= c->end) return damaged(c, DicDamage::NO_ATTRIBUTE);
    w->pos = c->pos;
    w->text = b + c->pos;
    w->text_len = 2 * units;
    w->attribute = b[p++];
    // Codes: bytes below 0x80 up to the next text or the record's end.
    const int codes_at = p;
    while (p < c->end && b[p] < 0x80) {
        if (b[p] == 0) return damaged(c, DicDamage::CODE_ZERO);
        if (p - codes_at == MAX_POS_CODES) return damaged(c, DicDamage::TOO_MANY_CODES);
        ++p;
    }
    w->codes = b + codes_at;
    w->code_count = p - codes_at;
    c->pos = p;
    ++c->count;
    return WordStep::WORD;
}

void dic_walk_init(DicWalk* w, const DicHandle* dic) {
    w->dic = dic;
    w->entry = -1;
    w->block_no = -1;
    w->same_block = false;
    w->in_block = false;
    w->skip = false;
}

void dic_walk_skip_block(DicWalk* w) { w->skip = true; }

WalkStep dic_walk_next(DicWalk* w, RecordView* r) {
    if (w->in_block) {
        const BlockStep step = block_next_record(&w->cursor, r);
        if (step == BlockStep::RECORD) return WalkStep::RECORD;
        w->in_block = false;
        if (step == BlockStep::DAMAGED) return WalkStep::DAMAGED;
    } else if (w->entry >= 0 && !w->skip && !w->same_block) {
        // The entry was announced; now its block.
        if (dic_read_block(w->block, w->block_no) != 0) {
            w->skip = true;
            return WalkStep::UNREADABLE;
        }
        block_cursor_init(&w->cursor, w->block);
        w->in_block = true;
        w->skip = true;  // read once
        return dic_walk_next(w, r);
    }
    if (w->entry + 1 >= w->dic->index_count) return WalkStep::DONE;
    const int16_t previous = w->entry >= 0 ? w->dic->index[w->entry].block_no : -1;
    ++w->entry;
    w->block_no = w->dic->index[w->entry].block_no;
    w->same_block = w->entry > 0 && w->block_no == previous;
    w->skip = false;
    return WalkStep::ENTRY;
}
