/*
 * Dumps, checks, searches and edits dictionary files. Each entry point opens the file through
 * OpenDictionary, which closes it again on every return path. dump_dictionary and find_words share
 * for_each_record, which gives up at the first block or record it cannot decode, whereas
 * check_dictionary does its own walk so as to note a fault and carry on. set_word_codes is the one
 * that opens for writing: it looks a reading up, replaces one word's codes and stores the record.
 * The walks decode into static contexts and the edit uses the global lookup_context, so calls must
 * not overlap.
 */
#include "tools/dic_tools.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "dic/dic.h"
#include "dic/pos_catalogue.h"
#include "platform/convert.h"
#include "tools/listing_text.h"

namespace {

// Ties the open dictionary to a scope. dic_close takes no handle, so two of these must not be
// alive at once, and a copy would close twice.
struct OpenDictionary {
    DicHandle* dic;
    OpenDictionary(const char* path, bool writable) : dic(writable ? dic_open(path) : dic_open_read_only(path)) {}
    ~OpenDictionary() {
        if (dic != nullptr) dic_close();
    }
};

std::string open_error(const char* path) {
    char buf[64];
    snprintf(buf, sizeof buf, " (code %d)", dic_error);
    const char* why = dic_error == DIC_ERR_OPEN ? "cannot be opened, or is in use by another program"
                      : dic_error == DIC_ERR_READ ? "shorter than its header"
                      : dic_error == DIC_ERR_DAMAGED ? "the header's index is damaged"
                                                     : "cannot open";
    return std::string(path) + ": " + why + buf;
}

std::string fault_at(int block, int offset, const std::string& what) {
    char buf[64];
    snprintf(buf, sizeof buf, "block %d, byte %d: ", block, offset);
    return buf + what;
}

}  // namespace

namespace {

// Walks every record of every block the index names; visit gets the block
// number, the record's reading and its unpacked words.  False with a message
// on a block that cannot be read or decoded.
template <typename Visit>
bool for_each_record(const DicHandle* dic, std::string* err, Visit visit) {
    static LookupContext ctx;
    int16_t last_block = -1;
    for (int i = 0; i < dic->index_count; ++i) {
        const int16_t block_no = dic->index[i].block_no;
        // Index entries in a row that name one block lead to a single visit; last_block starts at
        // -1, so that block 0 is not skipped.
        if (block_no == last_block) continue;
        last_block = block_no;
        if (dic_read_block(ctx.block_buf, block_no) != 0) {
            *err = fault_at(block_no, 0, "cannot be read");
            return false;
        }
        BlockCursor cursor;
        block_cursor_init(&cursor, ctx.block_buf);
        RecordView rec;
        BlockStep step;
        while ((step = block_next_record(&cursor, &rec)) == BlockStep::RECORD) {
            // A record is its header, the reading's suffix, then the words; record_len counts from
            // the header, so the words run from start to pos + record_len.
            const int start = rec.pos + RECORD_HEADER_SIZE + rec.header.suffix_len;
            if (split_words(ctx.block_buf, start, rec.pos + rec.header.record_len, rec.reading, ctx.entries, MAX_ENTRIES,
                            &ctx.entry_count) != 0) {
                *err = fault_at(block_no, rec.pos, "the words of this record cannot be decoded");
                return false;
            }
            // The entries are overwritten by the next record, so visit must copy what it keeps.
            visit(rec.reading, ctx.entries, static_cast<int>(ctx.entry_count));
        }
        if (step == BlockStep::DAMAGED) {
            *err = fault_at(block_no, cursor.pos, "damaged record");
            return false;
        }
    }
    return true;
}

std::string labelled_codes(const uint8_t* codes) {
    std::string out;
    for (const uint8_t* c = codes; *c != 0; ++c) {
        char hex[8];
        // Codes 05 and 0A come out as 05, its label, a space, 0A and its label; a code with no
        // label shows its hex digits alone.
        snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ", *c);
        out += hex;
        std::string label;
        if (sjis_to_utf8(pos_label(*c), &label) && !label.empty()) out += label;
    }
    return out;
}

}  // namespace

