// The whole dictionary file as its parts, with every freedom the format
// leaves: the header's uninterpreted bytes, the index as stored (records and
// blocks need not be one to one), each block's records in stored order with
// their prefix lengths, the bytes after each block's end byte, a block that
// does not decode, and the bytes after the last whole block.
//
// decode_layout splits the bytes of any file that opens into a DicLayout;
// encode_layout puts a DicLayout together again.  For a decoded layout the
// two are exact inverses: encode_layout(decode_layout(f)) == f.
//
// Rules of encode_layout (what a layout may say and where it is refused):
//   header  the 6144 bytes of DicLayout::header, except the count at 0x0E2
//           and the index records from 0x100, which come from `index`.  A
//           header byte said by a line (header_line != 0) that the count or
//           the index would cover is refused.
//   index   its records, all ending inside the header, block numbers
//           0..32767 (no record at all is a file that opens, too).
//   block   the records back to back from byte 0, each record's header from
//           its reading, its P (kept when given, else the longest the
//           previous reading allows) and its length; then
//             - `raw` (a block that does not decode): the records and the raw
//               bytes make exactly 1024 bytes, raw starting where said;
//             - `end` said and the records end where it says (an untouched
//               block): the end bytes follow, up to 1023 used bytes;
//             - otherwise (a block whose records changed size, or a new one):
//               at most 1022 used bytes, then 0xFF to the end of the block.
//           A record whose reading lies outside every index range of its
//           block is refused unless it is marked `outside`; a block that no
//           index record names (a spare block) has no range to keep.
//   rest    fewer than 1024 bytes after the last whole block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fault.h"

struct LayoutIndexRecord {
    uint16_t block_no = 0;
    std::vector<uint8_t> reading;  // any codes 0x01..0xFF, no NUL (may be empty)
    int line = 0;                  // where a text form said it (0: none)
};

struct LayoutRecord {
    std::vector<uint8_t> reading;  // the whole reading, 1..32 codes
    int prefix_len = -1;           // P as stored; -1: the longest allowed
    std::vector<uint8_t> words;    // the word sub-records, as stored
    bool outside = false;          // its reading lies outside its block's index range
    int line = 0;
};

struct LayoutBlock {
    std::vector<LayoutRecord> records;
    // Decoded to an end byte: the bytes from the end byte to the block's
    // end (end[0] is 0xFF); end_at is where the end byte stands (-1: not said).
    int end_at = -1;
    std::vector<uint8_t> end;
    // Does not decode: the bytes from the first record that breaks the
    // layout to the block's end.
    bool damaged = false;
    int raw_at = -1;
    std::vector<uint8_t> raw;
    std::string damage;  // the reason, from the decoder
    int line = 0;
    int end_line = 0;
};

struct DicLayout {
    std::vector<uint8_t> header = std::vector<uint8_t>(6144, 0);
    std::vector<int> header_line = std::vector<int>(6144, 0);  // line that said a byte (0: none)
    std::vector<LayoutIndexRecord> index;
    std::vector<LayoutBlock> blocks;  // blocks[n] is block n
    std::vector<uint8_t> rest;        // bytes after the last whole block
    int rest_line = 0;
};

// One index record where it stands in a file's header: its block number and
// its reading (len codes, followed by the NUL that ends it in the header).
struct LayoutIndexSpan {
    uint16_t block_no;
    const uint8_t* reading;
    size_t len;
};

// The header's index records of a file, pointing into its bytes; false with
// the reason as decode_layout gives it.
bool decode_layout_index(const std::vector<uint8_t>& file, std::vector<LayoutIndexSpan>* index, Fault* why);

// False with the reason (kind DAMAGED) when the bytes do not open as a
// dictionary (short header, damaged index).  A block that does not decode is
// not a failure: it is kept as raw bytes with its reason.
bool decode_layout(const std::vector<uint8_t>& file, DicLayout* layout, Fault* why);

// The file's bytes; false with the line and the reason (kind REFUSED) when a
// rule above is broken (nothing is then in *file).
bool encode_layout(const DicLayout& layout, std::vector<uint8_t>* file, Fault* err);

// The encoded bytes of one block (1024), under the same rules; used_out gets
// its used length.
bool encode_layout_block(const DicLayout& layout, int block_no, uint8_t* out, int* used_out, Fault* err);

// The longest prefix length that a record of `reading` may take after `prev`.
int longest_prefix(const std::vector<uint8_t>& prev, const std::vector<uint8_t>& reading);

// Whether a reading lies inside one of the index ranges that name the block
// (true for a block that no index record names).
bool reading_in_block_range(const DicLayout& layout, int block_no, const std::vector<uint8_t>& reading);

// One block's bytes (DIC_BLOCK_SIZE of them) split into records and its end,
// or into the records that decode and the raw rest with the reason, through
// the record walk of the format.  The records' `outside` is left false: it
// is the index's to judge (reading_in_block_range).
void decode_layout_block(const uint8_t* bytes, LayoutBlock* block);

// Which index record the lookup chooses for a reading (the last whose reading
// sorts before or equals it, else the first).
int layout_chosen_index(const DicLayout& layout, const std::vector<uint8_t>& reading);

// The used length of a block's records as encoded (P taken as encode does).
int layout_block_used(const LayoutBlock& block);
