#include "dic/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dic/dic.h"
#include "platform/alloc.h"
#include "shares/shares.h"

namespace {

bool refuse(Fault* err, int line, const std::string& reason) { return fail(err, FaultKind::REFUSED, reason, line); }

bool too_big(Fault* err, int line, const std::string& reason) { return fail(err, FaultKind::TOO_BIG, reason, line); }

void put_u16(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

size_t common_prefix(const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len) {
    size_t n = 0;
    while (n < a_len && n < b_len && a[n] == b[n]) ++n;
    return n;
}

// Codes compared as unsigned bytes, a proper prefix first, as the dictionary
// orders them.
bool reading_less(const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len) {
    const size_t n = std::min(a_len, b_len);
    const int c = n == 0 ? 0 : memcmp(a, b, n);
    return c != 0 ? c < 0 : a_len < b_len;
}

// Why the word cannot be stored as it is (nullptr when it can): each of
// these would break the record's layout or a reader's limits.  Among them:
// a byte below 0x80 at the start of a unit is read as the attribute, a NUL
// ends the word text in memory, an attribute of 0x80 or more is read as the
// next word's text, a code of 0 or 0x80 or more ends the codes early.
const char* const WORD_FAULTS[] = {
    "a reading of 1 to 32 codes",
    "a reading code 00",
    "a word text of 0 to 32 units",
    "a word unit whose first byte is below 80",
    "a NUL in the word",
    "an attribute of 80 or more",
    "more than 29 codes",
    "a code outside 01..7F",
};
constexpr size_t WORD_FAULT_COUNT = sizeof WORD_FAULTS / sizeof WORD_FAULTS[0];

// 0 when the word can be stored, else 1 + its fault's place in WORD_FAULTS.
uint8_t word_fault(const uint8_t* reading, size_t reading_len, const uint8_t* units, size_t units_len, uint8_t attribute,
                   const uint8_t* codes, size_t code_count) {
    if (reading_len == 0 || reading_len > MAX_READING_CODES) return 1;
    if (memchr(reading, 0, reading_len) != nullptr) return 2;
    if (units_len % 2 != 0 || units_len / 2 > MAX_WORD_UNITS) return 3;
    for (size_t i = 0; i < units_len; i += 2) {
        if (units[i] < 0x80) return 4;
        if (units[i + 1] == 0) return 5;
    }
    if (attribute >= 0x80) return 6;
    if (code_count > MAX_POS_CODES) return 7;
    for (size_t i = 0; i < code_count; ++i) {
        if (codes[i] == 0 || codes[i] >= 0x80) return 8;
    }
    return 0;
}

const uint8_t* packed_bytes(const PackedWords& p, const PackedWord& w) {
    return reinterpret_cast<const uint8_t*>(p.bytes.data()) + w.at;
}

// The fault of a packed word, as word_fault names it; nullptr when none.
const char* packed_fault(const PackedWords& p, const PackedWord& w) {
    if (w.fault != 0) return w.fault <= WORD_FAULT_COUNT ? WORD_FAULTS[w.fault - 1] : "a word that cannot be stored";
    const uint8_t* r = packed_bytes(p, w);
    const uint8_t* u = r + w.reading_len;
    const uint8_t* c = u + w.units_len + 1;
    const uint8_t f = word_fault(r, w.reading_len, u, w.units_len, u[w.units_len], c, w.code_count);
    return f == 0 ? nullptr : WORD_FAULTS[f - 1];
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

bool pack_word(PackedWords* out, const uint8_t* reading, size_t reading_len, const char* units, size_t units_len,
               uint8_t attribute, const uint8_t* codes, size_t code_count, int line) {
    if (reading_len > MAX_READING_CODES || units_len > 2 * MAX_WORD_UNITS || code_count > MAX_POS_CODES) return false;
    // The word's bytes gathered here, for one append.
    char buf[MAX_READING_CODES + 2 * MAX_WORD_UNITS + 1 + MAX_POS_CODES];
    if (reading_len > 0) memcpy(buf, reading, reading_len);
    if (units_len > 0) memcpy(buf + reading_len, units, units_len);
    buf[reading_len + units_len] = static_cast<char>(attribute);
    if (code_count > 0) memcpy(buf + reading_len + units_len + 1, codes, code_count);
    return pack_word_bytes(out, buf, reading_len, units_len, code_count, line);
}

bool pack_word_bytes(PackedWords* out, const char* bytes, size_t reading_len, size_t units_len, size_t code_count, int line) {
    if (reading_len > MAX_READING_CODES || units_len > 2 * MAX_WORD_UNITS || code_count > MAX_POS_CODES) return false;
    const size_t at = out->bytes.size();
    const size_t n = reading_len + units_len + 1 + code_count;
    if (at > PACKED_BYTES_MAX - n || out->words.size() >= UINT32_MAX) return false;
    out->bytes.append(bytes, n);
    PackedWord w;
    w.at = static_cast<uint32_t>(at);
    w.reading_len = static_cast<uint8_t>(reading_len);
    w.units_len = static_cast<uint8_t>(units_len);
    w.code_count = static_cast<uint8_t>(code_count);
    w.line = line;
    out->words.push_back(w);
    return true;
}

namespace {

// False when the words' bytes pass what PackedWords holds.
bool pack_all(const std::vector<DicWord>& words, PackedWords* out) {
    *out = PackedWords{};
    out->words.reserve(words.size());
    for (const DicWord& w : words) {
        const auto* units = reinterpret_cast<const uint8_t*>(w.units.data());
        const uint8_t fault = word_fault(w.reading.data(), w.reading.size(), units, w.units.size(), w.attribute, w.codes.data(),
                                         w.codes.size());
        if (fault == 0) {
            if (!pack_word(out, w.reading.data(), w.reading.size(), w.units.data(), w.units.size(), w.attribute, w.codes.data(),
                           w.codes.size(), w.line)) {
                return false;
            }
            continue;
        }
        // Refused by the gather, at its place: only its reading (as far as
        // one is held) takes part in the sorting before.
        const size_t reading_len = std::min(w.reading.size(), static_cast<size_t>(MAX_READING_CODES));
        if (!pack_word(out, w.reading.data(), reading_len, "", 0, 0, nullptr, 0, w.line)) return false;
        out->words.back().fault = fault;
    }
    return true;
}

// A word as the gather sorts it, with what the records need of it, so
// that they are made in one pass over the sorted keys.
struct SortKey {
    uint64_t head;  // the first eight codes, a short reading padded with zeros
    uint32_t word;
    uint8_t len;     // the reading's codes
    uint8_t sub;     // the bytes of its word sub-record
    bool no_units;
    uint8_t shared;  // the codes its reading shares with the key's before it, once sorted
};

const uint8_t* reading_at(const PackedWords& p, uint32_t word) { return packed_bytes(p, p.words[word]); }

// The order of the words: by reading, as the dictionary orders readings,
// and a reading's words in the order they came.
bool key_less(const PackedWords& p, const SortKey& a, const SortKey& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.len > 8 || b.len > 8) {
        const uint8_t* ra = reading_at(p, a.word);
        const uint8_t* rb = reading_at(p, b.word);
        if (a.len != b.len || memcmp(ra, rb, a.len) != 0) return reading_less(ra, a.len, rb, b.len);
    }
    if (a.len != b.len) return a.len < b.len;
    return a.word < b.word;
}

// Words worth a share of the gather's work on the threads (their keys
// made, or moved by their first code): some tenths of a millisecond.
constexpr long GATHER_WORDS_PER_SHARE = 8192;

// How many keys of a share have each byte at each place of the head, the
// lowest place first.
using HeadCounts = uint32_t[8][256];

// What one share of the words gives as its keys are made: the counts of
// its keys' bytes, and its first word at fault.
struct KeyShare {
    HeadCounts counts;
    size_t first_fault;  // SIZE_MAX when none
    const char* fault;
};

// Keys held in an array made without filling it, so that its pages are
// first touched by the shares that write them (side by side).
using KeyArray = std::unique_ptr<SortKey[]>;

KeyArray new_keys(size_t n) {
    KeyArray k(new SortKey[n]);
    mem_advise_huge(k.get(), n * sizeof(SortKey));
    return k;
}

// The codes two sorted neighbours share.
size_t shared_codes(const PackedWords& p, const SortKey& a, const SortKey& b) {
    const uint64_t x = a.head ^ b.head;
    size_t n = x == 0 ? 8 : static_cast<size_t>(std::countl_zero(x)) / 8;
    n = std::min({n, static_cast<size_t>(a.len), static_cast<size_t>(b.len)});
    if (n == 8 && a.len > 8 && b.len > 8) n += common_prefix(reading_at(p, a.word) + 8, a.len - 8, reading_at(p, b.word) + 8, b.len - 8);
    return n;
}

// Whether a sorted key's reading differs from the key's before it: it does
// unless the one before shares it whole, of its length.
bool starts_record(const SortKey& before, const SortKey& k) { return k.shared != k.len || before.len != k.len; }

// Sorts the keys of one first code, at from[0, n), by key_less into
// to[0, n) (from is left in any order): stably by the rest of the head,
// eight bits a pass from the lowest (a byte every key shares takes no
// pass), then each run of one head whose readings may still differ (a
// reading past eight codes, or lengths that differ) by the whole order.
// The keys of one first code are few enough to stay in the caches.  Sets
// each key's shared and returns how many readings there are (see
// starts_record).
size_t sort_bucket(const PackedWords& p, SortKey* from, SortKey* to, size_t n) {
    uint32_t counts[7][256] = {};
    for (size_t i = 0; i < n; ++i) {
        for (int d = 0; d < 7; ++d) ++counts[d][(from[i].head >> (8 * d)) & 0xFF];
    }
    SortKey* a = from;
    SortKey* b = to;
    for (int d = 0; d < 7; ++d) {
        uint32_t* c = counts[d];
        const int shift = 8 * d;
        if (c[(a[0].head >> shift) & 0xFF] == n) continue;
        uint32_t sum = 0;
        for (int v = 0; v < 256; ++v) {
            const uint32_t here = c[v];
            c[v] = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) b[c[(a[i].head >> shift) & 0xFF]++] = a[i];
        std::swap(a, b);
    }
    if (a != to) std::copy(a, a + n, to);
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        bool mixed = to[i].len > 8;
        while (j < n && to[j].head == to[i].head) {
            mixed = mixed || to[j].len != to[i].len || to[j].len > 8;
            ++j;
        }
        if (mixed) std::sort(to + i, to + j, [&](const SortKey& x, const SortKey& y) { return key_less(p, x, y); });
        i = j;
    }
    // What each reading shares with the one before it (none for the first:
    // the key before it, if any, has another first code), worked out here
    // while the readings are in the caches.
    to[0].shared = 0;
    size_t readings = 1;
    for (size_t i = 1; i < n; ++i) {
        to[i].shared = static_cast<uint8_t>(shared_codes(p, to[i - 1], to[i]));
        readings += starts_record(to[i - 1], to[i]) ? 1 : 0;
    }
    return readings;
}

// The sorted keys by first code: where each code's keys start (and, at
// 256, the end), and how many readings each code's keys name.  A reading
// lies within one first code's keys.
struct KeyBuckets {
    std::array<uint32_t, 257> first;
    std::array<size_t, 256> readings;
};

// Whether the bucket of first code v is worked by the share of [lo, hi):
// by the share in which its keys start.
bool bucket_in(const KeyBuckets& b, size_t v, long lo, long hi) {
    return b.first[v] < b.first[v + 1] && b.first[v] >= static_cast<uint64_t>(lo) && b.first[v] < static_cast<uint64_t>(hi);
}

// Sorts the n keys (made in word order, made[s] the counts of share s of
// them) by key_less.  They are moved by their first code into a spare
// array, stably, in shares side by side: each share's keys go, in order,
// to the places that the keys of smaller first codes and the same code's
// keys of the shares before it leave.  Then the keys of each first code
// are sorted back into place, each by the share in which they start.
void sort_keys(const PackedWords& p, KeyArray* keys, size_t n, int shares, const std::vector<KeyShare>& made, KeyBuckets* out) {
    const auto shares_n = static_cast<size_t>(shares);
    std::vector<std::array<uint32_t, 256>> at(shares_n);
    uint32_t sum = 0;
    for (size_t v = 0; v < 256; ++v) {
        out->first[v] = sum;
        for (size_t s = 0; s < shares_n; ++s) {
            at[s][v] = sum;
            sum += made[s].counts[7][v];
        }
    }
    out->first[256] = sum;
    out->readings.fill(0);
    SortKey* k = keys->get();
    if (n < 2) {
        if (n == 1) out->readings[k[0].head >> 56] = 1;
        return;
    }
    KeyArray spare = new_keys(n);
    SortKey* t = spare.get();
    run_shares(shares, static_cast<long>(n), [&](int s, long lo, long hi) {
        // Its own copy: the shares' places lie side by side, and would
        // share cache lines.
        std::array<uint32_t, 256> c = at[static_cast<size_t>(s)];
        for (long i = lo; i < hi; ++i) t[c[k[i].head >> 56]++] = k[i];
    });
    run_shares(shares, static_cast<long>(n), [&](int, long lo, long hi) {
        for (size_t v = 0; v < 256; ++v) {
            if (!bucket_in(*out, v, lo, hi)) continue;
            const uint32_t b = out->first[v];
            out->readings[v] = sort_bucket(p, t + b, k + b, out->first[v + 1] - b);
        }
    });
}

bool gather(const PackedWords& packed, DicRecords* out, Fault* err) {
    out->words = &packed;
    const std::vector<PackedWord>& words = packed.words;
    if (words.empty()) return refuse(err, 0, "the listing holds no word");
    if (words.size() >= UINT32_MAX) return refuse(err, 0, "more words than one listing holds");
    const size_t n = words.size();
    // The words are refused in the order they come, the first word at fault
    // named: for each kind of refusal the first word it names is kept, and
    // the first of those is the one told.  A word's own fault comes first,
    // then one of no units after the first under its reading, then a word
    // past the hundredth (as each word is checked in that order).
    size_t first_fault = SIZE_MAX, first_no_units = SIZE_MAX, first_past = SIZE_MAX;
    const char* fault = nullptr;
    // Sorted by the first eight codes packed into one number (a short
    // reading padded with zeros, which orders as its prefix does), the whole
    // readings compared only where those agree, and the words' order after.
    // The keys are made a share of the words each, side by side; each share
    // counts its keys' bytes and finds its first word at fault.
    const int shares = share_count(static_cast<long>(n), GATHER_WORDS_PER_SHARE);
    std::vector<KeyShare> made(static_cast<size_t>(shares));
    KeyArray keys = new_keys(n);
    // Each share counts in its own array, put in its place at the end (the
    // places of neighbouring shares share cache lines).
    run_shares(shares, static_cast<long>(n), [&](int s, long lo, long hi) {
        HeadCounts counts = {};
        size_t first_at = SIZE_MAX;
        const char* why = nullptr;
        for (auto i = static_cast<size_t>(lo); i < static_cast<size_t>(hi); ++i) {
            const PackedWord& w = words[i];
            const uint8_t* r = packed_bytes(packed, w);
            uint64_t head = 0;
            for (size_t k = 0; k < 8; ++k) head = head << 8 | (k < w.reading_len ? r[k] : 0);
            keys[i] = SortKey{head, static_cast<uint32_t>(i), w.reading_len, static_cast<uint8_t>(w.units_len + 1 + w.code_count),
                              w.units_len == 0, 0};
            for (int d = 0; d < 8; ++d) ++counts[d][(head >> (8 * d)) & 0xFF];
            if (first_at == SIZE_MAX && (why = packed_fault(packed, w)) != nullptr) first_at = i;
        }
        KeyShare& m = made[static_cast<size_t>(s)];
        memcpy(m.counts, counts, sizeof counts);
        m.first_fault = first_at;
        m.fault = why;
    });
    // The first word at fault is the first share's that has one.
    for (const KeyShare& m : made) {
        if (m.first_fault != SIZE_MAX) {
            first_fault = m.first_fault;
            fault = m.fault;
            break;
        }
    }
    KeyBuckets buckets;
    sort_keys(packed, &keys, n, shares, made, &buckets);
    // Each first code's first record among all of them.
    std::array<size_t, 256> record_at;
    size_t readings = 0;
    for (size_t v = 0; v < 256; ++v) {
        record_at[v] = readings;
        readings += buckets.readings[v];
    }
    std::vector<uint32_t>& order = out->order;
    order.reserve(n);
    mem_advise_huge(order.data(), n * sizeof(uint32_t));
    order.resize(n);
    std::vector<DicRecordSpan>& records = out->records;
    records.reserve(readings);
    mem_advise_huge(records.data(), readings * sizeof(DicRecordSpan));
    records.resize(readings);
    // The record each word starts (1 + its index; 0 for a word that starts
    // none), by word.
    std::vector<uint32_t> starts(n, 0);
    // The records of each first code made by the share in which its keys
    // start, with the first word of no units after the first under its
    // reading, and the first past the hundredth, of each.
    std::array<size_t, 256> no_units_at, past_at;
    no_units_at.fill(SIZE_MAX);
    past_at.fill(SIZE_MAX);
    run_shares(shares, static_cast<long>(n), [&](int, long lo, long hi) {
        for (size_t v = 0; v < 256; ++v) {
            if (!bucket_in(buckets, v, lo, hi)) continue;
            size_t no_units = SIZE_MAX, past = SIZE_MAX;
            size_t record = record_at[v];
            size_t place = 0;  // the key's place among its reading's words
            for (size_t k = buckets.first[v]; k < buckets.first[v + 1]; ++k) {
                const SortKey& key = keys[k];
                order[k] = key.word;
                if (k == buckets.first[v] || starts_record(keys[k - 1], key)) {
                    if (k != buckets.first[v]) ++record;
                    records[record].first = static_cast<uint32_t>(k);
                    records[record].shared = key.shared;
                    starts[key.word] = static_cast<uint32_t>(record + 1);
                    place = 0;
                } else {
                    ++place;
                }
                // The sizes of a record of more than MAX_ENTRIES words
                // (which is refused below) may wrap; its size as the first
                // of a block stops at the most it holds.
                DicRecordSpan& r = records[record];
                r.count = static_cast<uint16_t>(r.count + 1);
                r.encoded_len = static_cast<uint16_t>(r.encoded_len + key.sub);
                r.whole = static_cast<uint16_t>(std::min<size_t>(RECORD_HEADER_SIZE + key.len + r.encoded_len, UINT16_MAX));
                // A reading's words are in the order they came: the place
                // is how many of them came before.  A later word's
                // attribute byte would be read as a code of the word
                // before it.
                if (place > 0 && key.no_units) no_units = std::min(no_units, static_cast<size_t>(key.word));
                if (place == MAX_ENTRIES) past = std::min(past, static_cast<size_t>(key.word));
            }
            no_units_at[v] = no_units;
            past_at[v] = past;
        }
    });
    for (size_t v = 0; v < 256; ++v) {
        first_no_units = std::min(first_no_units, no_units_at[v]);
        first_past = std::min(first_past, past_at[v]);
    }
    const size_t first = std::min({first_fault, first_no_units, first_past});
    if (first != SIZE_MAX) {
        const int line = words[first].line;
        if (first == first_fault) return refuse(err, line, std::string("cannot be stored: ") + fault);
        if (first == first_no_units) return refuse(err, line, "a word of no units (\\[]) can only be the first under its reading");
        return refuse(err, line, "more than 100 words under one reading");
    }
    // Each record's place among the readings in the order the words first
    // name them: its first word's, found reading starts in word order.
    uint32_t named = 0;
    for (size_t i = 0; i < n; ++i) {
        if (starts[i] != 0) records[starts[i] - 1].first_named = named++;
    }
    // The keys and starts are done with: the fit entries take their room.
    keys.reset();
    std::vector<uint32_t>().swap(starts);
    out->fit.reserve(records.size());
    for (const DicRecordSpan& r : records) {
        if (r.whole > MAX_USED_WRITTEN) return refuse(err, words[order[r.first]].line, "the words of this reading do not fit in one block");
        out->fit.push_back(DicFitEntry{r.first_named, r.whole, r.shared});
    }
    return true;
}

}  // namespace

bool gather_records(const PackedWords& words, DicRecords* out, Fault* err) {
    *out = DicRecords{};
    return gather(words, out, err);
}

bool gather_records(const std::vector<DicWord>& words, DicRecords* out, Fault* err) {
    *out = DicRecords{};
    if (!pack_all(words, &out->own)) return refuse(err, 0, "more words than one listing holds");
    return gather(out->own, out, err);
}

namespace {

const uint8_t* reading_of(const DicRecords& in, const DicRecordSpan& r, size_t* len) {
    const PackedWord& w = in.words->words[in.order[r.first]];
    *len = w.reading_len;
    return packed_bytes(*in.words, w);
}

}  // namespace

bool fit_entries_fit(const std::vector<DicFitEntry>& entries, size_t readings) {
    // The packing of write_records to 1022 bytes, counted as it goes.
    constexpr size_t ROOM = DIC_HEADER_SIZE - DIC_INDEX_AT;
    size_t used = 0, blocks = 0, index = 0;
    // What a reading shares with the last one kept before it: the least that
    // neighbours share on the way from that one to it.
    size_t shared = 0;  // none before the first
    for (const DicFitEntry& r : entries) {
        shared = std::min(shared, static_cast<size_t>(r.shared));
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

void fit_entries_before(std::vector<DicFitEntry>* entries, size_t readings) {
    // Every entry is written at the place of the next one kept, and that
    // place moves on only when it is kept, with no branch on whether it is
    // (which follows no pattern the processor could learn): the test's 0 or
    // 1 is added, and made a mask.
    DicFitEntry* e = entries->data();
    const size_t n = entries->size();
    size_t kept = 0;
    // The least shared since the last entry kept; none before the first,
    // and it stays none until one is kept.
    uint32_t shared = 0;
    for (size_t i = 0; i < n; ++i) {
        const DicFitEntry r = e[i];
        shared = std::min<uint32_t>(shared, r.shared);
        const auto keep = static_cast<uint32_t>(r.first_named < readings);
        e[kept] = DicFitEntry{r.first_named, r.whole, static_cast<uint16_t>(shared)};
        kept += keep;
        shared |= 0u - keep;  // all ones (more than any shared) once kept
    }
    entries->resize(kept);
}

bool records_fit(const DicRecords& in, size_t readings) { return fit_entries_fit(in.fit, readings); }

bool write_records(const DicRecords& in, size_t readings, std::vector<uint8_t>* file, Fault* err, BuildStats* stats,
                   int index_end) {
    const PackedWords& packed = *in.words;
    // The records kept, in reading order, with each one's bytes as the
    // first of a block (whole reading) and after the record before it (the
    // shared prefix left out).
    std::vector<const DicRecordSpan*> order;
    Packing sizes;
    const size_t kept = std::min(readings, in.records.size());
    order.reserve(kept);
    sizes.first.reserve(kept);
    sizes.after.reserve(kept);
    sizes.shared.reserve(kept);
    size_t word_count = 0;
    const uint8_t* last = nullptr;
    size_t last_len = 0;
    for (const DicRecordSpan& r : in.records) {
        if (r.first_named >= readings) continue;
        size_t len = 0;
        const uint8_t* reading = reading_of(in, r, &len);
        const size_t whole = r.whole;
        const size_t shared = order.empty() ? 0 : common_prefix(last, last_len, reading, len);
        sizes.first.push_back(whole);
        sizes.after.push_back(whole - shared);
        sizes.shared.push_back(shared);
        order.push_back(&r);
        word_count += r.count;
        last = reading;
        last_len = len;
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
    index.reserve(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        size_t len = 0;
        const uint8_t* first = reading_of(in, *order[starts[b]], &len);
        const size_t n = b == 0 ? 1 : sizes.shared[starts[b]] + 1;
        index.push_back(DicIndexRecord{static_cast<uint16_t>(b), std::string(reinterpret_cast<const char*>(first), n)});
    }
    file->assign(DIC_HEADER_SIZE, 0);
    const size_t fitted = encode_index(index, file->data());
    if (fitted < index.size()) {
        return too_big(err, packed.words[in.order[order[starts[fitted]]->first]].line,
                       "the index does not fit in the header (too many blocks)");
    }
    file->resize(DIC_HEADER_SIZE + blocks * DIC_BLOCK_SIZE, DIC_END_BYTE);
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t* block = file->data() + DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE;
        size_t at = 0;
        for (size_t i = starts[b]; i < starts[b + 1]; ++i) {
            const DicRecordSpan& r = *order[i];
            size_t reading_len = 0;
            const uint8_t* reading = reading_of(in, r, &reading_len);
            const size_t p = i == starts[b] ? 0 : sizes.shared[i];
            const size_t suffix = reading_len - p;
            const size_t len = RECORD_HEADER_SIZE + suffix + r.encoded_len;
            // The packing keeps every block's used part within 1022 bytes.
            if (at + len > static_cast<size_t>(MAX_USED_WRITTEN)) return refuse(err, 0, "a block packed past its room");
            encode_record_header(block + at, RecordHeader{static_cast<int>(p), static_cast<int>(suffix), static_cast<int>(len)});
            memcpy(block + at + RECORD_HEADER_SIZE, reading + p, suffix);
            uint8_t* o = block + at + RECORD_HEADER_SIZE + suffix;
            for (size_t k = r.first; k < r.first + r.count; ++k) {
                const PackedWord& w = packed.words[in.order[k]];
                const size_t n = w.units_len + 1u + w.code_count;
                memcpy(o, packed_bytes(packed, w) + w.reading_len, n);
                o += n;
            }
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
