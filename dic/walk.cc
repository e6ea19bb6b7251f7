#include "dic/walk.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/file.h"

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

// ---- A block with nothing amiss ---------------------------------------------
//
// One pass over the block's bytes without a branch per byte: two bit masks
// (bytes of 0x80 or more, bytes 0x00) are made for the whole block first, and
// each record's suffix and words are then judged on them a word at a time.

namespace {

constexpr int MASK_WORDS = DIC_BLOCK_SIZE / 64 + 2;  // and zeros past the block's end

struct BlockMasks {
    uint64_t high[MASK_WORDS];  // bit i: block byte i >= 0x80
    uint64_t zero[MASK_WORDS];  // bit i: block byte i == 0x00
};

void make_masks(const uint8_t* b, BlockMasks* m) {
    for (int w = 0; w < DIC_BLOCK_SIZE / 64; ++w) {
        uint64_t high = 0, zero = 0;
#if defined(__SSE2__)
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + w * 64 + k * 16));
            high |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * k);
            zero |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))))
                    << (16 * k);
        }
#else
        for (int i = 0; i < 64; ++i) {
            high |= static_cast<uint64_t>(b[w * 64 + i] >> 7) << i;
            zero |= static_cast<uint64_t>(b[w * 64 + i] == 0) << i;
        }
#endif
        m->high[w] = high;
        m->zero[w] = zero;
    }
    for (int w = DIC_BLOCK_SIZE / 64; w < MASK_WORDS; ++w) m->high[w] = m->zero[w] = 0;
}

// The 64 bits of a mask from bit x on (x < DIC_BLOCK_SIZE + 64): the two
// words shifted apart, the upper one twice so that an offset of 0 takes
// none of it (a 128-bit shift would go through memory).
inline uint64_t bits_at(const uint64_t* m, int x) {
    const int w = x >> 6, o = x & 63;
    return (m[w] >> o) | ((m[w + 1] << 1) << (63 - o));
}

