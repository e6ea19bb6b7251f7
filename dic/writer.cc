#include "dic/writer.h"

#include <cstring>
#include <map>

#include "dic/dic.h"

namespace {

bool fail(DicBuildError* err, int line, const std::string& reason, bool too_big = false) {
    err->line = line;
    err->reason = reason;
    err->too_big = too_big;
    return false;
}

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

bool build_dictionary(const std::vector<DicWord>& words, std::vector<uint8_t>* file, DicBuildError* err,
                      BuildStats* stats) {
    if (words.empty()) return fail(err, 0, "the listing holds no word");
    // Keyed by the codes as a string: its compare orders unsigned bytes, a
    // proper prefix first, as the dictionary does.
    std::map<std::string, Record> records;
    for (const DicWord& w : words) {
        if (const char* fault = word_fault(w)) return fail(err, w.line, std::string("cannot be stored: ") + fault);
        Record& r = records[std::string(w.reading.begin(), w.reading.end())];
        // A later word's attribute byte would be read as a code of the word
        // before it.
        if (w.units.empty() && !r.words.empty()) {
            return fail(err, w.line, "a word of no units (\\[]) can only be the first under its reading");
        }
        r.reading.assign(w.reading.begin(), w.reading.end());
        r.words.push_back(&w);
        if (r.words.size() > MAX_ENTRIES) return fail(err, w.line, "more than 100 words under one reading");
    }

    std::vector<std::string> blocks;
    std::vector<std::string> firsts, lasts;
    std::vector<int> first_lines;
    std::string prev;
    for (const auto& [key, r] : records) {
        const std::string encoded = encode_words_of(r);
        if (RECORD_HEADER_SIZE + r.reading.size() + encoded.size() > MAX_USED_WRITTEN) {
            return fail(err, r.words.front()->line, "the words of this reading do not fit in one block");
        }
        const size_t record_len = RECORD_HEADER_SIZE + (r.reading.size() - common_prefix(prev, r.reading)) + encoded.size();
        if (blocks.empty() || blocks.back().size() + record_len > MAX_USED_WRITTEN) {
            blocks.emplace_back();
            firsts.push_back(r.reading);
            lasts.emplace_back();
            first_lines.push_back(r.words.front()->line);
            prev.clear();
        }
        const size_t p = common_prefix(prev, r.reading);
        blocks.back() += encode_record(static_cast<int>(p), r.reading.substr(p), encoded);
        lasts.back() = r.reading;
        prev = r.reading;
    }
    if (blocks.size() > 32768) return fail(err, 0, "more than 32768 blocks", true);

    // Shortest index readings: greater than the last reading of the block
    // before, not greater than the first of this one.
    std::vector<DicIndexRecord> index;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const size_t len = b == 0 ? 1 : common_prefix(lasts[b - 1], firsts[b]) + 1;
        index.push_back(DicIndexRecord{static_cast<uint16_t>(b), firsts[b].substr(0, len)});
    }
    file->assign(DIC_HEADER_SIZE, 0);
    const size_t fitted = encode_index(index, file->data());
    if (fitted < index.size()) {
        return fail(err, first_lines[fitted], "the index does not fit in the header (too many blocks)", true);
    }
    for (std::string& block : blocks) {
        block.resize(DIC_BLOCK_SIZE, static_cast<char>(DIC_END_BYTE));
        file->insert(file->end(), block.begin(), block.end());
    }
    if (stats != nullptr) *stats = BuildStats{words.size(), records.size(), blocks.size()};
    return true;
}
