// The one walk of the format: the words of a record, and every record of the
// blocks the index names.  Both are cursors over plain records, as the record
// walk of dic/format.h; each reports damage with its reason and never reads
// past the bounds it is given.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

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

// The same over a record's word sub-records held apart from their block
// (len bytes at words).
inline void word_cursor_over(WordCursor* c, const uint8_t* words, int len) {
    c->block = words;
    c->pos = 0;
    c->end = len;
    c->count = 0;
    c->damage = DicDamage::NONE;
}

// WORD: *w is the next word and the cursor stands after it.  END: the record
// has no more words.  DAMAGED: the word at c->pos breaks the layout or a
// limit (c->damage tells which).  Inline, as the record walk.
inline void word_cursor_init(WordCursor* c, const uint8_t* block, const RecordView& record) {
    c->block = block;
    c->pos = record_words_begin(record.pos, record.header.suffix_len);
    c->end = record.pos + record.header.record_len;
    c->count = 0;
    c->damage = DicDamage::NONE;
}

inline WordStep word_damaged(WordCursor* c, DicDamage why) {
    c->damage = why;
    return WordStep::DAMAGED;
}

inline WordStep word_next(WordCursor* c, WordView* w) {
    const int end = c->end;
    int p = c->pos;
    if (p >= end) return WordStep::END;
    if (c->count == MAX_ENTRIES) return word_damaged(c, DicDamage::TOO_MANY_WORDS);
    const uint8_t* b = c->block;
    // Text: units whose first byte is 0x80 or more; p stays inside the
    // record.  A unit may start before unit_limit: past it a 33rd unit would
    // begin, or the unit's second byte would lie past the record.
    const int text_at = p;
    const int text_max = text_at + 2 * MAX_WORD_UNITS;
    const int unit_limit = text_max < end - 1 ? text_max : end - 1;
    while (b[p] >= 0x80) {
        if (p >= unit_limit) return word_damaged(c, p == text_max ? DicDamage::TEXT_TOO_LONG : DicDamage::UNIT_CUT);
        if (b[p + 1] == 0) return word_damaged(c, DicDamage::NUL_IN_UNIT);
        p += 2;
        if (p >= end) return word_damaged(c, DicDamage::NO_ATTRIBUTE);
    }
    w->pos = text_at;
    w->text = b + text_at;
    w->text_len = p - text_at;
    w->attribute = b[p++];
    // Codes: bytes 0x01..0x7F up to the next text or the record's end, at
    // most MAX_POS_CODES of them.
    const int codes_at = p;
    const int codes_max = codes_at + MAX_POS_CODES;
    const int codes_stop = codes_max < end ? codes_max : end;
    while (p < codes_stop && static_cast<uint8_t>(b[p] - 1) < 0x7F) ++p;
    if (p < end && b[p] < 0x80) {
        return word_damaged(c, b[p] == 0 ? DicDamage::CODE_ZERO : DicDamage::TOO_MANY_CODES);
    }
    w->codes = b + codes_at;
    w->code_count = p - codes_at;
    c->pos = p;
    ++c->count;
    return WordStep::WORD;
}

// The first damage of the record's words, or NONE: the same rules as
// word_next, for readers that only check them.
DicDamage record_words_damage(const uint8_t* block, const RecordView& record);

// Whether nothing in a block is amiss, in one pass over its bytes: its
// records walk to the end byte, every record's words split (as word_next
// splits them), and the readings ascend strictly, the first at or after lo
// and the last before hi (hi null: no bound above).  True promises that no
// record of the block is damaged, repeats a reading or lies outside
// [lo, hi); false only says to look closer, record by record.
bool block_sound(const uint8_t* block, const KanaCode* lo, const KanaCode* hi);
// The same without the order of the readings: true promises that the
// record walk goes to the block's end byte and no record's words are
// damaged (what a reader that does not judge the order needs to know).
bool block_walks_whole(const uint8_t* block);

// ---- The order of a block's readings, as the walk goes ---------------------

// A's order against B, given that their first k codes agree: -1, 0 or 1, and
// in *lcp the length of their common prefix.
inline int reading_compare_from(const KanaCode* a, const KanaCode* b, int k, int* lcp) {
    while (a[k] != 0 && a[k] == b[k]) ++k;
    *lcp = k;
    return a[k] < b[k] ? -1 : a[k] > b[k] ? 1 : 0;
}

// The order of each reading against a fixed one, kept as the readings of a
// block go by: a reading that shares more of its prefix with the one before
// than that one shares with the bound compares as that one did.
struct BoundOrder {
    const KanaCode* bound;
    int lcp;   // common prefix of the last reading and the bound
    int sign;  // the last reading against the bound