// The low n bits (n <= 64).
inline uint64_t low_bits(int n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

constexpr uint64_t EVEN_BITS = 0x5555555555555555;

// Whether the word sub-records in [p, end) split under word_next's rules.
bool words_sound(const BlockMasks& m, int p, const int end) {
    for (int count = 0; p < end; ++count) {
        if (count == MAX_ENTRIES) return false;
        // The text's units start at even offsets whose byte is 0x80 or more;
        // the attribute stands at the first even offset whose byte is not.
        const uint64_t not_high = ~bits_at(m.high, p) & EVEN_BITS;
        int a;
        if (not_high != 0) {
            a = std::countr_zero(not_high);
        } else {
            if (bits_at(m.high, p + 64) & 1) return false;  // a 33rd unit
            a = 64;
        }
        if (p + a >= end) return false;                                      // a unit cut, or no attribute
        if (bits_at(m.zero, p) & ~EVEN_BITS & low_bits(a)) return false;  // a unit's second byte 0x00
        // The codes run from after the attribute to the next byte of 0x80
        // or more, or the record's end: at most 29, none 0x00.
        const int c = p + a + 1;
        const uint64_t next_high = bits_at(m.high, c);
        const int to_high = next_high != 0 ? std::countr_zero(next_high) : 64;
        const int codes = to_high < end - c ? to_high : end - c;
        if (codes > MAX_POS_CODES || (bits_at(m.zero, c) & low_bits(codes)) != 0) return false;
        p = c + codes;
    }
    return true;
}

// The second bytes of the units among bytes whose bit is set in high (bytes
// of 0x80 or more) when the first of them stands where a word may begin: a
// byte of 0x80 or more there starts a unit, whose second byte may be
// anything; any other byte is an attribute or a code, after which a byte of
// 0x80 or more starts a unit again.  So in each run of such bytes the first,
// third, ... start units, and the byte after each of them is a second byte:
// bit i is set when byte i follows an odd number of the run's bytes.  A run
// is told from its neighbours by adding its odd-placed starts to it, which
// carries through the run and stops after it.
inline uint64_t unit_second_bytes(uint64_t high) {
    const uint64_t follows_high = high << 1;
    const uint64_t odd_starts = high & ~EVEN_BITS & ~follows_high;  // runs that start at an odd byte
    const uint64_t even_run_ends = (odd_starts + high) << 1;      // past the runs, where the carries stop
    return (EVEN_BITS ^ even_run_ends) & follows_high;
}

// Whether a run of 1 + MAX_POS_CODES + 1 set bits lies in x: each step
// keeps the bits that start a run twice as long.
inline bool has_run_past_codes(uint64_t x) {
    static_assert(1 + MAX_POS_CODES + 1 == 31);
    x &= x >> 1;   // runs of 2
    x &= x >> 2;   // 4
    x &= x >> 4;   // 8
    x &= x >> 8;   // 16
    x &= x >> 15;  // 31
    return x != 0;
}

// The same for a record whose suffix and words take fewer than 64 bytes
// from block byte at, its words from offset s, judged on the masks of those
// bytes at once, without a branch per word.  Such a record has fewer than 32
// units to a word and fewer than 100 words.  The bytes of the words are
// told apart as units' first and second bytes, attributes and codes (see
// unit_second_bytes); then the record is sound when it does not end inside
// a unit or before the last text's attribute, no run of an attribute and
// its codes is longer than 1 + 29, and a byte 0x00 is only ever an
// attribute.
inline bool short_record_sound(const BlockMasks& m, int at, int s, int n) {
    const uint64_t in = low_bits(n);
    const uint64_t words = in & ~low_bits(s);
    const uint64_t high = bits_at(m.high, at) & words;
    const uint64_t zero = bits_at(m.zero, at) & in;
    const uint64_t second = unit_second_bytes(high);       // may hold bit n: a unit cut at the end
    const uint64_t low = words & ~high & ~second;          // attributes and codes
    const uint64_t attributes = low & ((second << 1) | (uint64_t{1} << s));  // after a text, or the first word's empty one
    const bool ends_well = n == s || (second >> (n - 1)) == 0;               // last byte not in a unit, nothing cut
    return ends_well && (zero & ~attributes) == 0 && !has_run_past_codes(low);
}

// block_sound, and with ORDER false the same without the readings' order
// (only what the record walk and the words' split look at).
template <bool ORDER>
bool judge_block(const uint8_t* b, const KanaCode* lo, const KanaCode* hi) {
    BlockMasks m;
    make_masks(b, &m);
    // The reading so far, and room for a whole-suffix copy past its end.
    KanaCode reading[2 * MAX_READING_CODES + 1];
    reading[0] = 0;
    int len = 0;
    int pos = 0;
    while (b[pos] != DIC_END_BYTE) {  // pos < DIC_BLOCK_SIZE: each record leaves room for the end byte
        if (pos + RECORD_HEADER_SIZE > DIC_BLOCK_SIZE) return false;
        const RecordHeader rh = decode_record_header(b + pos);
        const int p = rh.prefix_len, s = rh.suffix_len;
        if (rh.record_len < RECORD_HEADER_SIZE + s || pos + rh.record_len >= DIC_BLOCK_SIZE || p > len ||
            p + s > MAX_READING_CODES) {
            return false;
        }
        const int at = pos + RECORD_HEADER_SIZE;
        const int n = rh.record_len - RECORD_HEADER_SIZE;  // the suffix and the words
        if (n < 64) {
            if (!short_record_sound(m, at, s, n)) return false;
        } else if ((bits_at(m.zero, at) & low_bits(s)) != 0 || !words_sound(m, at + s, pos + rh.record_len)) {
            return false;
        }
        if (!ORDER) {
            len = p + s;
            pos += rh.record_len;
            continue;
        }
        // Above the reading before: after the p codes they share, the first
        // code that differs is greater, or the reading before ends first.
        // The reading is kept with a 0x00 after it, so that the first of
        // those codes tells, unless it is the same (a prefix shorter than
        // the two share: looked at code by code).
        const uint8_t* suffix = b + at;
        if (suffix[0] <= reading[p]) {
            if (suffix[0] < reading[p]) return false;
            int i = 1;
            while (i < s && p + i < len && suffix[i] == reading[p + i]) ++i;
            if (i == s || (p + i < len && suffix[i] < reading[p + i])) return false;
        }
        if (at + MAX_READING_CODES <= DIC_BLOCK_SIZE) {
            memcpy(reading + p, suffix, MAX_READING_CODES);
        } else {
            memcpy(reading + p, suffix, static_cast<size_t>(s));
        }
        len = p + s;
        reading[len] = 0;
        if (pos == 0) {
            if (strcmp(reinterpret_cast<const char*>(reading), reinterpret_cast<const char*>(lo)) < 0) return false;
        }
        pos += rh.record_len;
    }
    return !ORDER || hi == nullptr || pos == 0 || strcmp(reinterpret_cast<const char*>(reading), reinterpret_cast<const char*>(hi)) < 0;
}

}  // namespace

