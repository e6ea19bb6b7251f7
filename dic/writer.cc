#include "dic/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dic/dic.h"

namespace {

bool refuse(Fault* err, int line, const std::string& reason) { return fail(err, FaultKind::REFUSED, reason, line); }

bool too_big(Fault* err, int line, const std::string& reason) { return fail(err, FaultKind::TOO_BIG, reason, line); }

void put_u16(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

size_t common_prefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

// Codes compared as unsigned bytes, a proper prefix first, as the dictionary
// orders them.
bool reading_less(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : memcmp(a.data(), b.data(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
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

bool gather_records(const std::vector<DicWord>& words, DicRecords* out, Fault* err) {
    *out = DicRecords{};
    out->words = &words;
    if (words.empty()) return refuse(err, 0, "the listing holds no word");
    // Sorted by the first eight codes packed into one number (a short
    // reading padded with zeros, which orders as its prefix does), the whole
    // readings compared only where those agree, and the words' order after.
    struct Key {
        uint64_t head;
        size_t word;
    };
    std::vector<Key> keys(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        uint64_t head = 0;
        const std::vector<uint8_t>& r = words[i].reading;
        for (size_t k = 0; k < 8; ++k) head = head << 8 | (k < r.size() ? r[k] : 0);
        keys[i] = Key{head, i};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.head != b.head) return a.head < b.head;
        const std::vector<uint8_t>& ra = words[a.word].reading;
        const std::vector<uint8_t>& rb = words[b.word].reading;
        if ((ra.size() > 8 || rb.size() > 8) && ra != rb) return reading_less(ra, rb);
        if (ra.size() != rb.size()) return ra.size() < rb.size();
        return a.word < b.word;
    });
    std::vector<size_t>& order = out->order;
    order.resize(words.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = keys[i].word;
    std::vector<DicRecordSpan>& records = out->records;
    std::vector<size_t> record_of(words.size());
    for (size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || words[order[k]].reading != words[order[k - 1]].reading) {
            const size_t shared = k == 0 ? 0 : common_prefix(words[order[k - 1]].reading, words[order[k]].reading);
            records.push_back(DicRecordSpan{k, 0, 0, 0, 0, 0, shared});
        }
        ++records.back().count;
        record_of[order[k]] = records.size() - 1;
    }
    // In the order the words come, so that the first word at fault is the
    // one named.
    std::vector<size_t> seen(records.size(), 0);
    out->by_first_named.reserve(records.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const DicWord& w = words[i];
        if (const char* fault = word_fault(w)) return refuse(err, w.line, std::string("cannot be stored: ") + fault);
        const size_t r = record_of[i];
        // A later word's attribute byte would be read as a code of the word
        // before it.
        if (w.units.empty() && seen[r] > 0) {
            return refuse(err, w.line, "a word of no units (\\[]) can only be the first under its reading");
        }
        if (seen[r] == 0) {
            records[r].first_named = out->by_first_named.size();
            out->by_first_named.push_back(r);
        }
        if (++seen[r] > MAX_ENTRIES) return refuse(err, w.line, "more than 100 words under one reading");
    }
    // Each record's word sub-records, encoded once.
    std::string& encoded = out->encoded;
    for (DicRecordSpan& r : records) {
        r.encoded_at = encoded.size();
        for (size_t k = r.first; k < r.first + r.count; ++k) {
            const DicWord& w = words[order[k]];
            encoded += w.units;
            encoded.push_back(static_cast<char>(w.attribute));
            encoded.append(w.codes.begin(), w.codes.end());
        }
        r.encoded_len = encoded.size() - r.encoded_at;
        const DicWord& first = words[order[r.first]];
        r.whole = RECORD_HEADER_SIZE + first.reading.size() + r.encoded_len;
        if (r.whole > MAX_USED_WRITTEN) {
            return refuse(err, first.line, "the words of this reading do not fit in one block");
        }
    }
    return true;
}

namespace {

const std::vector<uint8_t>& reading_of(const DicRecords& in, const DicRecordSpan& r) {
    return (*in.words)[in.order[r.first]].reading;
}

}  // namespace

bool records_fit(const DicRecords& in, size_t readings) {
    // The packing of write_records to 1022 bytes, counted as it goes.
    constexpr size_t ROOM = DIC_HEADER_SIZE - DIC_INDEX_AT;
    size_t used = 0, blocks = 0, index = 0;
    // What a reading shares with the last one kept before it: the least that
    // neighbours share on the way from that one to it.
    size_t shared = 0;  // none before the first
    for (const DicRecordSpan& r : in.records) {
        shared = std::min(shared, r.shared);
        if (r.first_named >= readings) continue;
        if (blocks > 0 && used + r.whole - shared <= static_cast<size_t>(MAX_USED_WRITTEN)) {
            used += r.whole - shared;
        } else {
            ++blocks;
            used = r.whole;
            index += 2 + (blocks == 1 ? 1 : shared + 1) + 1;
            if (index > ROOM || blocks > 32768) return false;
        }
        shared = SIZE_MAX;
    }
    return true;
}

bool write_records(const DicRecords& in, size_t readings, std::vector<uint8_t>* file, Fault* err, BuildStats* stats,
                   int index_end) {
    const std::vector<DicWord>& words = *in.words;
    // The records kept, in reading order, with each one's bytes as the
    // first of a block (whole reading) and after the record before it (the
    // shared prefix left out).
    std::vector<const DicRecordSpan*> order;
    Packing sizes;
    size_t word_count = 0;
    for (const DicRecordSpan& r : in.records) {
        if (r.first_named >= readings) continue;
        const size_t whole = r.whole;
        const size_t shared = order.empty() ? 0 : common_prefix(reading_of(in, *order.back()), reading_of(in, r));
        sizes.first.push_back(whole);
        sizes.after.push_back(whole - shared);
        sizes.shared.push_back(shared);
        order.push_back(&r);
        word_count += r.count;
    }
    if (order.empty()) return refuse(err, 0, "the listing holds no word");
    std::vector<size_t> starts;
    pack(sizes, MAX_USED_WRITTEN, SIZE_MAX, &starts);
    if (starts.size() > 32768) return too_big(err, 0, "more than 32768 blocks");
    if (index_bytes(sizes, starts) <= static_cast<size_t>(DIC_HEADER_SIZE - DIC_INDEX_AT)) {
        spread(sizes, std::min(index_end, DIC_HEADER_SIZE), &starts);
    }

    // Shortest index readings: greater than the last reading of the block
    // before, not greater than the first of this one.
    std::vector<DicIndexRecord> index;
    const size_t blocks = starts.size();
    starts.push_back(order.size());
    for (size_t b = 0; b < blocks; ++b) {
        const std::vector<uint8_t>& first = reading_of(in, *order[starts[b]]);
        const size_t n = b == 0 ? 1 : sizes.shared[starts[b]] + 1;
        index.push_back(DicIndexRecord{static_cast<uint16_t>(b), std::string(first.begin(), first.begin() + static_cast<long>(n))});
    }
    file->assign(DIC_HEADER_SIZE, 0);
    const size_t fitted = encode_index(index, file->data());
    if (fitted < index.size()) {
        return too_big(err, words[in.order[order[starts[fitted]]->first]].line,
                       "the index does not fit in the header (too many blocks)");
    }
    file->resize(DIC_HEADER_SIZE + blocks * DIC_BLOCK_SIZE, DIC_END_BYTE);
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t* block = file->data() + DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE;
        size_t at = 0;
        for (size_t i = starts[b]; i < starts[b + 1]; ++i) {
            const DicRecordSpan& r = *order[i];
            const std::vector<uint8_t>& reading = reading_of(in, r);
            const size_t p = i == starts[b] ? 0 : sizes.shared[i];
            const size_t suffix = reading.size() - p;
            const size_t len = RECORD_HEADER_SIZE + suffix + r.encoded_len;
            // The packing keeps every block's used part within 1022 bytes.
            if (at + len > static_cast<size_t>(MAX_USED_WRITTEN)) return refuse(err, 0, "a block packed past its room");
            encode_record_header(block + at, RecordHeader{static_cast<int>(p), static_cast<int>(suffix), static_cast<int>(len)});
            memcpy(block + at + RECORD_HEADER_SIZE, reading.data() + p, suffix);
            memcpy(block + at + RECORD_HEADER_SIZE + suffix, in.encoded.data() + r.encoded_at, r.encoded_len);
            at += len;
        }
    }
    if (stats != nullptr) *stats = BuildStats{word_count, order.size(), blocks};
    return true;
}

bool build_dictionary(const std::vector<DicWord>& words, std::vector<uint8_t>* file, Fault* err,
                      BuildStats* stats, int index_end) {
    DicRecords records;
    return gather_records(words, &records, err) && write_records(records, records.records.size(), file, err, stats, index_end);
}
