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

// Words held packed, for the many words of a listing read at once: each
// word's bytes lie in one buffer, its reading codes and then its word
// sub-record as a record stores it (the units, the attribute byte, the
// codes), and its sizes in a small fixed record.
struct PackedWord {
    uint32_t at = 0;           // its bytes start at PackedWords::bytes[at]
    uint8_t reading_len = 0;   // reading codes
    uint8_t units_len = 0;     // bytes of units (two a unit)
    uint8_t code_count = 0;
    uint8_t fault = 0;         // 0, or why the word cannot be stored (set as the words are packed)
    int line = 0;              // where the word came from, for the error
};

struct PackedWords {
    std::vector<PackedWord> words;
    std::string bytes;
};

// The most bytes PackedWords holds (its offsets are 32 bits).
constexpr size_t PACKED_BYTES_MAX = UINT32_MAX;

// Appends one word (reading_len <= MAX_READING_CODES, units_len <= 2 *
// MAX_WORD_UNITS, code_count <= MAX_POS_CODES); false, with nothing
// appended, when a size is past those or the bytes would pass
// PACKED_BYTES_MAX.
bool pack_word(PackedWords* out, const uint8_t* reading, size_t reading_len, const char* units, size_t units_len,
               uint8_t attribute, const uint8_t* codes, size_t code_count, int line);

// The same for a word already laid out as the buffer holds it (reading_len
// codes, units_len bytes of units, the attribute, code_count codes).
bool pack_word_bytes(PackedWords* out, const char* bytes, size_t reading_len, size_t units_len, size_t code_count, int line);

// The words made ready to be written, once: checked, gathered under their
// readings in reading order (a reading's words in the order given), each
// record's size worked out.  Each record also knows its place among the
// readings in the order the words first name them (first_named), so that
// the readings named first can be written alone (see write_records).
// The sizes are those of a record the gather takes: at most MAX_ENTRIES
// words, within a block.
struct DicRecordSpan {
    uint32_t first = 0;        // its first word in DicRecords::order
    uint32_t first_named = 0;  // 0 for the reading the words name first, and so on
    uint16_t count = 0;        // its words
    uint16_t encoded_len = 0;  // its word sub-records' bytes
    uint16_t whole = 0;        // its bytes as the first record of a block
    uint16_t shared = 0;       // the codes its reading shares with the record's before it
};

// A record's sizes as records_fit reads them (a copy of its span's, kept
// small so that the many passes of a cut read little).
struct DicFitEntry {
    uint32_t first_named;
    uint16_t whole;
    uint16_t shared;
};

struct DicRecords {
    const PackedWords* words = nullptr;
    PackedWords own;                       // the words, where gathered from DicWords
    std::vector<uint32_t> order;           // indices into words->words, by reading
    std::vector<DicRecordSpan> records;    // by reading
    std::vector<DicFitEntry> fit;          // by reading, once every record is checked
};

// Checks and gathers the words (they must outlive *out).  False with the
// word's line and the reason, as build_dictionary refuses (kind REFUSED).
bool gather_records(const PackedWords& words, DicRecords* out, Fault* err);
// The same for DicWords, packed into out->own first.
bool gather_records(const std::vector<DicWord>& words, DicRecords* out, Fault* err);

// Whether the records of the first `readings` readings by first_named (all
// when readings is the number of records) fit one dictionary: packed to
// 1022 bytes, their index ends inside the header.  Reads the records' sizes
// only; no byte is written.
bool records_fit(const DicRecords& records, size_t readings);

// The same over a record's fit entries, all of them or as fit_entries_before
// left them.
bool fit_entries_fit(const std::vector<DicFitEntry>& entries, size_t readings);
// Drops the entries of the readings named at readings or later: what is
// left fits exactly where the whole did for every count up to readings
// (each entry kept shares the least that the neighbours share on the way
// from the one kept before it).
void fit_entries_before(std::vector<DicFitEntry>* entries, size_t readings);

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
