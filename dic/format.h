// The dictionary file, as this program reads and rewrites it.
//
//   file offset          length  content
//   0x0000               6144    header (only read, never written)
//   0x1800 + n * 1024    1024    block n, n = 0..32767
//
// Header.  Integers are 16-bit little-endian.
//   0x000..0x0E1  not interpreted
//   0x0E2         N, the number of index records
//   0x0E4..0x0FF  not interpreted
//   0x100         N index records back to back, all ending at or before 0x17FF:
//                   +0  block number (0..32767; 32768 and up address no block)
//                   +2  index reading: reading codes 0x01..0xFE, then NUL
//   Index readings ascend (unsigned bytewise, a proper prefix first).  Every
//   reading stored in block i is >= index reading i and < index reading i+1.
//
// Block.  Records lie back to back from byte 0.  The byte at the record start
// after the last record is the end byte 0xFF; the used part before it is at
// most 1023 bytes (at most 1022 once this program has rewritten the block,
// and then every byte after the end byte is 0xFF too).  0xFF may occur inside
// a record header, so the end is recognised only at a record start.
//
// Record.
//   +0      3-byte header, packing P (prefix length, 0..31), S (suffix
//           length, 1..32) and L (record length, 14 bits) bit by bit:
//             byte 0: bit 7 = P bit 4, bit 6 = (S-1) bit 4, bits 5..0 = L 13..8
//             byte 1: L bits 7..0
//             byte 2: bits 7..4 = P bits 3..0, bits 3..0 = (S-1) bits 3..0
//   +3      S reading codes: the reading is the first P codes of the previous
//           record's reading followed by these (P + S <= 32; P = 0 in the
//           first record of a block)
//   +3+S    word sub-records up to +L:
//             word text  one or more 2-byte units, first byte >= 0x80:
//                          0x80 c   single-byte character c
//                          lead, trail   a Shift-JIS double-byte character
//                          0x81 0x01/0x02/0x03 as the first unit: the word is
//                          its reading in hiragana / katakana / half-width
//             attribute  one byte < 0x80 (it ends the text), carried unchanged
//             codes      zero or more bytes 0x01..0x7F, up to the next byte
//                        >= 0x80 or the end of the record
//
// Limits: at most 100 words to a record, 32 units to a word text, 29 codes
// to a word.
//
// Every decoder here is given the block's bounds and reports a damaged block,
// with its reason (dic/damage.h), instead of reading past them.  The record
// walk is here; the words of a record and the walk over the indexed blocks
// are in dic/walk.h.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "dic/damage.h"
#include "kana/kana.h"

constexpr int DIC_HEADER_SIZE = 6144;
constexpr int DIC_BLOCK_SIZE = 1024;
constexpr int DIC_INDEX_COUNT_AT = 0x0E2;
constexpr int DIC_INDEX_AT = 0x100;
constexpr uint8_t DIC_END_BYTE = 0xFF;
constexpr int RECORD_HEADER_SIZE = 3;
constexpr int MAX_USED_WRITTEN = 1022;  // used part of a block this program writes
constexpr int MAX_ENTRIES = 100;        // words to a record
constexpr int MAX_WORD_UNITS = 32;      // 2-byte units to a word text
constexpr int MAX_POS_CODES = 29;       // part-of-speech codes to a word

struct RecordHeader {
    int prefix_len;  // P
    int suffix_len;  // S
    int record_len;  // L
};

inline RecordHeader decode_record_header(const uint8_t* h) {
    RecordHeader rh;
    rh.prefix_len = ((h[0] & 0x80) >> 3) | (h[2] >> 4);
    rh.suffix_len = (((h[0] & 0x40) >> 2) | (h[2] & 0x0F)) + 1;
    rh.record_len = ((h[0] & 0x3F) << 8) | h[1];
    return rh;
}
void encode_record_header(uint8_t* h, RecordHeader rh);
// Rewrites L and keeps P and S (byte 2 and the top two bits of byte 0).
void set_record_length(uint8_t* h, int record_len);

