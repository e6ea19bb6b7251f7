// The dic/ room (qira_dic): the dictionary store.  The file format and its
// one walk (format.h, walk.h, damage.h), the access and the failures of its
// fixed interfaces (failure.h), the rollback journal and the writer of whole
// new files (journal.h), the lookup, the write-back, the builder (writer.h),
// the file as its parts (layout.h) and the part-of-speech catalogue.  It
// uses kana/ and platform/ only.
//
// The dictionary store: the open dictionary file and its block index, the
// lookup of a reading's record, and the write-back of a changed record.
// The file layout is described in dic/format.h.
#pragma once

#include <cstdint>

#include "dic/failure.h"
#include "dic/format.h"
#include "kana/kana.h"

// ---- Access -----------------------------------------------------------------

// The failure codes of dic_error and the reason beside them: dic/failure.h.

struct IndexEntry {
    int16_t block_no;
    KanaCode* index_reading;  // heap copy, owned by the index
};

struct DicHandle {
    int fd;  // -1 when no dictionary is open
    uint16_t index_count;
    IndexEntry* index;  // null when no index is held
};

DicHandle* dic_open(const char* path);
// The same, for reading only (a shared lock; block writes then fail with
// DIC_ERR_WRITE).  For the tools that only look.
DicHandle* dic_open_read_only(const char* path);
// What the last open did that a user should hear of though it succeeded
// (a damaged or stale journal set aside, and the name it was kept under);
// empty when nothing.  Text that may hold a path.
const char* dic_open_note();
void dic_close();
int dic_load_index();
int dic_read_block(uint8_t* buf, int16_t block_no);
// Reads up to count consecutive blocks from block first into buf (count *
// DIC_BLOCK_SIZE bytes), in one call for the tools that read a whole file:
// the number of whole blocks read (fewer at the end of the file), or -1 as
// dic_read_block when not even the first can be read.
int dic_read_blocks(uint8_t* buf, int16_t first, int count);
// One change of one block through the rollback journal (dic/journal.h).
int dic_write_block(const uint8_t* buf, int16_t block_no);

// ---- Lookup -----------------------------------------------------------------

constexpr int WORD_TEXT_SIZE = 66;
constexpr int DISPLAY_TEXT_SIZE = 66;
constexpr int POS_CODES_SIZE = MAX_POS_CODES + 1;

struct WordEntry {
    int16_t column;  // screen position in the word list, set by its layout
    int16_t row;
    int16_t number;  // 1-based position in the record
    int16_t display_width;
    char display_text[DISPLAY_TEXT_SIZE];
    char word_text[WORD_TEXT_SIZE];  // the stored units, NUL-terminated
    uint8_t attribute;
    uint8_t pos_codes[POS_CODES_SIZE];  // NUL-terminated
};

struct LookupContext {
    uint8_t block_buf[DIC_BLOCK_SIZE];
    int16_t block_no;
    KanaCode reading[MAX_READING_CODES + 1];
    int16_t record_pos;
    uint16_t record_len;
    int16_t prefix_len;
    int16_t suffix_len;
    uint16_t entry_count;
    WordEntry entries[MAX_ENTRIES];
};

// The program's one lookup context, shared by the driver, the lookup, the
// word list and the write-back.
extern LookupContext lookup_context;

// DIC_FOUND (0) found and unpacked; DIC_NOT_FOUND (1) not found (also for a
// record that cannot be unpacked whole, or a block that does not decode to
// its end byte: then dic_error_reason says "block N is damaged", otherwise
// it is empty); DIC_READ_FAILED (-1) the block could not be read (dic_error
// tells why).
constexpr int16_t DIC_FOUND = 0;
constexpr int16_t DIC_NOT_FOUND = 1;
constexpr int16_t DIC_READ_FAILED = -1;
int16_t dic_lookup(LookupContext* ctx, const DicHandle* dic);

// Fills the entries from the record at record_pos.  0 when every word was
// unpacked whole, 1 when the record breaks the layout or the fixed limits.
int unpack_words(LookupContext* ctx);

// Splits the words of a record of the block into entries (at most
// MAX_ENTRIES), with display texts for the record's reading.  0 on success;
// 1 when the words break the layout or the fixed limits (*why tells which
// when given).
int split_words(const uint8_t* block, const RecordView& record, WordEntry* entries, uint16_t* count,
                DicDamage* why = nullptr);

// ---- Write-back -------------------------------------------------------------

// STORE_WRITTEN (0) written; STORE_DOES_NOT_FIT (1) the record no longer
// fits its block (nothing changed); STORE_WRITE_FAILED (-1) the block could
// not be written (dic_error tells why).
constexpr int16_t STORE_WRITTEN = 0;
constexpr int16_t STORE_DOES_NOT_FIT = 1;
constexpr int16_t STORE_WRITE_FAILED = -1;
int16_t store_record(LookupContext* ctx, const DicHandle* dic);

// Overlap-safe move of n bytes inside buf from src to dst.
void move_bytes(uint8_t* buf, int dst, int src, int n);
