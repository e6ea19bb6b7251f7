#include "dic/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "dic/dic.h"

namespace {

bool refuse(Fault* err, int line, const std::string& reason) { return fail(err, FaultKind::REFUSED, reason, line); }

bool too_big(Fault* err, int line, const std::string& reason) { return fail(err, FaultKind::TOO_BIG, reason, line); }

void put_u16(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

struct Record {
    std::string reading;
    std::vector<const DicWord*> words;
};

std::string encode_words_of(const Record& r) {
    std::string out;
    for (const DicWord* w : r.words) {
        out += w->units;
        out.push_back(static_cast<char>(w->attribute));
        out.append(w->codes.begin(), w->codes.end());
    }
    return out;
}

size_t common_prefix(const std::string& a, const std::string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

// Why the word cannot be stored as it is (nullptr when it can): each of
// these would break the record's layout or a reader's limits.  Among them:
// a byte below 0x80 at the start of a unit is read as the attribute, a NUL
// ends the word text in memory, an attribute of 0x80 or more is read as the
// next word's text, a code of 0 or 0x80 or more ends the codes early.
const char* word_fault(const DicWord& w) {
    if (w.reading.empty() || w.reading.size() > MAX_READING_CODES) return "a reading of 1 to 32 codes";
    if (memchr(w.reading.data(), 0, w.reading.size()) != nullptr) return "a reading code 00";
    if (w.units.size() % 2 != 0 || w.units.size() / 2 > MAX_WORD_UNITS) return "a word text of 0 to 32 units";
    for (size_t i = 0; i < w.units.size(); i += 2) {
        if (static_cast<uint8_t>(w.units[i]) < 0x80) return "a word unit whose first byte is below 80";
        if (w.units[i + 1] == 0) return "a NUL in the word";
    }
    if (w.attribute >= 0x80) return "an attribute of 80 or more";
    if (w.codes.size() > MAX_POS_CODES) return "more than 29 codes";
    for (uint8_t c : w.codes) {
        if (c == 0 || c >= 0x80) return "a code outside 01..7F";
    }
    return nullptr;
}

// The sizes that decide where blocks split, one per record in reading order.
struct Packing {
    std::vector<size_t> first;   // the record's bytes as the first of its block
    std::vector<size_t> after;   // its bytes after the record before it
    std::vector<size_t> shared;  // the codes it shares with the reading before it
};

// Packs greedily: each block takes records while its used part stays within
// capacity.  False when a record alone is bigger, or more than max_blocks
// blocks are needed; *starts is then left incomplete.
bool pack(const Packing& sizes, size_t capacity, size_t max_blocks, std::vector<size_t>* starts) {
    starts->clear();
    size_t used = 0;
    for (size_t i = 0; i < sizes.first.size(); ++i) {
        if (!starts->empty() && used + sizes.after[i] <= capacity) {
            used += sizes.after[i];
            continue;
        }
        if (sizes.first[i] > capacity || starts->size() == max_blocks) return false;
        starts->push_back(i);
        used = sizes.first[i];
    }
    return true;
}

// The bytes of the index for blocks starting at these records: a block
// number, the reading up to one code past what it shares with the last
// reading of the block before (one code for block 0), a NUL.
size_t index_bytes(const Packing& sizes, const std::vector<size_t>& starts) {
    size_t n = 0;
    for (size_t s : starts) n += 2 + (s == 0 ? 1 : sizes.shared[s] + 1) + 1;
    return n;
}

// Leaves room in every block for later adds: the smallest capacity at which
// greedy packing needs no more blocks than *starts (the packing to 1022
// bytes) and whose index still ends by index_end.  Where the blocks split
// moves the index readings, so each capacity is checked for the index too;
// *starts stays as it is when no smaller capacity does both.
void spread(const Packing& sizes, int index_end, std::vector<size_t>* starts) {
    if (index_end < DIC_INDEX_AT) return;
    const size_t blocks = starts->size(), room = static_cast<size_t>(index_end - DIC_INDEX_AT);
    std::vector<size_t> tried;
    // Smallest capacity that needs no more blocks (hi always does).
    size_t lo = 0, hi = MAX_USED_WRITTEN;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        (pack(sizes, mid, blocks, &tried) ? hi : lo) = mid;
    }
    for (size_t capacity = hi; capacity < static_cast<size_t>(MAX_USED_WRITTEN); ++capacity) {
        if (pack(sizes, capacity, blocks, &tried) && index_bytes(sizes, tried) <= room) {
            *starts = std::move(tried);
            return;
        }
    }
}

}  // namespace

std::string encode_record(int prefix_len, const std::string& suffix, const std::string& words, int forced_len) {
    const int len = forced_len >= 0 ? forced_len : RECORD_HEADER_SIZE + static_cast<int>(suffix.size() + words.size());
    uint8_t h[RECORD_HEADER_SIZE];
    encode_record_header(h, RecordHeader{prefix_len, static_cast<int>(suffix.size()), len});
    return std::string(reinterpret_cast<char*>(h), RECORD_HEADER_SIZE) + suffix + words;
}

size_t encode_index(const std::vector<DicIndexRecord>& index, uint8_t* header, int count) {
    size_t at = DIC_INDEX_AT;
    for (size_t i = 0; i < index.size(); ++i) {
        const DicIndexRecord& e = index[i];
        if (at + 2 + e.reading.size() + 1 > DIC_HEADER_SIZE) return i;
        put_u16(header + at, e.block_no);
        memcpy(header + at + 2, e.reading.data(), e.reading.size());
        header[at + 2 + e.reading.size()] = 0;
        at += 2 + e.reading.size() + 1;
    }
    put_u16(header + DIC_INDEX_COUNT_AT, count >= 0 ? static_cast<size_t>(count) : index.size());
    return index.size();
}

bool build_dictionary(const std::vector<DicWord>& words, std::vector<uint8_t>* file, Fault* err,
                      BuildStats* stats, int index_end) {
    if (words.empty()) return refuse(err, 0, "the listing holds no word");
    // Keyed by the codes as a string: its compare orders unsigned bytes, a
    // proper prefix first, as the dictionary does.
    std::map<std::string, Record> records;
    for (const DicWord& w : words) {
        if (const char* fault = word_fault(w)) return refuse(err, w.line, std::string("cannot be stored: ") + fault);
        Record& r = records[std::string(w.reading.begin(), w.reading.end())];
        // A later word's attribute byte would be read as a code of the word
        // before it.
        if (w.units.empty() && !r.words.empty()) {
            return refuse(err, w.line, "a word of no units (\\[]) can only be the first under its reading");
        }
        r.reading.assign(w.reading.begin(), w.reading.end());
        r.words.push_back(&w);
        if (r.words.size() > MAX_ENTRIES) return refuse(err, w.line, "more than 100 words under one reading");
    }

    // Each record's bytes as the first of a block (whole reading) and after
    // the record before it (the shared prefix left out).
    std::vector<const Record*> order;
    std::vector<std::string> encoded;
    std::vector<size_t> shared;
    Packing sizes;
    for (const auto& [key, r] : records) {
        encoded.push_back(encode_words_of(r));
        const size_t whole = RECORD_HEADER_SIZE + r.reading.size() + encoded.back().size();
        if (whole > MAX_USED_WRITTEN) {
            return refuse(err, r.words.front()->line, "the words of this reading do not fit in one block");
        }
        shared.push_back(order.empty() ? 0 : common_prefix(order.back()->reading, r.reading));
        sizes.first.push_back(whole);
        sizes.after.push_back(whole - shared.back());
        sizes.shared.push_back(shared.back());
        order.push_back(&r);
    }
    std::vector<size_t> starts;
    pack(sizes, MAX_USED_WRITTEN, SIZE_MAX, &starts);
    if (starts.size() > 32768) return too_big(err, 0, "more than 32768 blocks");
    if (index_bytes(sizes, starts) <= static_cast<size_t>(DIC_HEADER_SIZE - DIC_INDEX_AT)) {
        spread(sizes, std::min(index_end, DIC_HEADER_SIZE), &starts);
    }

    // Shortest index readings: greater than the last reading of the block
    // before, not greater than the first of this one.
    std::vector<std::string> blocks;
    std::vector<DicIndexRecord> index;
    starts.push_back(order.size());
    for (size_t b = 0; b + 1 < starts.size(); ++b) {
        const size_t s = starts[b];
        index.push_back(DicIndexRecord{static_cast<uint16_t>(b), order[s]->reading.substr(0, b == 0 ? 1 : shared[s] + 1)});
        std::string block;
        for (size_t i = s; i < starts[b + 1]; ++i) {
            const size_t p = i == s ? 0 : shared[i];
            block += encode_record(static_cast<int>(p), order[i]->reading.substr(p), encoded[i]);
        }
        blocks.push_back(std::move(block));
    }
    file->assign(DIC_HEADER_SIZE, 0);
    const size_t fitted = encode_index(index, file->data());
    if (fitted < index.size()) {
        return too_big(err, order[starts[fitted]]->words.front()->line, "the index does not fit in the header (too many blocks)");
    }
    for (std::string& block : blocks) {
        block.resize(DIC_BLOCK_SIZE, static_cast<char>(DIC_END_BYTE));
        file->insert(file->end(), block.begin(), block.end());
    }
    if (stats != nullptr) *stats = BuildStats{words.size(), records.size(), blocks.size()};
    return true;
}
