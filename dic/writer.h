// The writer of whole dictionary files, beside the reader: the encoders of
// the index and of a record, and the builder of a well-formed dictionary from
// a list of words.  The layout is described in dic/format.h.
#pragma once

#include <cstddef>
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

// Words held as one list with no allocation a word: each a fixed record
// over the bytes of its reading's codes (no NUL; the words of one record
// share them), and of its word sub-record: its units, its attribute, its
// codes.
struct DicWordRef {
    uint32_t reading_at;  // its reading's codes, in DicWordList::bytes
    uint32_t at;          // its units, attribute and codes, in DicWordList::bytes
    uint16_t reading_len;
    uint16_t units_len;   // bytes of units (twice the units)
    uint16_t code_count;
    uint8_t attribute;
};
struct DicWordList {
    std::vector<DicWordRef> words;
    std::vector<uint8_t> bytes;
};
// Words in lists one after the other (a large dictionary is read a share of
// its index on each of a few threads, each share a list).
using DicWordLists = std::vector<DicWordList>;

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

// The words made ready to be written, once: checked, gathered under their
// readings in reading order (a reading's words in the order given), each
// record's word sub-records encoded.  Each record also knows its place among
// the readings in the order the words first name them (first_named), so
// that the readings named first can be written alone (see write_records).
struct DicRecordSpan {
    size_t first = 0;        // its first word in DicRecords::order
    size_t count = 0;        // its words
    size_t encoded_at = 0;   // its word sub-records in DicRecords::encoded
    size_t encoded_len = 0;
    size_t first_named = 0;  // 0 for the reading the words name first, and so on
    size_t whole = 0;        // its bytes as the first record of a block
    size_t shared = 0;       // the codes its reading shares with the record's before it
};

struct DicRecords {
    const std::vector<DicWord>* words = nullptr;
    std::vector<size_t> order;           // indices into *words, by reading
    std::vector<DicRecordSpan> records;  // by reading
    std::vector<size_t> by_first_named;  // record indices, in first_named order
    std::string encoded;
};

// Checks and gathers the words (they must outlive *out).  False with the
// word's line and the reason, as build_dictionary refuses (kind REFUSED).
bool gather_records(const std::vector<DicWord>& words, DicRecords* out, Fault* err);

// Whether the records of the first `readings` readings by first_named (all
// when readings is the number of records) fit one dictionary: packed to
// 1022 bytes, their index ends inside the header.  Reads the records' sizes
// only; no byte is written.
bool records_fit(const DicRecords& records, size_t readings);

// The bytes of the dictionary holding those records, as build_dictionary
// writes a list of exactly their words; false (kind TOO_BIG) when they do
// not fit.
bool write_records(const DicRecords& records, size_t readings, std::vector<uint8_t>* file, Fault* err,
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