    void start(const KanaCode* b) {
        bound = b;
        lcp = 0;
        sign = 0;
    }
    // reading shares its first prefix_len codes with the reading before.
    int next(const KanaCode* reading, int prefix_len) {
        if (prefix_len <= lcp) sign = reading_compare_from(reading, bound, prefix_len, &lcp);
        return sign;
    }
};

// Whether each reading of a block repeats an earlier one.  While the
// readings ascend, as they do in a sound block, each costs the time of its
// own suffix; from the first that does not, the block's readings go into a
// hash set.
class ReadingRepeats {
public:
    void start() {
        ascending_ = true;
        count_ = 0;
        seen_.clear();
    }

    // rec is the next record of the block, in the walk's order.
    bool next(const uint8_t* block, const RecordView& rec) {
        if (ascending_ && count_ > 0) {
            int lcp;
            if (reading_compare_from(rec.reading, prev_, rec.header.prefix_len, &lcp) <= 0) {
                ascending_ = false;
                remember_earlier(block, rec.pos);
            }
        }
        bool repeats = false;
        if (!ascending_) repeats = !seen_.insert(reinterpret_cast<const char*>(rec.reading)).second;
        memcpy(prev_, rec.reading, sizeof prev_);  // the whole buffer: a fixed-size copy
        ++count_;
        return repeats;
    }

private:
    // The readings of the records before pos, which all differ (they ascend).
    void remember_earlier(const uint8_t* block, int pos) {
        BlockCursor c;
        block_cursor_init(&c, block);
        RecordView r;
        while (block_next_record(&c, &r) == BlockStep::RECORD && r.pos < pos) {
            seen_.insert(reinterpret_cast<const char*>(r.reading));
        }
    }

    bool ascending_ = true;
    int count_ = 0;
    KanaCode prev_[MAX_READING_CODES + 1] = {};
    std::unordered_set<std::string> seen_;
};

// ---- Every record of the indexed blocks ----------------------------------

enum class WalkStep {
    ENTRY,       // the next index entry; its block's records follow
    RECORD,      // a record of the entry's block
    UNREADABLE,  // the entry's block cannot be read (dic_error tells why)
    DAMAGED,     // the block breaks the layout at cursor.pos (cursor.damage)
    DONE,
};

constexpr int WALK_AHEAD_BLOCKS = 64;  // blocks read in one call when the index names them in a row

struct DicWalk {
    const DicHandle* dic;
    const uint8_t* file;  // the whole file in memory, or null: blocks are read from it
    size_t file_size;
    bool at_places;         // blocks are read at their offsets, touching no file position
    int end_entry;          // the walk stops before this entry
    int entry;              // the index entry of the last step
    int16_t block_no;       // its block
    bool same_block;        // the entry names the block of the entry before: no records follow
    const uint8_t* block;   // the block being walked (DIC_BLOCK_SIZE bytes inside ahead)
    BlockCursor cursor;
    bool in_block;  // the block is read and its records are being stepped
    bool skip;      // the entry's block is not read
    // Blocks read ahead: ahead_count blocks from ahead_first.
    int16_t ahead_first;
    int ahead_count;
    uint8_t ahead[WALK_AHEAD_BLOCKS * DIC_BLOCK_SIZE];
};

// Every index entry in order, each followed by the records of its block; a
// block named by consecutive entries is read once.  After UNREADABLE or
// DAMAGED the walk goes on with the next entry.
void dic_walk_init(DicWalk* w, const DicHandle* dic);
// The same over the entries [from, to) of the index, with the file's bytes in
// memory (size bytes at file): blocks come from there, a block the bytes do
// not hold whole is UNREADABLE, and nothing global is touched, so walks over
// different entries may run at once.
void dic_walk_init_in_memory(DicWalk* w, const DicHandle* dic, const uint8_t* file, size_t size, int from, int to);
// The same over the entries [from, to) of the index, the blocks read from
// the open file at their offsets (as many at once as the entries name in a
// row), without its file position, dic_error or anything else global: walks
// over different entries may run at once.  A block the file does not hold
// whole is UNREADABLE.
void dic_walk_init_at_places(DicWalk* w, const DicHandle* dic, int from, int to);
WalkStep dic_walk_next(DicWalk* w, RecordView* r);
// After ENTRY: the entry's block is not read, the walk goes on with the next.
void dic_walk_skip_block(DicWalk* w);
// After a RECORD: the rest of the block's records are not stepped, the walk
// goes on with the next entry.
inline void dic_walk_end_block(DicWalk* w) { w->in_block = false; }
