// The exact listing: the text twin of a dictionary file, from which the file
// is made again byte for byte.  Its word lines are plain listing lines (see
// the listing text module); the lines that begin with % say the layout that
// a plain listing leaves to the builder.  Offsets and counts are decimal,
// bytes two hex digits; HH*N is N bytes of HH.  A trailing "# ..." on a
// layout line is a comment.
//
//   %header OFF BYTES...    header bytes from header offset OFF on (16 a
//                           line); every header byte outside the count and
//                           the index that no line gives is 00
//   %index BLOCK READING    one index record, in stored order (\[] for an
//                           empty index reading); the count follows from them
//   %block N                block N; its records follow in stored order as
//                           word lines: lines with the same reading in a row
//                           make one record, a new reading starts the next
//   %record READING [prefix P] [outside] [bytes BYTES...]
//                           starts a record where word lines cannot say it:
//                           prefix P  a prefix length shorter than the
//                                     reading shares with the one before
//                           outside   a reading outside the block's range
//                                     in the index (refused without it)
//                           bytes     word bytes that do not split into
//                                     listing words (then no word lines)
//                           and, with nothing after READING, a reading that
//                           repeats the one before or a record of no words
//   %end OFF BYTES...       the block's end byte at OFF and the bytes after
//                           it to the block's end.  When the records no
//                           longer end at OFF (they were edited), the block
//                           is laid out afresh: at most 1022 used bytes,
//                           0xFF after them.  A block without %end likewise.
//   %raw OFF BYTES...       a block that does not decode: its bytes from OFF
//                           (where its decodable records end) to its end
//   %rest OFF BYTES...      the bytes after the last whole block
//
// A data line (%header, %end, %raw, %rest) may continue on the next line of
// the same kind at the following offset.
#pragma once

#include <string>
#include <vector>

#include "dic/layout.h"
#include "listing/plain.h"

// The exact listing of a decoded layout.  Each block that does not decode
// adds "block N: reason" to *damaged (when given).
std::string print_exact_listing(const DicLayout& layout, std::vector<std::string>* damaged);
// The same text straight from the file's bytes, record by record through the
// walk of the format, without building the layout (what dump prints); false
// with the reason as decode_layout gives it.
bool print_exact_listing(const std::vector<uint8_t>& file, std::string* out, std::vector<std::string>* damaged, Fault* why);
// The same text as pieces to be written one after the other: a large file is
// printed a share of its blocks on each of a few threads.
bool print_exact_listing_pieces(const std::vector<uint8_t>& file, std::vector<std::string>* pieces,
                                std::vector<std::string>* damaged, Fault* why);

// Whether the text holds any layout line.
bool listing_has_layout(const std::string& text);

// Parses an exact listing.  False with the line and reason on a line that
// does not parse or a layout that contradicts itself (a block twice, a gap
// in the block numbers, a header byte given twice).
bool parse_exact_listing(const std::string& text, DicLayout* layout, Fault* err);

// The words of a record's word bytes as listing words; false when they do
// not split into words that a listing line can say.
bool split_listing_words(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& reading,
                         std::vector<DicWord>* words);

// The word bytes of listing words, as a record stores them.
std::vector<uint8_t> join_listing_words(const std::vector<DicWord>& words);
