#include "dic/walk.h"

// ---- The records of a block ----------------------------------------------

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

// ---- The words of a record ------------------------------------------------

DicDamage record_words_damage(const uint8_t* block, const RecordView& record) {
    WordCursor c;
    word_cursor_init(&c, block, record);
    WordView w;
    while (word_next(&c, &w) == WordStep::WORD) {
    }
    return c.damage;
}

// ---- Every record of the indexed blocks -------------------------------------

void dic_walk_init(DicWalk* w, const DicHandle* dic) {
    w->dic = dic;
    w->entry = -1;
    w->block_no = -1;
    w->same_block = false;
    w->in_block = false;
    w->skip = false;
    w->block = nullptr;
    w->ahead_first = -1;
    w->ahead_count = 0;
}

namespace {

// Points w->block at the entry's block, reading it, and the blocks the next
// entries name in a row after it, unless they are read already.  False when
// it cannot be read (dic_error tells why).
bool fetch_block(DicWalk* w) {
    const int16_t b = w->block_no;
    if (w->ahead_count > 0 && b >= w->ahead_first && b < w->ahead_first + w->ahead_count) {
        w->block = w->ahead + (b - w->ahead_first) * DIC_BLOCK_SIZE;
        return true;
    }
    int run = 1;  // blocks b, b + 1, ... that the following entries name
    for (int e = w->entry + 1; e < w->dic->index_count && run < WALK_AHEAD_BLOCKS; ++e) {
        const int16_t next = w->dic->index[e].block_no;
        if (next == b + run - 1) continue;
        if (next != b + run) break;
        ++run;
    }
    w->ahead_count = 0;
    int got = run > 1 ? dic_read_blocks(w->ahead, b, run) : -1;
    if (got < 1) got = dic_read_block(w->ahead, b) == 0 ? 1 : 0;  // alone, for its own outcome
    if (got < 1) return false;
    w->ahead_first = b;
    w->ahead_count = got;
    w->block = w->ahead;
    return true;
}

}  // namespace

void dic_walk_skip_block(DicWalk* w) { w->skip = true; }

WalkStep dic_walk_next(DicWalk* w, RecordView* r) {
    if (w->in_block) {
        const BlockStep step = block_next_record(&w->cursor, r);
        if (step == BlockStep::RECORD) return WalkStep::RECORD;
        w->in_block = false;
        if (step == BlockStep::DAMAGED) return WalkStep::DAMAGED;
    } else if (w->entry >= 0 && !w->skip && !w->same_block) {
        // The entry was announced; now its block.
        if (!fetch_block(w)) {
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
