/*
 * Converts a dictionary file to a DicLayout and back. Decoding reads the header's index first,
 * then splits the bytes after the header into whole blocks and a short rest, and last marks the
 * records that fall outside the index ranges of their block. Encoding runs the other way and
 * checks each part as it writes it, so a layout that breaks a rule yields a reason and a line
 * number instead of bytes. The range helpers between the two apply the index to a reading. Both
 * directions share one convention: a negative prefix length means the longest prefix the previous
 * reading allows.
 */
#include "dic/layout.h"

#include <algorithm>
#include <cstring>

#include "dic/format.h"

namespace {

constexpr int MAX_BLOCK_NO = 32767;
constexpr int MAX_RECORD_LEN = 0x3FFF;

// Compares codes as unsigned bytes, and a reading that is a prefix of another sorts first: {41}
// comes before {41 42}.
bool lex_less(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Low byte first: 34 12 reads as 0x1234.
uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string at_byte(int pos, const char* what) { return "byte " + std::to_string(pos) + ": " + what; }


bool refuse(Fault* err, int line, const std::string& reason) { return fail(err, FaultKind::REFUSED, reason, line); }

bool damaged(Fault* why, const char* reason) { return fail(why, FaultKind::DAMAGED, reason); }

std::string block_at(int block_no, const std::string& what) { return "block " + std::to_string(block_no) + ": " + what; }

}  // namespace

// Splits one block into records and its end (or raw rest), through the
// record walk of the format.
void decode_layout_block(const uint8_t* b, LayoutBlock* block) {
    // Records are appended, so the caller passes a fresh block.
    BlockCursor c;
    block_cursor_init(&c, b);
    RecordView rec;
    BlockStep step;
    while ((step = block_next_record(&c, &rec)) == BlockStep::RECORD) {
        LayoutRecord r;
        r.reading.assign(rec.reading, rec.reading + rec.header.prefix_len + rec.header.suffix_len);
        r.prefix_len = rec.header.prefix_len;
        // The words are everything between the suffix and the record's end, kept as raw bytes so
        // that encoding can copy them back unchanged.
        r.words.assign(b + record_words_begin(rec.pos, rec.header.suffix_len), b + rec.pos + rec.header.record_len);
        block->records.push_back(std::move(r));
    }
    const int pos = c.pos;
    if (step == BlockStep::END) {
        block->end_at = pos;
        block->end.assign(b + pos, b + DIC_BLOCK_SIZE);
        return;
    }
    block->damage = at_byte(pos, dic_damage_text(c.damage));
    block->damaged = true;
    block->raw_at = pos;
    // The walk can stop exactly at the block's end, when the records fill it and leave no end
    // byte. Raw then stays empty and raw_at is the block size, which still adds up to a full block
    // when encoded.
    if (pos < DIC_BLOCK_SIZE) block->raw.assign(b + pos, b + DIC_BLOCK_SIZE);
}

int longest_prefix(const std::vector<uint8_t>& prev, const std::vector<uint8_t>& reading) {
    size_t n = 0;
    while (n < prev.size() && n < reading.size() && prev[n] == reading[n]) ++n;
    // A reading equal to the previous one, or a leading part of it, gives back one code: {1 2}
    // after {1 2 3} matches 2 codes but gets prefix 1. The empty check keeps size() - 1 from
    // wrapping.
    if (!reading.empty() && n >= reading.size()) n = reading.size() - 1;  // the suffix is never empty
    return static_cast<int>(n);
}

namespace {

// The index records that name a block.
std::vector<size_t> naming(const DicLayout& layout, int block_no) {
    // Several index records may name the same block, and a spare block has none, so the result can
    // hold any number of positions.
    std::vector<size_t> out;
    for (size_t i = 0; i < layout.index.size(); ++i) {
        if (layout.index[i].block_no == block_no) out.push_back(i);
    }
    return out;
}

// Index record i covers readings from its own up to, but not including, that of record i + 1; the
// last one has no upper bound. With index readings {10} and {20}, {15} belongs to the first and
// {20} to the second. A reading that sorts before the first index reading is in no range, although
// layout_chosen_index still picks record 0 for it.
bool in_ranges(const DicLayout& layout, const std::vector<size_t>& names, const std::vector<uint8_t>& reading) {
    for (size_t i : names) {
        if (lex_less(reading, layout.index[i].reading)) continue;
        if (i + 1 < layout.index.size() && !lex_less(reading, layout.index[i + 1].reading)) continue;
        return true;
    }
    // Reached with names present only when none of their ranges matched, so this is true just for
    // a block that has no range to keep.
    return names.empty();
}

}  // namespace

bool reading_in_block_range(const DicLayout& layout, int block_no, const std::vector<uint8_t>& reading) {
    return in_ranges(layout, naming(layout, block_no), reading);
}

// Stops at the first index reading that sorts after the one sought and steps back one. With {10}
// and {20}, {15} gives 0, {05} also gives 0, and {30} runs off the end and gives 1. An empty index
// gives -1, which callers must not use as a subscript.
int layout_chosen_index(const DicLayout& layout, const std::vector<uint8_t>& reading) {
    int i = 0;
    const int n = static_cast<int>(layout.index.size());
    while (i < n) {
        const std::vector<uint8_t>& r = layout.index[i].reading;
        if (reading == r) return i;
        if (lex_less(reading, r)) return std::max(i - 1, 0);
        ++i;
    }
    return n - 1;
}

int layout_block_used(const LayoutBlock& block) {
    int used = 0;
    const std::vector<uint8_t>* prev = nullptr;
    static const std::vector<uint8_t> none;
    for (const LayoutRecord& r : block.records) {
        // Has to resolve the prefix just as encode_layout_block does, or the two lengths would
        // differ. The first record has no predecessor, so its longest prefix is 0.
        const int p = r.prefix_len >= 0 ? r.prefix_len : longest_prefix(prev ? *prev : none, r.reading);
        used += RECORD_HEADER_SIZE + static_cast<int>(r.reading.size()) - p + static_cast<int>(r.words.size());
        prev = &r.reading;
    }
    return used;
}

// Walks the records one after another, since their length varies: two bytes of block number, the
// reading, a NUL. The bytes 05 00 41 00 give block 5 with reading {41} and move on by 4. The spans
// point into the file's bytes, so they hold only while that vector is alive and unchanged. On
// failure the index may keep the records read before the damage.
bool decode_layout_index(const std::vector<uint8_t>& file, std::vector<LayoutIndexSpan>* index, Fault* why) {
    index->clear();
    if (file.size() < static_cast<size_t>(DIC_HEADER_SIZE)) {
        return damaged(why, "shorter than its header");
    }
    const uint8_t* h = file.data();
    const int count = read_u16(h + DIC_INDEX_COUNT_AT);
    index->reserve(static_cast<size_t>(count));
    int pos = DIC_INDEX_AT;
    for (int i = 0; i < count; ++i) {
        // The smallest record, with an empty reading, takes 3 bytes. This check also leaves memchr
        // at least one byte to search.
        if (pos + 3 > DIC_HEADER_SIZE) {
            return damaged(why, "the header's index runs past the header");
        }
        const uint16_t block_no = read_u16(h + pos);
        if (block_no > MAX_BLOCK_NO) {
            return damaged(why, "the header's index names a block number of 32768 or more");
        }
        const auto* nul = static_cast<const uint8_t*>(memchr(h + pos + 2, 0, DIC_HEADER_SIZE - (pos + 2)));
        if (nul == nullptr) {
            return damaged(why, "the header's index runs past the header");
        }
        index->push_back(LayoutIndexSpan{block_no, h + pos + 2, static_cast<size_t>(nul - (h + pos + 2))});
        pos = static_cast<int>(nul - h) + 1;
    }
    return true;
}

bool decode_layout(const std::vector<uint8_t>& file, DicLayout* layout, Fault* why) {
    *layout = DicLayout();
    std::vector<LayoutIndexSpan> index;
    // Also proves that the file is at least a header long, which the copy and the subtraction
    // below rely on.
    if (!decode_layout_index(file, &index, why)) return false;
    const uint8_t* h = file.data();
    layout->header.assign(h, h + DIC_HEADER_SIZE);
    for (const LayoutIndexSpan& e : index) {
        LayoutIndexRecord ir;
        ir.block_no = e.block_no;
        ir.reading.assign(e.reading, e.reading + e.len);
        layout->index.push_back(std::move(ir));
    }
    // Rounds down, so a partial block goes to the rest: two blocks and 100 further bytes give
    // whole = 2 and a rest of 100.
    const size_t whole = (file.size() - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE;
    layout->blocks.resize(whole);
    for (size_t n = 0; n < whole; ++n) decode_layout_block(h + DIC_HEADER_SIZE + n * DIC_BLOCK_SIZE, &layout->blocks[n]);
    layout->rest.assign(h + DIC_HEADER_SIZE + whole * DIC_BLOCK_SIZE, h + file.size());
    // Marking misplaced records here lets encode_layout_block accept them again; without the mark,
    // a file that decodes could be refused on the way back.
    for (size_t n = 0; n < whole; ++n) {
        const std::vector<size_t> names = naming(*layout, static_cast<int>(n));
        for (LayoutRecord& r : layout->blocks[n].records) r.outside = !in_ranges(*layout, names, r.reading);
    }
    return true;
}

// The block number must be a valid position in layout.blocks, and out must have room for a whole
// block. The bytes are built in a local vector, so out and used_out stay untouched on refusal.
bool encode_layout_block(const DicLayout& layout, int block_no, uint8_t* out, int* used_out, Fault* err) {
    const LayoutBlock& block = layout.blocks[block_no];
    const std::vector<size_t> names = naming(layout, block_no);
    std::vector<uint8_t> bytes;
    int crossing_line = 0;  // the record that takes the block past 1022 used bytes
    static const std::vector<uint8_t> none;
    const std::vector<uint8_t>* prev = &none;
    for (const LayoutRecord& r : block.records) {
        if (r.reading.empty() || r.reading.size() > static_cast<size_t>(MAX_READING_CODES)) {
            return refuse(err, r.line, block_at(block_no, "a reading has 1 to 32 codes"));
        }
        const int longest = longest_prefix(*prev, r.reading);
        const int p = r.prefix_len >= 0 ? r.prefix_len : longest;
        // A shorter prefix than possible is kept as given, but a longer one would make a reader
        // rebuild the reading with codes from the previous one that differ. For the first record
        // only 0 passes.
        if (p > longest) {
            return refuse(err, r.line, block_at(block_no, "prefix " + std::to_string(p) + " is longer than this reading shares with the one before (" +
                                                            std::to_string(longest) + ")"));
        }
        if (!r.outside && !in_ranges(layout, names, r.reading)) {
            return refuse(err, r.line, block_at(block_no, "the reading lies outside the block's range in the index"));
        }
        const int s = static_cast<int>(r.reading.size()) - p;
        const size_t len = RECORD_HEADER_SIZE + s + r.words.size();
        // This limit lies well above the block size; a record between the two passes here and is
        // stopped by the size checks after the loop.
        if (len > static_cast<size_t>(MAX_RECORD_LEN)) return refuse(err, r.line, block_at(block_no, "a record longer than a block"));
        uint8_t h[RECORD_HEADER_SIZE];
        encode_record_header(h, RecordHeader{p, s, static_cast<int>(len)});
        bytes.insert(bytes.end(), h, h + RECORD_HEADER_SIZE);
        bytes.insert(bytes.end(), r.reading.begin() + p, r.reading.end());
        bytes.insert(bytes.end(), r.words.begin(), r.words.end());
        if (crossing_line == 0 && bytes.size() > static_cast<size_t>(MAX_USED_WRITTEN)) crossing_line = r.line;
        prev = &r.reading;
    }
    const int used = static_cast<int>(bytes.size());
    const std::string size = std::to_string(used);
    if (block.damaged) {
        // Raw bytes cannot move: the records before them must still end where decoding stopped.
        if (block.raw_at >= 0 && block.raw_at != used) {
            return refuse(err, block.end_line, block_at(block_no, "its raw bytes begin at byte " + std::to_string(block.raw_at) +
                                                                    " but its records end at byte " + size));
        }
        if (used + block.raw.size() != static_cast<size_t>(DIC_BLOCK_SIZE)) {
            return refuse(err, block.end_line, block_at(block_no, "its records and raw bytes make " + std::to_string(used + block.raw.size()) +
                                                                    " bytes, not 1024"));
        }
        bytes.insert(bytes.end(), block.raw.begin(), block.raw.end());
    } else if (block.end_at >= 0 && block.end_at == used) {
        // The records end where they did when decoded, so the stored tail is reused byte for byte.
        // Since one end byte is enough, 1023 used bytes pass here.
        if (block.end.empty() || block.end[0] != DIC_END_BYTE || used + block.end.size() != static_cast<size_t>(DIC_BLOCK_SIZE)) {
            return refuse(err, block.end_line, block_at(block_no, "its end bytes must begin with FF and fill the block to byte 1023"));
        }
        bytes.insert(bytes.end(), block.end.begin(), block.end.end());
    } else {
        // A stored tail that no longer lines up is dropped. If end_at was 900 and the records now
        // take 905 bytes, 119 end bytes follow them instead.
        if (used > MAX_USED_WRITTEN) {
            return refuse(err, crossing_line, block_at(block_no, size + " used bytes, more than the 1022 a changed block may hold"));
        }
        bytes.resize(DIC_BLOCK_SIZE, DIC_END_BYTE);
    }
    // Each branch above leaves exactly one block of bytes.
    memcpy(out, bytes.data(), DIC_BLOCK_SIZE);
    if (used_out != nullptr) *used_out = used;
    return true;
}

bool encode_layout(const DicLayout& layout, std::vector<uint8_t>* file, Fault* err) {
    std::vector<uint8_t> out(layout.header.begin(), layout.header.end());
    out.resize(DIC_HEADER_SIZE, 0);
    if (layout.index.size() > 0xFFFF) return refuse(err, layout.index.back().line, "more than 65535 index records");
    const auto claim = [&](int from, int to, int line) -> bool {
        for (int i = from; i < to; ++i) {
            if (layout.header_line[i] != 0) {
                return refuse(err, line != 0 ? line : layout.header_line[i],
                            "header byte " + std::to_string(i) + " (said at line " + std::to_string(layout.header_line[i]) +
                                ") is taken by the index count or the index");
            }
        }
        return true;
    };
    if (!claim(DIC_INDEX_COUNT_AT, DIC_INDEX_COUNT_AT + 2, 0)) return false;
    out[DIC_INDEX_COUNT_AT] = static_cast<uint8_t>(layout.index.size() & 0xFF);
    out[DIC_INDEX_COUNT_AT + 1] = static_cast<uint8_t>(layout.index.size() >> 8);
    int at = DIC_INDEX_AT;
    for (const LayoutIndexRecord& ir : layout.index) {
        const int len = 2 + static_cast<int>(ir.reading.size()) + 1;
        // Must come before claim, which reads header_line at each position without a bounds check.
        if (at + len > DIC_HEADER_SIZE) return refuse(err, ir.line, "the index does not fit in the header");
        if (ir.block_no > MAX_BLOCK_NO) return refuse(err, ir.line, "block numbers are 0 to 32767");
        // A NUL would end the reading early when read back: {41 00 42} would become {41}, and the
        // next record would start at 42.
        if (std::find(ir.reading.begin(), ir.reading.end(), 0) != ir.reading.end()) {
            return refuse(err, ir.line, "NUL in an index reading");
        }
        if (!claim(at, at + len, ir.line)) return false;
        out[at] = static_cast<uint8_t>(ir.block_no & 0xFF);
        out[at + 1] = static_cast<uint8_t>(ir.block_no >> 8);
        if (!ir.reading.empty()) memcpy(out.data() + at + 2, ir.reading.data(), ir.reading.size());
        out[at + len - 1] = 0;
        at += len;
    }
    if (layout.blocks.size() > static_cast<size_t>(MAX_BLOCK_NO) + 1) return refuse(err, 0, "more than 32768 blocks");
    out.resize(DIC_HEADER_SIZE + layout.blocks.size() * DIC_BLOCK_SIZE);
    for (size_t n = 0; n < layout.blocks.size(); ++n) {
        if (!encode_layout_block(layout, static_cast<int>(n), out.data() + DIC_HEADER_SIZE + n * DIC_BLOCK_SIZE, nullptr, err)) {
            return false;
        }
    }
    // A rest this long would be split off as one more block by decode_layout.
    if (layout.rest.size() >= static_cast<size_t>(DIC_BLOCK_SIZE)) {
        return refuse(err, layout.rest_line, "the bytes after the last block make a whole block");
    }
    out.insert(out.end(), layout.rest.begin(), layout.rest.end());
    *file = std::move(out);
    return true;
}
