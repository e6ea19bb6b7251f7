// The writer of whole dictionary files, beside the reader: the encoders of
// the index and of a record, and the builder of a well-formed dictionary from
// a list of words.  The layout is described in dic/format.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dic/format.h"
#include "platform/fault.h"

// One word to be stored.
struct DicWord {
    std::vector<uint8_t> reading;  // reading codes, no NUL
    std::string units;             // the word text's 2-byte units
    uint8_t attribute = 0;
    std::vector<uint8_t> codes;
    int line = 0;  // where the word came from, for the error
};

struct BuildStats {
    size_t words = 0;
    size_t records = 0;
    size_t blocks = 0;
};

// The bytes of a well-formed dictionary holding the words.  Readings sorted by
// their codes, front-coded records in as few blocks as packing them to 1022
// used bytes needs, every block filled with 0xFF, index readings as short as
// the ordering allows.  The records are spread so that every block keeps
// about the same room for later adds: blocks split where greedy packing at
// the smallest capacity that needs no more blocks splits them, provided the
// index then ends by index_end (and in the header); otherwise as packing to
// 1022 bytes splits them.  So the words build exactly when they would packed
// to 1022 bytes.  False when the words cannot be encoded, with the word's
// line (0 when the fault belongs to no word) and the reason; the kind is
// TOO_BIG when the only fault is that the words need more than one
// dictionary, REFUSED otherwise.
bool build_dictionary(const std::vector<DicWord>& words, std::vector<uint8_t>* file, Fault* err,
                      BuildStats* stats, int index_end = DIC_HEADER_SIZE);

// One index record: a block number and its index reading (codes, no NUL).
struct DicIndexRecord {
    uint16_t block_no;
    std::string reading;
};

// Writes the records back to back from DIC_INDEX_AT into a header of
// DIC_HEADER_SIZE bytes and, once all of them fit, N at DIC_INDEX_COUNT_AT
// (the number of records, or count when it is not negative).  Returns how
// many records fit; nothing past the header is written.
size_t encode_index(const std::vector<DicIndexRecord>& index, uint8_t* header, int count = -1);

// One record: its 3-byte header (the record length L, or forced_len when it
// is not negative), the suffix codes and the word sub-records.
std::string encode_record(int prefix_len, const std::string& suffix, const std::string& words, int forced_len = -1);