bool dump_dictionary(const char* path, std::string* out, std::string* err) {
    OpenDictionary od(path, false);
    if (od.dic == nullptr) {
        *err = open_error(path);
        return false;
    }
    // Lines go to *out as they are decoded, so after a failure it holds the words ahead of the
    // fault.
    return for_each_record(od.dic, err, [&](const uint8_t* reading, const WordEntry* entries, int count) {
        for (int w = 0; w < count; ++w) {
            *out += listing_line(reading, entries[w].word_text, entries[w].attribute, entries[w].pos_codes) + "\n";
        }
    });
}

// Returns false only when the file cannot be examined at all; what is wrong inside it goes into
// faults, and true with an empty list means none was found.
bool check_dictionary(const char* path, std::vector<std::string>* faults, std::string* err) {
    faults->clear();
    struct stat st;
    if (stat(path, &st) != 0) {
        *err = std::string(path) + ": cannot be read";
        return false;
    }
    OpenDictionary od(path, false);
    if (od.dic == nullptr) {
        // A short file or damaged index is a finding about the dictionary, not a failure to check
        // it.
        if (dic_error == DIC_ERR_DAMAGED || dic_error == DIC_ERR_READ) {
            faults->push_back("header: " + open_error(path));
            return true;
        }
        *err = open_error(path);
        return false;
    }
    // The number of whole blocks, and so the first block number that lies past the end: 10 blocks
    // allow 0 to 9.
    const long blocks_in_file = (st.st_size - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE;
    if ((st.st_size - DIC_HEADER_SIZE) % DIC_BLOCK_SIZE != 0) {
        faults->push_back("file: its length is not the header and whole blocks");
    }
    const DicHandle* dic = od.dic;
    if (dic->index_count == 0) faults->push_back("header: the index has no record");
    static LookupContext ctx;
    for (int i = 0; i < dic->index_count; ++i) {
        const IndexEntry& ie = dic->index[i];
        const auto* lo = reinterpret_cast<const char*>(ie.index_reading);
        // The last entry has no successor, so its range has no upper end.
        const char* hi = i + 1 < dic->index_count ? reinterpret_cast<const char*>(dic->index[i + 1].index_reading) : nullptr;
        if (hi != nullptr && strcmp(lo, hi) >= 0) {
            faults->push_back("header: index reading " + std::to_string(i + 1) + " does not sort before the next one");
        }
        if (ie.block_no >= blocks_in_file) {
            faults->push_back(fault_at(ie.block_no, 0, "named by the index but past the end of the file"));
            continue;
        }
        if (i > 0 && dic->index[i - 1].block_no == ie.block_no) continue;
        if (dic_read_block(ctx.block_buf, ie.block_no) != 0) {
            faults->push_back(fault_at(ie.block_no, 0, "cannot be read"));
            continue;
        }
        BlockCursor cursor;
        block_cursor_init(&cursor, ctx.block_buf);
        RecordView rec;
        BlockStep step;
        std::vector<std::string> seen;
        while ((step = block_next_record(&cursor, &rec)) == BlockStep::RECORD) {
            const auto* reading = reinterpret_cast<const char*>(rec.reading);
            // The range takes in lo and leaves out hi, where the next entry's range begins.
            if (strcmp(reading, lo) < 0 || (hi != nullptr && strcmp(reading, hi) >= 0)) {
                faults->push_back(fault_at(ie.block_no, rec.pos, "reading " + listing_reading(rec.reading) +
                                                                     " lies outside its block's index range"));
            }
            for (const std::string& s : seen) {
                if (s == reading) faults->push_back(fault_at(ie.block_no, rec.pos, "reading " + listing_reading(rec.reading) + " repeats"));
            }
            seen.emplace_back(reading);
            const int start = rec.pos + RECORD_HEADER_SIZE + rec.header.suffix_len;
            if (split_words(ctx.block_buf, start, rec.pos + rec.header.record_len, rec.reading, ctx.entries, MAX_ENTRIES,
                            &ctx.entry_count) != 0) {
                faults->push_back(fault_at(ie.block_no, rec.pos, "the words of this record cannot be decoded whole"));
            }
        }
        // Ends this block only, for without a good header the next record cannot be found; the
        // loop goes on with the next index entry.
        if (step == BlockStep::DAMAGED) {
            faults->push_back(fault_at(ie.block_no, cursor.pos, cursor.pos >= DIC_BLOCK_SIZE ? "no end byte at a record start"
                                                                                              : "damaged record header"));
        }
    }
    return true;
}


int set_word_codes(const char* path, const uint8_t* reading, int n, const std::vector<uint8_t>& codes,
                   std::string* line, std::string* err) {
    if (codes.size() > MAX_POS_CODES) {
        *err = "more than 29 codes";
        return 1;
    }
    // Codes are checked before the file is opened for writing, so a wrong one leaves the
    // dictionary untouched.
    for (uint8_t c : codes) {
        if (!pos_code_valid(c)) {
            char buf[64];
            snprintf(buf, sizeof buf, "code %02X has no label", c);
            *err = buf;
            return 1;
        }
    }
    OpenDictionary od(path, true);
    if (od.dic == nullptr) {
        *err = open_error(path);
        return 1;
    }
    LookupContext* ctx = &lookup_context;
    memset(ctx, 0, sizeof *ctx);
    strncpy(reinterpret_cast<char*>(ctx->reading), reinterpret_cast<const char*>(reading), MAX_READING_CODES);
    const int16_t found = dic_lookup(ctx, od.dic);
    // 0 is a hit, a positive value means the reading is absent and a negative one that its block
    // could not be read.
    if (found < 0) {
        *err = "the reading's block cannot be read";
        return 1;
    }
    if (found > 0) {
        *err = "reading " + listing_reading(reading) + " is not in the dictionary";
        return 1;
    }
    if (n < 1 || n > ctx->entry_count) {
        *err = "reading " + listing_reading(reading) + " has " + std::to_string(ctx->entry_count) + " words, no word " +
               std::to_string(n);
        return 1;
    }
    // n counts from 1 and has just been checked against entry_count.
    WordEntry& e = ctx->entries[n - 1];
    // Zeros first, so that a shorter list ends where it should: replacing three codes by one
    // leaves the other two as zeros.
    memset(e.pos_codes, 0, sizeof e.pos_codes);
    memcpy(e.pos_codes, codes.data(), codes.size());
    const int16_t stored = store_record(ctx, od.dic);
    if (stored > 0) {
        *err = "the record no longer fits its block; the dictionary is unchanged";
        return 1;
    }
    if (stored < 0) {
        *err = "the block cannot be written (code " + std::to_string(dic_error) + ")";
        return 1;
    }
    *line = listing_line(reading, e.word_text, e.attribute, e.pos_codes);
    return 0;
}

bool find_words(const char* path, const std::string& text, std::string* out, std::string* err) {
    OpenDictionary od(path, false);
    if (od.dic == nullptr) {
        *err = open_error(path);
        return false;
    }
    return for_each_record(od.dic, err, [&](const uint8_t* reading, const WordEntry* entries, int count) {
        const std::string r = listing_reading(reading);
        for (int i = 0; i < count; ++i) {
            std::string shown;
            sjis_to_utf8(entries[i].display_text, &shown);
            // An empty text is found everywhere and so lists each word. Searching bytes is enough,
            // as a whole UTF-8 character cannot match in the middle of another.
            if (r.find(text) == std::string::npos && shown.find(text) == std::string::npos) continue;
            *out += r + "\t" + std::to_string(i + 1) + "\t" + shown + "\t" + labelled_codes(entries[i].pos_codes) + "\n";
        }
    });
}