bool block_sound(const uint8_t* b, const KanaCode* lo, const KanaCode* hi) { return judge_block<true>(b, lo, hi); }

bool block_walks_whole(const uint8_t* b) { return judge_block<false>(b, nullptr, nullptr); }

// ---- Every record of the indexed blocks -------------------------------------

void dic_walk_init(DicWalk* w, const DicHandle* dic) { dic_walk_init_in_memory(w, dic, nullptr, 0, 0, dic->index_count); }

void dic_walk_init_in_memory(DicWalk* w, const DicHandle* dic, const uint8_t* file, size_t size, int from, int to) {
    w->dic = dic;
    w->file = file;
    w->file_size = size;
    w->at_places = false;
    w->end_entry = to;
    w->entry = from - 1;  // the entry before, for whether the first names the same block
    w->block_no = -1;
    w->same_block = false;
    w->in_block = false;
    w->skip = true;  // that entry's block is not walked
    w->block = nullptr;
    w->ahead_first = -1;
    w->ahead_count = 0;
}

void dic_walk_init_at_places(DicWalk* w, const DicHandle* dic, int from, int to) {
    dic_walk_init_in_memory(w, dic, nullptr, 0, from, to);
    w->at_places = true;
}

namespace {

// Up to count whole blocks from block first into buf, read at their offset
// without the file position (resuming after interruptions): how many.
int read_blocks_at(int fd, uint8_t* buf, int16_t first, int count) {
    const size_t got = file_read_at(fd, buf, static_cast<size_t>(count) * DIC_BLOCK_SIZE,
                                    DIC_HEADER_SIZE + static_cast<long>(first) * DIC_BLOCK_SIZE);
    return static_cast<int>(got / DIC_BLOCK_SIZE);
}

// Points w->block at the entry's block, reading it, and the blocks the next
// entries name in a row after it, unless they are read already.  False when
// it cannot be read (dic_error tells why, unless the walk reads at places).
bool fetch_block(DicWalk* w) {
    const int16_t b = w->block_no;
    if (w->file != nullptr) {
        if (b < 0) return false;
        const size_t at = DIC_HEADER_SIZE + static_cast<size_t>(b) * DIC_BLOCK_SIZE;
        if (at + DIC_BLOCK_SIZE > w->file_size) return false;
        w->block = w->file + at;
        return true;
    }
    if (w->ahead_count > 0 && b >= w->ahead_first && b < w->ahead_first + w->ahead_count) {
        w->block = w->ahead + (b - w->ahead_first) * DIC_BLOCK_SIZE;
        return true;
    }
    int run = 1;  // blocks b, b + 1, ... that the following entries name
    const int last = w->at_places ? w->end_entry : w->dic->index_count;  // a walk at places reads only its own
    for (int e = w->entry + 1; e < last && run < WALK_AHEAD_BLOCKS; ++e) {
        const int16_t next = w->dic->index[e].block_no;
        if (next == b + run - 1) continue;
        if (next != b + run) break;
        ++run;
    }
    w->ahead_count = 0;
    if (w->at_places) {
        const int whole = b >= 0 ? read_blocks_at(w->dic->fd, w->ahead, b, run) : 0;
        if (whole < 1) return false;
        w->ahead_first = b;
        w->ahead_count = whole;
        w->block = w->ahead;
        return true;
    }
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
    if (w->entry + 1 >= w->end_entry) return WalkStep::DONE;
    const int16_t previous = w->entry >= 0 ? w->dic->index[w->entry].block_no : -1;
    ++w->entry;
    w->block_no = w->dic->index[w->entry].block_no;
    w->same_block = w->entry > 0 && w->block_no == previous;
    w->skip = false;
    return WalkStep::ENTRY;
}
