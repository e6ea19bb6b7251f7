// The one walk of the format: the words of a record, and every record of the
// blocks the index names.  Both are cursors over plain records, as the record
// walk of dic/format.h; each reports damage with its reason and never reads
// past the bounds it is given.
#pragma once

#include <cstdint>

#include "dic/dic.h"
#include "dic/format.h"

// ---- The words of one record ---------------------------------------------

struct WordView {
    int pos;              // first byte of the word sub-record in the block
    const uint8_t* text;  // the word text's 2-byte units
    int text_len;         // bytes of text (twice the units)
    uint8_t attribute;
    const uint8_t* codes;  // the part-of-speech codes, 0x01..0x7F
    int code_count;
};

struct WordCursor {
    const uint8_t* block;
    int pos;    // start of the next word sub-record
    int end;    // the record's end
    int count;  // words stepped over so far
    DicDamage damage;  // why, after a DAMAGED step
};

enum class WordStep { WORD, END, DAMAGED };

void word_cursor_init(WordCursor* c, const uint8_t* block, const RecordView& record);
// WORD: *w is the next word and the cursor stands after it.  END: the record
// has no more words.  DAMAGED: the word at c->pos breaks the layout or a
// limit (c->damage tells which).
WordStep word_next(WordCursor* c, WordView* w);

// ---- Every record of the indexed blocks ----------------------------------

enum class WalkStep {
    ENTRY,       // the next index entry; its block's records follow
    RECORD,      // a record of the entry's block
    UNREADABLE,  // the entry's block cannot be read (dic_error tells why)
    DAMAGED,     // the block breaks the layout at cursor.pos (cursor.damage)
    DONE,
};

struct DicWalk {
    const DicHandle* dic;
    int entry;           // the index entry of the last step
    int16_t block_no;    // its block
    bool same_block;     // the entry names the block of the entry before: no records follow
    uint8_t block[DIC_BLOCK_SIZE];  // the block being walked
    BlockCursor cursor;
    bool in_block;  // the block is read and its records are being stepped
    bool skip;      // the entry's block is not read
};

// Every index entry in order, each followed by the records of its block; a
// block named by consecutive entries is read once.  After UNREADABLE or
// DAMAGED the walk goes on with the next entry.
void dic_walk_init(DicWalk* w, const DicHandle* dic);
WalkStep dic_walk_next(DicWalk* w, RecordView* r);
// After ENTRY: the entry's block is not read, the walk goes on with the next.
void dic_walk_skip_block(DicWalk* w);
