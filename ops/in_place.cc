#include "ops/in_place.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "dic/dic.h"
#include "dic/journal.h"
#include "dic/writer.h"
#include "platform/file.h"
#include "ops/dic_tools.h"
#include "listing/plain.h"

namespace {

// Sets *kind when given; false, for `return refused(kind, ...)`.
bool lex_less(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::string shown(const std::vector<uint8_t>& reading) {
    std::vector<uint8_t> z(reading);
    z.push_back(0);
    return listing_reading(z.data());
}

// A reading of `len` codes that sorts before or equals `r`, as near to it
// as the length allows; false when there is none.
bool lowered_reading(const std::vector<uint8_t>& r, size_t len, std::vector<uint8_t>* out) {
    if (r.size() >= len) {
        out->assign(r.begin(), r.begin() + static_cast<long>(len));
        return true;
    }
    for (size_t j = r.size(); j-- > 0;) {
        if (r[j] <= 0x01) continue;
        out->assign(r.begin(), r.begin() + static_cast<long>(j));
        out->push_back(static_cast<uint8_t>(r[j] - 1));
        out->resize(len, 0xFE);
        return true;
    }
    return false;
}

}  // namespace

// Where the blocks of a layout come from when only its header was decoded at
// the open: a block is read and decoded when a change first reaches it, and
// kept as it was read for the write.
struct BlockReader {
    const DicHandle* dic = nullptr;
    DicLayout opened;  // the index as opened: a record's range is judged by it, as a whole decode does
    std::map<int, std::array<uint8_t, DIC_BLOCK_SIZE>> read;  // the blocks read, as they were
};

namespace {

// Splits one block as decode_layout does, its records' ranges judged by
// the opened index.
void decode_read_block(const BlockReader& reader, int block_no, const uint8_t* b, LayoutBlock* block) {
    *block = LayoutBlock();
    decode_layout_block(b, block);
    for (LayoutRecord& r : block->records) r.outside = !reading_in_block_range(reader.opened, block_no, r.reading);
}

// Block n of the layout decoded from the file, once; false with the reason
// when it cannot be read.  Without a reader the layout is decoded whole.
bool reach_block(BlockReader* reader, DicLayout* layout, int block_no, Fault* fault) {
    if (reader == nullptr || reader->read.count(block_no) != 0) return true;
    std::array<uint8_t, DIC_BLOCK_SIZE>& bytes = reader->read[block_no];
    if (dic_read_block(bytes.data(), static_cast<int16_t>(block_no)) != 0) {
        reader->read.erase(block_no);
        return fail(fault, FaultKind::SYSTEM, "block " + std::to_string(block_no) + " cannot be read");
    }
    decode_read_block(*reader, block_no, bytes.data(), &layout->blocks[static_cast<size_t>(block_no)]);
    return true;
}

// The block that the lookup chooses for a reading, decoded; null with the
// reason when there is none.
LayoutBlock* chosen_block(DicLayout* layout, BlockReader* reader, const std::vector<uint8_t>& reading, int* block_no,
                          Fault* fault) {
    if (layout->index.empty()) {
        fail(fault, FaultKind::DAMAGED, "the index has no record");
        return nullptr;
    }
    *block_no = layout->index[layout_chosen_index(*layout, reading)].block_no;
    if (*block_no >= static_cast<int>(layout->blocks.size())) {
        fail(fault, FaultKind::DAMAGED,
             "reading " + shown(reading) + " belongs to block " + std::to_string(*block_no) + ", which is not in the file");
        return nullptr;
    }
    if (!reach_block(reader, layout, *block_no, fault)) return nullptr;
    LayoutBlock* b = &layout->blocks[*block_no];
    if (b->damaged) {
        fail(fault, FaultKind::DAMAGED,
             "reading " + shown(reading) + " belongs to block " + std::to_string(*block_no) + ", which does not decode (" + b->damage + ")");
        return nullptr;
    }
    return b;
}

// The room test of a block after a change: at most 1022 used bytes.
bool fits(const DicLayout& layout, int block_no, int old_used, const std::vector<uint8_t>& reading, Fault* fault) {
    const int used = layout_block_used(layout.blocks[block_no]);
    if (used > MAX_USED_WRITTEN) {
        return fail(fault, FaultKind::TOO_BIG,
                    "reading " + shown(reading) + " does not fit: block " + std::to_string(block_no) + " has " +
                        std::to_string(std::max(0, MAX_USED_WRITTEN - old_used)) + " bytes of room left, " +
                        counted(static_cast<size_t>(used - MAX_USED_WRITTEN), "byte") +
                        " too few; the dictionary is unchanged (qiradic edit can move words to another block; qiradic "
                        "build --repack packs every block afresh)");
    }
    uint8_t out[DIC_BLOCK_SIZE];
    Fault le;
    if (encode_layout_block(layout, block_no, out, nullptr, &le)) return true;
    return fail(fault, FaultKind::REFUSED, le.reason);
}

// The word added to the layout, its block reached through the reader.
bool add_word(DicLayout* layout, BlockReader* reader, const DicWord& word, Fault* fault) {
    if (!word_codes_valid(word.codes, fault)) return false;
    if (word.units.empty()) return fail(fault, FaultKind::REFUSED, "a word added has at least one character");
    if (!layout->index.empty() && lex_less(word.reading, layout->index[0].reading)) {
        std::vector<uint8_t> low;
        if (!lowered_reading(word.reading, layout->index[0].reading.size(), &low)) {
            return fail(fault, FaultKind::REFUSED,
                        "reading " + shown(word.reading) + " sorts before the first index reading, which cannot be lowered to it");
        }
        layout->index[0].reading = low;
    }
    int block_no = 0;
    LayoutBlock* b = chosen_block(layout, reader, word.reading, &block_no, fault);
    if (b == nullptr) return false;
    const int old_used = layout_block_used(*b);
    std::vector<LayoutRecord>& recs = b->records;
    auto same = std::find_if(recs.begin(), recs.end(), [&](const LayoutRecord& r) { return r.reading == word.reading; });
    std::vector<DicWord> words;
    if (same != recs.end()) {
        if (!split_listing_words(same->words, same->reading, &words)) {
            return fail(fault, FaultKind::DAMAGED, "the record of " + shown(word.reading) + " cannot be decoded whole");
        }
        if (words.size() >= static_cast<size_t>(MAX_ENTRIES)) {
            return fail(fault, FaultKind::TOO_BIG, "reading " + shown(word.reading) + " has 100 words already");
        }
        words.push_back(word);
        same->words = join_listing_words(words);
    } else {
        auto at = std::find_if(recs.begin(), recs.end(), [&](const LayoutRecord& r) { return lex_less(word.reading, r.reading); });
        LayoutRecord r;
        r.reading = word.reading;
        r.words = join_listing_words({word});
        at = recs.insert(at, std::move(r));
        if (at + 1 != recs.end()) (at + 1)->prefix_len = -1;  // encoded again against its new predecessor
    }
    return fits(*layout, block_no, old_used, word.reading, fault);
}

// Word n of the reading taken out of the layout (*taken gets it), its block
// reached through the reader.
bool remove_word(DicLayout* layout, BlockReader* reader, const std::vector<uint8_t>& reading, int n, DicWord* taken,
                 Fault* fault) {
    int block_no = 0;
    LayoutBlock* b = chosen_block(layout, reader, reading, &block_no, fault);
    if (b == nullptr) return false;
    std::vector<LayoutRecord>& recs = b->records;
    auto same = std::find_if(recs.begin(), recs.end(), [&](const LayoutRecord& r) { return r.reading == reading; });
    std::vector<DicWord> words;
    if (same == recs.end()) return fail(fault, FaultKind::NOT_FOUND, "reading " + shown(reading) + " is not in the dictionary");
    if (!split_listing_words(same->words, same->reading, &words)) {
        return fail(fault, FaultKind::DAMAGED, "the record of " + shown(reading) + " cannot be decoded whole");
    }
    if (n < 1 || n > static_cast<int>(words.size())) {
        return fail(fault, FaultKind::NOT_FOUND,
                    "reading " + shown(reading) + " has " + counted(words.size(), "word") + ", no word " + std::to_string(n));
    }
    const int old_used = layout_block_used(*b);
    *taken = words[static_cast<size_t>(n - 1)];
    words.erase(words.begin() + (n - 1));
    if (!words.empty()) {
        same->words = join_listing_words(words);
    } else {
        auto next = recs.erase(same);
        if (next != recs.end()) next->prefix_len = -1;
    }
    return fits(*layout, block_no, old_used, reading, fault);
}

}  // namespace

bool layout_add_word(DicLayout* layout, const DicWord& word, Fault* fault) { return add_word(layout, nullptr, word, fault); }

bool layout_remove_word(DicLayout* layout, const std::vector<uint8_t>& reading, int n, Fault* fault) {
    DicWord taken;
    return remove_word(layout, nullptr, reading, n, &taken, fault);
}

std::vector<ByteRange> changed_ranges(const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
    std::vector<ByteRange> out;
    const size_t n = std::min(old.size(), now.size());
    size_t first = n, last = 0;
    for (size_t i = 0; i < std::min(n, static_cast<size_t>(DIC_HEADER_SIZE)); ++i) {
        if (old[i] != now[i]) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first < n) out.push_back(ByteRange{static_cast<int32_t>(first), std::vector<uint8_t>(now.begin() + first, now.begin() + last + 1)});
    for (size_t at = DIC_HEADER_SIZE; at < n; at += DIC_BLOCK_SIZE) {
        const size_t end = std::min(n, at + DIC_BLOCK_SIZE);
        if (memcmp(old.data() + at, now.data() + at, end - at) != 0) {
            out.push_back(ByteRange{static_cast<int32_t>(at), std::vector<uint8_t>(now.begin() + at, now.begin() + end)});
        }
    }
    return out;
}

namespace {

struct WordKey {
    std::vector<uint8_t> reading;
    std::string units;
    uint8_t attribute;
    bool operator<(const WordKey& o) const {
        return std::tie(reading, units, attribute) < std::tie(o.reading, o.units, o.attribute);
    }
};

// Sorted readings, or null for every reading.
using Readings = std::vector<std::vector<uint8_t>>;

std::map<WordKey, std::vector<DicWord>> words_of(const DicLayout& layout, const Readings* only) {
    std::map<WordKey, std::vector<DicWord>> out;
    std::vector<DicWord> words;
    for (const LayoutBlock& b : layout.blocks) {
        for (const LayoutRecord& r : b.records) {
            if (only != nullptr && !std::binary_search(only->begin(), only->end(), r.reading)) continue;
            if (!split_listing_words(r.words, r.reading, &words)) continue;
            for (DicWord& w : words) out[WordKey{w.reading, w.units, w.attribute}].push_back(std::move(w));
        }
    }
    return out;
}

std::string codes_text(const std::vector<uint8_t>& codes) {
    std::string out;
    for (uint8_t c : codes) {
        char buf[4];
        snprintf(buf, sizeof buf, "%02X", c);
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out.empty() ? "none" : out;
}

// The summary over the words of the readings given (null: every reading).
// A reading whose words are the same before and after gives no line, so
// leaving it out changes nothing.
std::string change_summary(const DicLayout& before, const DicLayout& after, const Readings* only, int* changes) {
    const auto old_words = words_of(before, only);
    const auto new_words = words_of(after, only);
    std::string out;
    int added = 0, removed = 0, changed = 0;
    std::set<WordKey> keys;
    for (const auto& [k, v] : old_words) keys.insert(k);
    for (const auto& [k, v] : new_words) keys.insert(k);
    static const std::vector<DicWord> none;
    for (const WordKey& k : keys) {
        const auto o = old_words.find(k);
        const auto n = new_words.find(k);
        const std::vector<DicWord>& ow = o == old_words.end() ? none : o->second;
        const std::vector<DicWord>& nw = n == new_words.end() ? none : n->second;
        for (size_t i = 0; i < std::max(ow.size(), nw.size()); ++i) {
            if (i >= ow.size()) {
                out += "+ " + word_listing_line(nw[i]) + "\n";
                ++added;
            } else if (i >= nw.size()) {
                out += "- " + word_listing_line(ow[i]) + "\n";
                ++removed;
            } else if (ow[i].codes != nw[i].codes) {
                out += "~ " + word_listing_line(nw[i]) + " (was " + codes_text(ow[i].codes) + ")\n";
                ++changed;
            }
        }
    }
    out += counted(added, "word") + " added, " + std::to_string(removed) + " removed, " +
           std::to_string(changed) + " with codes changed\n";
    if (changes != nullptr) *changes = added + removed + changed;
    return out;
}

// The readings of the records in the blocks whose bytes differ between the
// two files (of the same size), in either layout.  Every other block is
// the same in both: its words change only where a reading of these has
// words in it too.
Readings readings_of_changed_blocks(const DicLayout& before, const DicLayout& after, const std::vector<uint8_t>& old,
                                    const std::vector<uint8_t>& now) {
    Readings out;
    for (size_t n = 0; n < before.blocks.size() && n < after.blocks.size(); ++n) {
        const size_t at = DIC_HEADER_SIZE + n * DIC_BLOCK_SIZE;
        if (at + DIC_BLOCK_SIZE > old.size() || at + DIC_BLOCK_SIZE > now.size()) break;
        if (memcmp(old.data() + at, now.data() + at, DIC_BLOCK_SIZE) == 0) continue;
        for (const LayoutRecord& r : before.blocks[n].records) out.push_back(r.reading);
        for (const LayoutRecord& r : after.blocks[n].records) out.push_back(r.reading);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

std::string word_change_summary(const DicLayout& before, const DicLayout& after, int* changes) {
    return change_summary(before, after, nullptr, changes);
}

bool open_in_place(const char* path, InPlace* dic, Fault* fault) {
    const DicHandle* h = strcmp(path, "-") == 0 ? nullptr : dic_open(path);
    if (h == nullptr) return dic_open_failed(path, fault);
    const bool ok = read_open_dictionary(h, &dic->bytes, fault) && decode_layout(dic->bytes, &dic->layout, fault);
    if (!ok) dic_close();
    return ok;
}

namespace {

// The ranges written as one change through the journal; *written gets their
// number.
bool write_ranges(const std::vector<ByteRange>& ranges, int* written, Fault* fault) {
    *written = static_cast<int>(ranges.size());
    if (ranges.empty()) return true;
    std::vector<DicChange> changes;
    for (const ByteRange& r : ranges) changes.push_back(DicChange{r.offset, static_cast<int32_t>(r.bytes.size()), r.bytes.data()});
    Fault written_fault;
    if (dic_write_changes(changes.data(), static_cast<int>(changes.size()), &written_fault) != 0) {
        std::string err = "the change cannot be written (code " + std::to_string(dic_error) + ")";
        if (dic_error_reason()[0] != 0) err += ": " + std::string(dic_error_reason());
        // Written but not confirmed: the kind says so, and the file is not
        // said to be unchanged.
        if (written_fault.kind == FaultKind::UNCONFIRMED) return fail(fault, FaultKind::UNCONFIRMED, err);
        // A change that failed was rolled back at once, or its journal is
        // rolled back by the next open: readers find the old words either way.
        return fail(fault, FaultKind::SYSTEM, err + "; the dictionary is unchanged");
    }
    return true;
}

}  // namespace

bool write_in_place(const InPlace& dic, const std::vector<uint8_t>& now, int* written, Fault* fault) {
    if (now.size() != dic.bytes.size()) {
        return fail(fault, FaultKind::REFUSED,
                    "the change would make the file " + std::to_string(now.size()) + " bytes instead of " +
                        std::to_string(dic.bytes.size()) + " (a change in place keeps the file's size; build makes a new file)");
    }
    return write_ranges(changed_ranges(dic.bytes, now), written, fault);
}

void close_in_place() { dic_close(); }

std::string word_listing_line(const DicWord& w) {
    std::vector<uint8_t> r(w.reading), c(w.codes);
    r.push_back(0);
    c.push_back(0);
    return listing_line(r.data(), w.units.c_str(), w.attribute, c.data());
}

namespace {

// A dictionary open for a change of a few of its blocks: the header read and
// its index decoded, every block in the layout but decoded only when a
// change reaches it (BlockReader).  Locked from open to close.
struct BlockwiseDic {
    std::array<uint8_t, DIC_HEADER_SIZE> header{};  // as opened
    DicLayout layout;
    BlockReader reader;
    bool open = false;
    ~BlockwiseDic() {
        if (open) close_in_place();
    }
};

bool open_blockwise(const char* path, BlockwiseDic* d, Fault* fault) {
    const DicHandle* h = strcmp(path, "-") == 0 ? nullptr : dic_open(path);
    if (h == nullptr) return dic_open_failed(path, fault);
    d->open = true;
    struct stat st;
    if (fstat(h->fd, &st) != 0 || st.st_size < DIC_HEADER_SIZE || st.st_size >= (1L << 31) || !file_seek(h->fd, 0) ||
        file_read(h->fd, d->header.data(), d->header.size()) != d->header.size()) {
        return fail(fault, FaultKind::SYSTEM, "cannot be read");
    }
    const std::vector<uint8_t> header(d->header.begin(), d->header.end());
    std::vector<LayoutIndexSpan> spans;
    if (!decode_layout_index(header, &spans, fault)) return false;
    DicLayout& layout = d->layout;
    layout.header = header;
    layout.index.resize(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        layout.index[i].block_no = spans[i].block_no;
        layout.index[i].reading.assign(spans[i].reading, spans[i].reading + spans[i].len);
    }
    layout.blocks.resize(static_cast<size_t>((st.st_size - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE));
    d->reader.dic = h;
    d->reader.opened.index = layout.index;
    return true;
}

// The ranges that the change of the layout makes: the differing span of the
// header (its index encoded again when a reading of it changed), then each
// block read whose bytes differ, whole.  False with the reason when the
// layout does not encode (nothing is then written).
bool blockwise_ranges(const BlockwiseDic& d, std::vector<ByteRange>* ranges, Fault* fault) {
    ranges->clear();
    const DicLayout& layout = d.layout;
    const auto unchanged = [](const std::string& reason) { return reason + "; the dictionary is unchanged"; };
    bool index_changed = false;
    for (size_t i = 0; i < layout.index.size(); ++i) {
        index_changed = index_changed || layout.index[i].reading != d.reader.opened.index[i].reading ||
                        layout.index[i].block_no != d.reader.opened.index[i].block_no;
    }
    if (index_changed) {
        std::vector<DicIndexRecord> index;
        for (const LayoutIndexRecord& r : layout.index) index.push_back(DicIndexRecord{r.block_no, std::string(r.reading.begin(), r.reading.end())});
        std::array<uint8_t, DIC_HEADER_SIZE> now = d.header;
        if (encode_index(index, now.data()) < index.size()) {
            return fail(fault, FaultKind::REFUSED, unchanged("the index does not fit in the header"));
        }
        size_t first = now.size(), last = 0;
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i] == d.header[i]) continue;
            first = std::min(first, i);
            last = i;
        }
        if (first < now.size()) {
            ranges->push_back(ByteRange{static_cast<int32_t>(first), std::vector<uint8_t>(now.begin() + static_cast<long>(first),
                                                                                           now.begin() + static_cast<long>(last) + 1)});
        }
    }
    for (const auto& [block_no, old] : d.reader.read) {
        std::array<uint8_t, DIC_BLOCK_SIZE> now;
        Fault le;
        if (!encode_layout_block(layout, block_no, now.data(), nullptr, &le)) return fail(fault, FaultKind::REFUSED, unchanged(le.reason));
        if (now == old) continue;
        ranges->push_back(ByteRange{DIC_HEADER_SIZE + block_no * DIC_BLOCK_SIZE, std::vector<uint8_t>(now.begin(), now.end())});
    }
    return true;
}

bool write_blockwise(const BlockwiseDic& d, int* written, Fault* fault) {
    std::vector<ByteRange> ranges;
    return blockwise_ranges(d, &ranges, fault) && write_ranges(ranges, written, fault);
}

}  // namespace

bool add_words_in_place(const char* path, const std::vector<DicWord>& words, int* ranges, int* refused, Fault* fault) {
    *refused = -1;
    BlockwiseDic d;
    if (!open_blockwise(path, &d, fault)) return false;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!add_word(&d.layout, &d.reader, words[i], fault)) {
            *refused = static_cast<int>(i);
            if (fault != nullptr) fault->line = words[i].line;
            return false;
        }
    }
    return write_blockwise(d, ranges, fault);
}

bool remove_word_in_place(const char* path, const std::vector<uint8_t>& reading, int n, std::string* removed, int* ranges,
                          Fault* fault) {
    BlockwiseDic d;
    if (!open_blockwise(path, &d, fault)) return false;
    DicWord taken;
    if (!remove_word(&d.layout, &d.reader, reading, n, &taken, fault)) return false;
    if (!write_blockwise(d, ranges, fault)) return false;
    *removed = "- " + word_listing_line(taken) + "\n";
    return true;
}

namespace {

// The lookup reaches a block's words only through an index record that
// names it.  An edit may keep a layout that was already so (the text form
// holds every file), but may not make it so: a block that held records and
// was named before must stay named, and an index record may not come to name
// a block past the end of the file.  Empty when the edit keeps every word
// reachable that was.
std::string words_made_unreachable(const DicLayout& before, const DicLayout& after) {
    const auto named = [](const DicLayout& l, size_t n) {
        for (const LayoutIndexRecord& r : l.index) {
            if (r.block_no == n) return true;
        }
        return false;
    };
    for (size_t n = 0; n < after.blocks.size() && n < before.blocks.size(); ++n) {
        if (!after.blocks[n].records.empty() && named(before, n) && !named(after, n)) {
            return "line " + std::to_string(after.blocks[n].line) + ": block " + std::to_string(n) +
                   " holds words, but no index record names it any more (its words could not be looked up)";
        }
    }
    for (const LayoutIndexRecord& r : after.index) {
        if (r.block_no >= after.blocks.size() && !named(before, r.block_no)) {
            return "line " + std::to_string(r.line) + ": the index names block " + std::to_string(r.block_no) +
                   ", past the last block of the file (" + std::to_string(after.blocks.size()) + " blocks)";
        }
    }
    return "";
}

}  // namespace

bool apply_edited_listing(const InPlace& dic, const std::string& edited, std::string* summary, int* ranges, Fault* fault) {
    DicLayout layout;
    Fault lerr;
    if (!listing_has_layout(edited)) return fail(fault, FaultKind::REFUSED, "the edited text lost its layout lines");
    if (!parse_exact_listing(edited, &layout, &lerr)) {
        return fail(fault, FaultKind::REFUSED, "line " + std::to_string(lerr.line) + ": " + lerr.reason, lerr.line);
    }
    std::vector<uint8_t> now;
    Fault le;
    if (!encode_layout(layout, &now, &le)) {
        return fail(fault, FaultKind::REFUSED, "line " + std::to_string(le.line) + ": " + le.reason, le.line);
    }
    if (now.size() != dic.bytes.size()) {
        return fail(fault, FaultKind::REFUSED, "the file would change size (edit keeps blocks and bytes; build makes a new file)");
    }
    // A block whose bytes change obeys the writer's rule even when its size
    // stays: at most 1022 used bytes.
    for (size_t n = 0; n < layout.blocks.size(); ++n) {
        const size_t at = DIC_HEADER_SIZE + n * DIC_BLOCK_SIZE;
        if (memcmp(now.data() + at, dic.bytes.data() + at, DIC_BLOCK_SIZE) == 0 || layout.blocks[n].damaged) continue;
        const int used = layout_block_used(layout.blocks[n]);
        if (used > MAX_USED_WRITTEN) {
            return fail(fault, FaultKind::REFUSED,
                        "line " + std::to_string(layout.blocks[n].line) + ": block " + std::to_string(n) + ": " +
                            std::to_string(used) + " used bytes, more than the 1022 a changed block may hold",
                        layout.blocks[n].line);
        }
    }
    const std::string unreachable = words_made_unreachable(dic.layout, layout);
    if (!unreachable.empty()) return fail(fault, FaultKind::REFUSED, unreachable);
    const Readings changed = readings_of_changed_blocks(dic.layout, layout, dic.bytes, now);
    *summary = change_summary(dic.layout, layout, &changed, nullptr);
    return write_in_place(dic, now, ranges, fault);
}