// Walks the records of one block, rebuilding each record's reading.
struct BlockCursor {
    const uint8_t* block;  // DIC_BLOCK_SIZE bytes
    int pos;               // start of the next record
    KanaCode reading[2 * MAX_READING_CODES + 1];  // room for a whole-suffix copy past P
    int reading_len;
    DicDamage damage;  // why, after a DAMAGED step
};

struct RecordView {
    int pos;  // first byte of the record header
    RecordHeader header;
    const KanaCode* reading;  // the cursor's rebuilt reading, NUL-terminated
};

// The word sub-records of a record at pos with suffix length S: from
// record_words_begin up to pos + L.
constexpr int record_words_begin(int pos, int suffix_len) { return pos + RECORD_HEADER_SIZE + suffix_len; }

enum class BlockStep { RECORD, END, DAMAGED };

// RECORD: *r describes the next record and the cursor stands after it.
// END: the end byte is at the cursor.  DAMAGED: the record at the cursor
// breaks a rule of the layout (cursor->pos tells where, cursor->damage why).
// Inline: every reader of the file runs this for each record.
inline void block_cursor_init(BlockCursor* c, const uint8_t* block) {
    c->block = block;
    c->pos = 0;
    c->reading[0] = 0;
    c->reading_len = 0;
    c->damage = DicDamage::NONE;
}

inline BlockStep block_damaged(BlockCursor* c, DicDamage why) {
    c->damage = why;
    return BlockStep::DAMAGED;
}

inline BlockStep block_next_record(BlockCursor* c, RecordView* r) {
    const int pos = c->pos;
    if (pos >= DIC_BLOCK_SIZE) return block_damaged(c, DicDamage::NO_END_BYTE);
    if (c->block[pos] == DIC_END_BYTE) return BlockStep::END;
    if (pos + RECORD_HEADER_SIZE > DIC_BLOCK_SIZE) return block_damaged(c, DicDamage::HEADER_CUT);
    const RecordHeader rh = decode_record_header(c->block + pos);
    // The record must hold its header and suffix, and leave room for the end
    // byte inside the block; its prefix must come from the previous reading.
    if (rh.record_len < RECORD_HEADER_SIZE + rh.suffix_len) return block_damaged(c, DicDamage::SHORT_RECORD);
    if (pos + rh.record_len >= DIC_BLOCK_SIZE) return block_damaged(c, DicDamage::RECORD_PAST_BLOCK);
    if (rh.prefix_len > c->reading_len) return block_damaged(c, DicDamage::PREFIX_TOO_LONG);
    if (rh.prefix_len + rh.suffix_len > MAX_READING_CODES) return block_damaged(c, DicDamage::READING_TOO_LONG);
    const uint8_t* suffix = c->block + pos + RECORD_HEADER_SIZE;
    if (pos + RECORD_HEADER_SIZE + MAX_READING_CODES <= DIC_BLOCK_SIZE) {
        // Whole words at a time: the suffix's bytes tested for 0x00 eight
        // at once, and copied as one fixed-size piece.
        for (int k = 0; k < rh.suffix_len; k += 8) {
            uint64_t x;
            memcpy(&x, suffix + k, 8);
            const int n = rh.suffix_len - k;
            if (n < 8) x |= std::endian::native == std::endian::little ? ~uint64_t{0} << (8 * n) : ~uint64_t{0} >> (8 * n);
            if (((x - 0x0101010101010101) & ~x & 0x8080808080808080) != 0) return block_damaged(c, DicDamage::NUL_IN_READING);
        }
        memcpy(c->reading + rh.prefix_len, suffix, MAX_READING_CODES);
    } else {
        for (int i = 0; i < rh.suffix_len; ++i) {
            if (suffix[i] == 0) return block_damaged(c, DicDamage::NUL_IN_READING);  // would cut the reading short
            c->reading[rh.prefix_len + i] = suffix[i];
        }
    }
    c->reading_len = rh.prefix_len + rh.suffix_len;
    c->reading[c->reading_len] = 0;
    c->pos = pos + rh.record_len;
    r->pos = pos;
    r->header = rh;
    r->reading = c->reading;
    return BlockStep::RECORD;
}


// The used part of a block, walked record by record: the offset of its end
// byte, or -1 when the walk finds the block damaged (*why tells why when
// given).
int block_used_length(const uint8_t* block, DicDamage* why = nullptr);
