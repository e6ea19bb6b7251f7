/*
 * Writes a dictionary file as an exact text listing and reads such a listing back into a
 * DicLayout. Printing starts either from a decoded DicLayout or from the file's bytes, where
 * blocks are shared out to threads and the pieces are joined in order. Both ways add % lines for
 * what word lines cannot say: header, index, unusual records, block tails and bytes that do not
 * decode. Parsing goes through the lines once; a ParseState carries the open block, record and
 * data run from line to line, and the blocks move into the layout at the end.
 */
#include "listing/exact.h"

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "dic/dic.h"
#include "platform/file.h"
#include "text/utf8.h"
#include "shares/shares.h"

namespace {

constexpr size_t BYTES_PER_LINE = 16;
constexpr size_t MIN_RUN = 8;  // a run of 00 or FF this long is said in a word

// Two upper-case digits, also for small values: 5 gives 05.
std::string hex2(uint8_t b) {
    char buf[4];
    snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

// Length of the run of equal bytes that starts at p. n must be at least 1, since p[0] is read and
// counted without a test.
size_t run_length(const uint8_t* p, size_t n) {
    size_t r = 1;
    // The product repeats p[0] in all eight bytes, so the comparison does not depend on byte
    // order.
    const uint64_t same = p[0] * uint64_t{0x0101010101010101};
    // memcpy loads from any alignment, and r + 8 <= n keeps the load inside the data. The loop
    // after it finishes the last bytes one by one.
    for (uint64_t x; r + 8 <= n && (memcpy(&x, p + r, 8), x == same);) r += 8;  // eight at a time
    while (r < n && p[r] == p[0]) ++r;
    return r;
}

// Data lines "%key OFF items" for n bytes that go to offset `at` on.  With
// skip_zeros, runs of zeros are left out (they are the default).
void data_lines(std::string* out, const char* key, int at, const uint8_t* p, size_t n, bool skip_zeros) {
    size_t i = 0;
    while (i < n) {
        const size_t run = run_length(p + i, n - i);
        // Only 00 and FF are shortened here; a long run of another value is written out byte by
        // byte. Twenty bytes FF at offset 100 become "100 FF*20".
        if (run >= MIN_RUN && (p[i] == 0x00 || p[i] == 0xFF)) {
            // Zeros left out make a gap, which does no harm because each line states its own
            // offset.
            if (!(skip_zeros && p[i] == 0x00)) {
                *out += std::string("%") + key + " " + std::to_string(at + static_cast<int>(i)) + " " + hex2(p[i]) + "*" +
                        std::to_string(run) + "\n";
            }
            i += run;
            continue;
        }
        std::string line = std::string("%") + key + " " + std::to_string(at + static_cast<int>(i));
        size_t k = 0;
        while (i < n && k < BYTES_PER_LINE) {
            const size_t r = run_length(p + i, n - i);
            // Ends the line before a long run, which the outer loop then writes as a line of its
            // own.
            if (r >= MIN_RUN && (p[i] == 0x00 || p[i] == 0xFF)) break;
            // Covers a tail too short to count as a run: 41 00 00 at the end prints 41 alone,
            // while in 41 00 42 the zero stays.
            if (skip_zeros && p[i] == 0 && r == n - i) {  // trailing zeros: the default
                i = n;
                break;
            }
            line += " " + hex2(p[i]);
            ++i;
            ++k;
        }
        // k is 0 when nothing but a short zero tail was left; no line is written then.
        if (k > 0) *out += line + "\n";
    }
}

// Items for the end of a %record line, each with a blank before it. Unlike data_lines it shortens
// a long run of any value: nine bytes 41 give " 41*9".
std::string items_inline(const std::vector<uint8_t>& bytes) {
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t run = run_length(bytes.data() + i, bytes.size() - i);
        if (run >= MIN_RUN) {
            out += " " + hex2(bytes[i]) + "*" + std::to_string(run);
            i += run;
        } else {
            out += " " + hex2(bytes[i]);
            ++i;
        }
    }
    return out;
}

// listing_reading takes codes that end in a zero, hence the copy with one added. The empty reading
// needs a visible mark, as it would otherwise leave no field on the line.
std::string reading_text(const std::vector<uint8_t>& reading) {
    if (reading.empty()) return "\\[]";
    std::vector<uint8_t> z(reading);
    z.push_back(0);
    return listing_reading(z.data());
}

}  // namespace

// Splits a record's word bytes, giving each word the same reading. The result is true only if the
// walk reached its proper end; on false, words holds what came before the place where it stopped.
bool split_listing_words(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& reading,
                         std::vector<DicWord>* words) {
    words->clear();
    WordCursor c;
    word_cursor_over(&c, bytes.data(), static_cast<int>(bytes.size()));
    WordView w;
    WordStep step;
    while ((step = word_next(&c, &w)) == WordStep::WORD) {
        DicWord lw;
        lw.reading = reading;
        lw.units.assign(reinterpret_cast<const char*>(w.text), static_cast<size_t>(w.text_len));
        lw.attribute = w.attribute;
        lw.codes.assign(w.codes, w.codes + w.code_count);
        words->push_back(std::move(lw));
    }
    return step == WordStep::END;
}

// The reverse of split_listing_words: units, attribute, codes for each word, with nothing between
// words. The reading is not among these bytes.
std::vector<uint8_t> join_listing_words(const std::vector<DicWord>& words) {
    std::vector<uint8_t> out;
    for (const DicWord& w : words) {
        out.insert(out.end(), w.units.begin(), w.units.end());
        out.push_back(w.attribute);
        out.insert(out.end(), w.codes.begin(), w.codes.end());
    }
    return out;
}

namespace {

constexpr const char* LISTING_HEAD =
    "# qiradic exact listing: qiradic build makes the same file from it, byte for byte.\n"
    "# Word lines: READING WORD ATTRIBUTE [CODE ...].  Lines beginning with % say the\n"
    "# layout (qiradic(1)); header bytes that no %header line gives are 00.\n";

// The same text as the overload above, without an allocation for readings of up to 255 codes; the
// strict comparison leaves room for the closing zero.
std::string reading_text(const uint8_t* reading, size_t len) {
    if (len == 0) return "\\[]";
    KanaCode z[256];  // an index reading ends inside the header: at most 6141 codes
    if (len < sizeof z) {
        memcpy(z, reading, len);
        z[len] = 0;
        return listing_reading(z);
    }
    return reading_text(std::vector<uint8_t>(reading, reading + len));
}

// The head of the listing: its comment, the header's bytes and the index.
void print_head(std::string* out, const uint8_t* h, const std::vector<LayoutIndexSpan>& index) {
    *out += LISTING_HEAD;
    // An index record takes 3 bytes besides its reading. Two records with readings of 2 and 4
    // codes end 12 bytes after DIC_INDEX_AT.
    int index_end = DIC_INDEX_AT;
    for (const LayoutIndexSpan& ir : index) index_end += 3 + static_cast<int>(ir.len);
    // The header is printed in up to three stretches, leaving out the two bytes at
    // DIC_INDEX_COUNT_AT and the index itself, which the %index lines stand for.
    data_lines(out, "header", 0, h, DIC_INDEX_COUNT_AT, true);
    data_lines(out, "header", DIC_INDEX_COUNT_AT + 2, h + DIC_INDEX_COUNT_AT + 2, DIC_INDEX_AT - DIC_INDEX_COUNT_AT - 2, true);
    for (const LayoutIndexSpan& ir : index) {
        *out += "%index " + std::to_string(ir.block_no) + " " + reading_text(ir.reading, ir.len) + "\n";
    }
    // What lies between the last index record and the end of the header; an index that fills the
    // header leaves nothing to print.
    if (index_end < DIC_HEADER_SIZE) data_lines(out, "header", index_end, h + index_end, DIC_HEADER_SIZE - index_end, true);
}

// The line that starts a record where word lines cannot say it.
void record_line(std::string* out, const std::string& reading, int prefix, bool outside, const std::string* bytes, bool repeat) {
    *out += "%record " + reading;
    // A negative prefix means that the usual one applies and is not mentioned.
    if (prefix >= 0) *out += " prefix " + std::to_string(prefix);
    if (outside) *out += " outside";
    if (bytes != nullptr) *out += " bytes" + *bytes;
    if (repeat) *out += "  # repeats a reading above";
    *out += "\n";
}

// data_lines writes nothing for no bytes, so a bare %raw line keeps the offset and the fact that
// the block is damaged.
void damage_lines(std::string* out, int raw_at, const uint8_t* raw, size_t n) {
    if (n == 0) *out += "%raw " + std::to_string(raw_at) + "\n";
    data_lines(out, "raw", raw_at, raw, n, false);
}

// Starts a comment, which layout_line cuts off when the listing is read again.
constexpr const char* SPARE = "  # spare: no index record names it";

}  // namespace

// Prints from a decoded layout. damaged may be null; otherwise one line for each damaged block is
// added to what it holds.
std::string print_exact_listing(const DicLayout& layout, std::vector<std::string>* damaged) {
    std::string out;
    std::vector<LayoutIndexSpan> index;
    for (const LayoutIndexRecord& ir : layout.index) index.push_back(LayoutIndexSpan{ir.block_no, ir.reading.data(), ir.reading.size()});
    print_head(&out, layout.header.data(), index);

    // Block numbers that at least one index record names; a block not in here is marked spare.
    std::set<int> named;
    for (const LayoutIndexRecord& ir : layout.index) named.insert(ir.block_no);
    for (size_t n = 0; n < layout.blocks.size(); ++n) {
        const LayoutBlock& b = layout.blocks[n];
        out += "%block " + std::to_string(n);
        const bool spare = named.count(static_cast<int>(n)) == 0;
        if (spare) out += SPARE;
        if (b.damaged) {
            // A spare block already has a comment on this line, so the damage continues it after a
            // semicolon instead of opening another.
            out += (spare ? "; " : "  # ") + std::string("does not decode: ") + b.damage;
            if (damaged != nullptr) damaged->push_back("block " + std::to_string(n) + ", " + b.damage);
        }
        out += "\n";
        static const std::vector<uint8_t> none;
        // Each block starts from the empty reading, so its first record is never measured against
        // the block before.
        const std::vector<uint8_t>* prev = &none;
        std::unordered_set<std::string> seen;
        for (const LayoutRecord& r : b.records) {
            const int longest = longest_prefix(*prev, r.reading);
            // The words split as the walk of the format splits them.
            WordCursor c;
            // This walk prints nothing; it shows whether the bytes split into words and how many
            // there are.
            word_cursor_over(&c, r.words.data(), static_cast<int>(r.words.size()));
            WordView w;
            WordStep step;
            while ((step = word_next(&c, &w)) == WordStep::WORD) {
            }
            const bool splits = step == WordStep::END;
            const std::string key(r.reading.begin(), r.reading.end());
            const bool repeat = !seen.insert(key).second;
            // Word lines alone are enough for a record with the longest prefix, inside its index
            // range, with words that split and a reading new to the block. Without a line of its
            // own, a record that repeats the reading just before would be joined to it on reading,
            // and one without words would vanish.
            if (r.prefix_len != longest || r.outside || !splits || c.count == 0 || repeat) {
                const std::string bytes = splits ? "" : items_inline(r.words);
                // The prefix is named only where it differs from the longest, and the bytes only
                // where the words do not split.
                record_line(&out, reading_text(r.reading), r.prefix_len != longest ? r.prefix_len : -1, r.outside,
                            splits ? nullptr : &bytes, repeat);
            }
            if (splits) {
                KanaCode reading[MAX_READING_CODES + 1] = {};
                // The array starts as zeros and the copy stops one short of its end, so the
                // reading stays zero-terminated even if it is too long.
                memcpy(reading, r.reading.data(), std::min(r.reading.size(), sizeof reading - 1));
                append_listing_words(&out, reading, r.words.data(), static_cast<int>(r.words.size()));
            }
            prev = &r.reading;
        }
        if (b.damaged) {
            damage_lines(&out, b.raw_at, b.raw.data(), b.raw.size());
        } else {
            data_lines(&out, "end", b.end_at, b.end.data(), b.end.size(), false);
        }
    }
    // Offsets of the rest count from its own beginning, not from that of the file.
    if (!layout.rest.empty()) data_lines(&out, "rest", 0, layout.rest.data(), layout.rest.size(), false);
    return out;
}

namespace {

// The index records that name each block, as lists: first[block], then
// next[record] (-1 ends a list).
struct BlockNames {
    std::vector<int> first, next;
};

// The text of blocks [from, to) of the file, and their damage in block order.
void print_blocks(const uint8_t* h, size_t from, size_t to, const std::vector<LayoutIndexSpan>& index, const BlockNames& names,
                  std::string* out, std::vector<std::string>* damaged) {
    // The readings one index record covers: from its own, included, up to that of the next record,
    // excluded. The last index record has no upper bound.
    struct Range {
        BoundOrder lo, hi;
        bool has_hi;
    };
    std::vector<Range> ranges;
    ReadingRepeats repeats;
    const std::unique_ptr<ListingLines> lines(new ListingLines);  // not zeroed: begin sets what is read
    listing_lines_begin(lines.get(), out);
    for (size_t n = from; n < to; ++n) {
        const uint8_t* b = h + DIC_HEADER_SIZE + n * DIC_BLOCK_SIZE;
        // Word lines wait in lines until they are flushed. Whatever is appended to out directly
        // needs a flush first, or it would land ahead of words that belong before it.
        listing_lines_flush(lines.get());
        *out += "%block " + std::to_string(n);
        const bool spare = names.first[n] < 0;
        if (spare) *out += SPARE;
        const size_t comment_at = out->size();  // where a damage is told, once the walk finds it
        *out += "\n";
        ranges.clear();
        // Several index records can name one block; a record counts as inside if at least one of
        // their ranges holds it.
        for (int i = names.first[n]; i >= 0; i = names.next[i]) {
            Range r;
            r.lo.start(index[i].reading);
            r.has_hi = static_cast<size_t>(i) + 1 < index.size();
            if (r.has_hi) r.hi.start(index[i + 1].reading);
            ranges.push_back(r);
        }
        repeats.start();
        BlockCursor c;
        block_cursor_init(&c, b);
        RecordView rec;
        KanaCode prev[MAX_READING_CODES + 1] = {};
        int prev_len = 0;
        BlockStep step;
        while ((step = block_next_record(&c, &rec)) == BlockStep::RECORD) {
            const int p = rec.header.prefix_len;
            // A prefix is short if one more code could have been shared with a code still left for
            // the suffix. After reading 1 2 3, the reading 1 2 4 stored with prefix 1 is short,
            // since code 2 matches as well; with prefix 2 it is not.
            const int len = c.reading_len;
            // P as the writer takes it: the longest the reading before allows.
            const bool short_prefix = p < prev_len && p < len - 1 && rec.reading[p] == prev[p];
            // Outside every index range that names the block (a spare block has none to keep).
            bool inside = ranges.empty();
            // Each bound is asked about each record, in order, as next gets the prefix length
            // relative to the record before. So there is no early exit, and both answers are taken
            // before inside is looked at.
            for (Range& r : ranges) {
                const bool above_lo = r.lo.next(rec.reading, p) >= 0;
                const bool below_hi = !r.has_hi || r.hi.next(rec.reading, p) < 0;
                inside = inside || (above_lo && below_hi);
            }
            // Asked for each record, not only when the answer would matter, because it compares
            // with the readings seen so far in the block.
            const bool repeat = repeats.next(b, rec);
            // The word bytes run from behind the suffix to the end of the record.
            const int words_at = record_words_begin(rec.pos, rec.header.suffix_len);
            const int words_len = rec.pos + rec.header.record_len - words_at;
            size_t mark = std::string::npos;  // where the record's own line starts, when it has one
            if (short_prefix || !inside || repeat || words_len == 0) {
                listing_lines_flush(lines.get());
                // Taken after the flush, so that cutting back to mark removes this record's line
                // and nothing before it.
                mark = out->size();
                record_line(out, listing_reading(rec.reading), short_prefix ? p : -1, !inside, nullptr, repeat);
            }
            // The words are tried first. If they do not split, the record's line, if there was
            // one, is taken back and written again with the bytes on it.
            if (words_len > 0 && listing_lines_record(lines.get(), b, rec) != DicDamage::NONE) {
                listing_lines_flush(lines.get());  // the record's words left nothing
                if (mark != std::string::npos) out->resize(mark);
                const std::string bytes = items_inline(std::vector<uint8_t>(b + words_at, b + words_at + words_len));
                record_line(out, listing_reading(rec.reading), short_prefix ? p : -1, !inside, &bytes, repeat);
            }
            // Kept for the prefix test on the next record.
            memcpy(prev, rec.reading, sizeof prev);
            prev_len = len;
        }
        listing_lines_flush(lines.get());
        // Where the walk stopped: the first byte after the last good record. The %end or %raw line
        // starts here.
        const int pos = c.pos;
        if (step == BlockStep::END) {
            data_lines(out, "end", pos, b + pos, static_cast<size_t>(DIC_BLOCK_SIZE - pos), false);
            continue;
        }
        const std::string damage = "byte " + std::to_string(pos) + ": " + dic_damage_text(c.damage);
        // comment_at still holds, since everything after it was only appended or cut back behind
        // it. The insertion must stay after the walk, as it shifts the positions of the text that
        // follows.
        out->insert(comment_at, (spare ? "; " : "  # ") + std::string("does not decode: ") + damage);
        damaged->push_back("block " + std::to_string(n) + ", " + damage);
        // With the stop at or past the block's end no bytes are left, and damage_lines writes the
        // bare %raw line.
        damage_lines(out, pos, b + pos, pos < DIC_BLOCK_SIZE ? static_cast<size_t>(DIC_BLOCK_SIZE - pos) : 0);
    }
}

}  // namespace

// Joined in order, the pieces are the whole listing. False, with the reason in why, when the index
// cannot be decoded; blocks that do not decode are printed as raw bytes and reported in damaged,
// which may be null.
bool print_exact_listing_pieces(const std::vector<uint8_t>& file, std::vector<std::string>* pieces,
                                std::vector<std::string>* damaged, Fault* why) {
    std::vector<LayoutIndexSpan> index;
    if (!decode_layout_index(file, &index, why)) return false;
    const uint8_t* h = file.data();
    // Complete blocks only; a shorter piece at the end of the file is printed as %rest. The
    // subtraction needs a file no shorter than the header.
    const size_t whole = (file.size() - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE;
    BlockNames names;
    names.first.assign(whole, -1);
    names.next.assign(index.size(), -1);
    // Going backwards and adding at the front leaves each list in index order. If records 0 and 2
    // name block 5, first[5] is 0, next[0] is 2 and next[2] is -1.
    for (size_t i = index.size(); i-- > 0;) {
        const size_t b = index[i].block_no;
        // A record that names a block beyond the file joins no list, but print_head still writes
        // its %index line.
        if (b >= whole) continue;
        names.next[i] = names.first[b];
        names.first[b] = static_cast<int>(i);
    }
    // A block's text depends on its own bytes and the index alone, so a
    // large file is printed a share of its blocks each on a few threads.
    const int shares = share_count(static_cast<long>(whole), DIC_BLOCKS_PER_SHARE);
    if (shares > 1) listing_tables_fill();  // the threads only read the tables
    // One piece more than there are shares: the last is for %rest and stays empty if the file ends
    // with a block.
    pieces->assign(static_cast<size_t>(shares) + 1, std::string());
    // A list for each share, so that no two threads append to the same vector; they are put
    // together in share order after the run.
    std::vector<std::vector<std::string>> damage(static_cast<size_t>(shares));
    run_shares(shares, static_cast<long>(whole), [&](int s, long from, long to) {
        std::string* o = &(*pieces)[static_cast<size_t>(s)];
        // About three bytes of text to one of the file: one allocation.
        o->reserve(3 * static_cast<size_t>(to - from) * DIC_BLOCK_SIZE + (s == 0 ? 4 * DIC_HEADER_SIZE : 0));
        // The head goes in front of the first share's blocks, so it needs no piece of its own.
        if (s == 0) print_head(o, h, index);
        print_blocks(h, static_cast<size_t>(from), static_cast<size_t>(to), index, names, o, &damage[static_cast<size_t>(s)]);
    });
    if (damaged != nullptr) {
        for (const std::vector<std::string>& d : damage) damaged->insert(damaged->end(), d.begin(), d.end());
    }
    const size_t rest_at = DIC_HEADER_SIZE + whole * DIC_BLOCK_SIZE;
    if (file.size() > rest_at) data_lines(&pieces->back(), "rest", 0, h + rest_at, file.size() - rest_at, false);
    return true;
}

// The same listing as one string. out is left alone when the index cannot be decoded.
bool print_exact_listing(const std::vector<uint8_t>& file, std::string* out, std::vector<std::string>* damaged, Fault* why) {
    std::vector<std::string> pieces;
    if (!print_exact_listing_pieces(file, &pieces, damaged, why)) return false;
    join_pieces(&pieces, out);
    return true;
}

namespace {

// The letter after % matters: a first field such as %5 is not taken for layout and goes to the
// word line parser.
bool is_layout_field(const std::string& f) {
    return f.size() >= 2 && f[0] == '%' && ((f[1] >= 'a' && f[1] <= 'z') || (f[1] >= 'A' && f[1] <= 'Z'));
}

bool refuse(Fault* err, int line, const std::string& reason) { return fail(err, FaultKind::REFUSED, reason, line); }

// Plain digits only, no sign. Nine digits at most keep n below 1,000,000,000, which fits a 32-bit
// long. *v is set only on success.
bool parse_number(const std::string& f, long lo, long hi, long* v) {
    if (f.empty() || f.size() > 9) return false;
    long n = 0;
    for (char c : f) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi) return false;
    *v = n;
    return true;
}

// Bytes "HH" or runs "HH*N" from fields[from] on.
bool parse_items(const std::vector<std::string>& f, size_t from, int line, std::vector<uint8_t>* out, Fault* err) {
    out->clear();
    for (size_t i = from; i < f.size(); ++i) {
        const std::string& s = f[i];
        // The size is tested first, so a field of one character gives -1 and is refused below.
        const int a = s.size() >= 2 ? listing_hex_digit(s[0]) : -1;
        const int b = s.size() >= 2 ? listing_hex_digit(s[1]) : -1;
        long count = 1;
        // 41 is one byte and 41*3 three. 41* is refused because parse_number takes no empty text,
        // and so is a count of 0 or above 65536.
        if (a < 0 || b < 0 || (s.size() > 2 && (s[2] != '*' || !parse_number(s.substr(3), 1, 1 << 16, &count)))) {
            return refuse(err, line, "\"" + s + "\" is not a byte (HH) or a run of bytes (HH*N)");
        }
        out->insert(out->end(), static_cast<size_t>(count), static_cast<uint8_t>(a * 16 + b));
    }
    return true;
}

// An index reading: any number of codes, \[HH] for a code without a
// character, \[] alone for the empty reading.
bool parse_index_reading(const std::string& f, int line, std::vector<uint8_t>* codes, Fault* err) {
    codes->clear();
    if (f == "\\[]") return true;
    size_t i = 0;
    while (i < f.size()) {
        // One code at a time goes to parse_listing_reading: five characters for \[HH], otherwise
        // one UTF-8 character. The minimum of 1 makes the loop advance on a byte that starts no
        // character.
        size_t n = f.compare(i, 2, "\\[") == 0 ? 5 : std::max<size_t>(1, utf8_sequence_length(static_cast<uint8_t>(f[i])));
        // The half-width voiced and semi-voiced sound marks are separate characters in UTF-8; they
        // stay with the kana before them so that both are parsed together.
        if (f.compare(i + n, 3, "\xEF\xBE\x9E") == 0 || f.compare(i + n, 3, "\xEF\xBE\x9F") == 0) n += 3;
        std::vector<uint8_t> one;
        if (!parse_listing_reading(f.substr(i, n), &one, err)) return refuse(err, line, err->reason);
        codes->insert(codes->end(), one.begin(), one.end());
        i += n;
    }
    return true;
}

// Passes the whole field on in one call, and adds the line number that parse_listing_reading is
// not given.
bool parse_record_reading(const std::string& f, int line, std::vector<uint8_t>* codes, Fault* err) {
    if (!parse_listing_reading(f, codes, err)) return refuse(err, line, err->reason);
    return true;
}

// One data run being filled by consecutive lines of one kind.
struct DataRun {
    std::string key;  // empty: no run open
    int next = 0;  // offset the next continuation line must start at
};

// What one line leaves for the next. While record_open is set, the open record is the last one in
// block->records.
struct ParseState {
    DicLayout* layout;
    // Keyed by number, so blocks may come in any order in the text. Entries of a map do not move
    // when others are added, which keeps the block pointer valid.
    std::map<long, LayoutBlock> blocks;
    LayoutBlock* block = nullptr;  // the block being filled
    bool block_closed = false;     // after its %end or %raw
    bool record_open = false;
    // The open record got its bytes on the %record line, so close_record must not replace them
    // with joined words.
    bool record_raw = false;
    DataRun run;
    std::vector<DicWord> record_words;
};

// Words gather in record_words and reach the record only here, so this must run before st->block
// changes or another record is added. A second call does nothing more, and an open record without
// words gets empty bytes.
void close_record(ParseState* st) {
    if (st->record_open && !st->record_raw) st->block->records.back().words = join_listing_words(st->record_words);
    st->record_open = false;
    st->record_raw = false;
    st->record_words.clear();
}

// Guards lines that need a block still open; after %end or %raw only further lines of that same
// run are taken.
bool need_block(ParseState* st, int line, const char* what, Fault* err) {
    if (st->block == nullptr) return refuse(err, line, std::string(what) + " outside a %block (an exact listing places every record in one)");
    if (st->block_closed) return refuse(err, line, std::string(what) + " after the block's %end or %raw");
    return true;
}

// A data line: first of its kind opens the run, later ones continue it.
bool data_line(ParseState* st, const std::vector<std::string>& f, int line, const char* key, bool first, int* at,
               std::vector<uint8_t>* bytes, Fault* err) {
    long off;
    if (f.size() < 2 || !parse_number(f[1], 0, 1 << 24, &off)) return refuse(err, line, std::string("%") + key + " takes OFFSET BYTES...");
    // A continuation must start where the last line ended: after 16 bytes at offset 100 the next
    // line has to say 116.
    if (!first && (st->run.key != key || off != st->run.next)) {
        return refuse(err, line, std::string("%") + key + " continues at offset " + std::to_string(st->run.next) + ", not " + f[1]);
    }
    if (!parse_items(f, 2, line, bytes, err)) return false;
    *at = static_cast<int>(off);
    // Remembered also for a first line, so that the next line of the same key can be recognized as
    // its continuation.
    st->run.key = key;
    st->run.next = static_cast<int>(off + static_cast<long>(bytes->size()));
    return true;
}

// Takes the fields by value because it cuts them at the first one that begins with #.
bool layout_line(ParseState* st, std::vector<std::string> f, int line, Fault* err) {
    for (size_t i = 1; i < f.size(); ++i) {
        if (f[i][0] == '#') {
            f.resize(i);
            break;
        }
    }
    const std::string key = f[0].substr(1);
    DicLayout* L = st->layout;
    // Worked out before the next line can clear the key. Any layout line that carries no data ends
    // the run, so a later data line counts as the first of a new one.
    const bool continues = !st->run.key.empty() && key == st->run.key;
    if (key != "end" && key != "raw" && key != "rest" && key != "header") st->run.key.clear();
    if (key == "header") {
        int at;
        std::vector<uint8_t> bytes;
        if (!data_line(st, f, line, "header", true, &at, &bytes, err)) return false;
        if (at + bytes.size() > static_cast<size_t>(DIC_HEADER_SIZE)) return refuse(err, line, "header bytes run past the header (6144 bytes)");
        for (size_t i = 0; i < bytes.size(); ++i) {
            // header_line holds the number of the line that gave each byte, with 0 for none, as
            // lines count from 1. So %header lines can come in any order but must not overlap.
            if (L->header_line[at + i] != 0) {
                return refuse(err, line, "header byte " + std::to_string(at + i) + " is given twice (also at line " +
                                           std::to_string(L->header_line[at + i]) + ")");
            }
            L->header[at + i] = bytes[i];
            L->header_line[at + i] = line;
        }
        return true;
    }
    if (key == "index") {
        long block_no;
        if (f.size() != 3 || !parse_number(f[1], 0, 32767, &block_no)) return refuse(err, line, "%index takes BLOCK (0..32767) READING");
        LayoutIndexRecord ir;
        ir.block_no = static_cast<uint16_t>(block_no);
        ir.line = line;
        if (!parse_index_reading(f[2], line, &ir.reading, err)) return false;
        // The order of the %index lines is the order of the index records.
        L->index.push_back(std::move(ir));
        return true;
    }
    if (key == "block") {
        long n;
        if (f.size() != 2 || !parse_number(f[1], 0, 32767, &n)) return refuse(err, line, "%block takes a block number 0..32767");
        // Must come before st->block moves on, as the words belong to a record of the old block.
        if (st->block != nullptr) close_record(st);
        // Tested before the lookup below, which creates the entry.
        if (st->blocks.count(n) != 0) return refuse(err, line, "block " + f[1] + " is given twice (also at line " + std::to_string(st->blocks[n].line) + ")");
        st->block = &st->blocks[n];
        st->block->line = line;
        st->block_closed = false;
        return true;
    }
    if (key == "record") {
        if (!need_block(st, line, "%record", err)) return false;
        // Closes the record before even if it has the same reading, which is how repeated readings
        // stay separate records.
        close_record(st);
        if (f.size() < 2) return refuse(err, line, "%record takes READING [prefix P] [outside] [bytes BYTES...]");
        LayoutRecord r;
        r.line = line;
        if (!parse_record_reading(f[1], line, &r.reading, err)) return false;
        size_t i = 2;
        while (i < f.size()) {
            long p;
            // A prefix without a number from 0 to 31 after it matches no branch and is refused
            // with the line's usage.
            if (f[i] == "prefix" && i + 1 < f.size() && parse_number(f[i + 1], 0, 31, &p)) {
                r.prefix_len = static_cast<int>(p);
                i += 2;
            } else if (f[i] == "outside") {
                r.outside = true;
                ++i;
            } else if (f[i] == "bytes") {
                // bytes takes all fields that are left, so it has to come last on the line.
                if (!parse_items(f, i + 1, line, &r.words, err)) return false;
                st->record_raw = true;
                i = f.size();
            } else {
                return refuse(err, line, "\"" + f[i] + "\": %record takes READING [prefix P] [outside] [bytes BYTES...]");
            }
        }
        st->block->records.push_back(std::move(r));
        st->record_open = true;
        return true;
    }
    if (key == "end" || key == "raw") {
        const bool first = !continues;
        // A continuation skips this test, since the first line of the run has already closed the
        // block. An %end after a %raw is no continuation and is refused here.
        if (first && !need_block(st, line, f[0].c_str(), err)) return false;
        if (!first && st->block == nullptr) return refuse(err, line, f[0] + " outside a %block");
        close_record(st);
        int at;
        std::vector<uint8_t> bytes;
        if (!data_line(st, f, line, key == "end" ? "end" : "raw", first, &at, &bytes, err)) return false;
        LayoutBlock* b = st->block;
        if (first) {
            if (key == "end") {
                b->end_at = at;
            } else {
                // Set even when the line has no bytes, so a bare %raw still marks the block as
                // damaged.
                b->damaged = true;
                b->raw_at = at;
            }
            b->end_line = line;
            st->block_closed = true;
        }
        std::vector<uint8_t>& dst = key == "end" ? b->end : b->raw;
        dst.insert(dst.end(), bytes.begin(), bytes.end());
        // Measures the run as gathered so far, not just this line.
        if (dst.size() > static_cast<size_t>(DIC_BLOCK_SIZE)) return refuse(err, line, "more bytes than a block holds");
        return true;
    }
    if (key == "rest") {
        int at;
        std::vector<uint8_t> bytes;
        if (!data_line(st, f, line, "rest", !continues, &at, &bytes, err)) return false;
        // The rest is a single run from offset 0. It belongs to the layout and not to a block, so
        // no block has to be open.
        if (!continues) {
            if (L->rest_line != 0) return refuse(err, line, "%rest is given twice (also at line " + std::to_string(L->rest_line) + ")");
            if (at != 0) return refuse(err, line, "%rest begins at offset 0");
            L->rest_line = line;
        }
        L->rest.insert(L->rest.end(), bytes.begin(), bytes.end());
        return true;
    }
    return refuse(err, line, "unknown layout line " + f[0]);
}

bool word_line_in_block(ParseState* st, const std::string& text, int line, Fault* err) {
    if (!need_block(st, line, "a word line", err)) return false;
    std::vector<DicWord> one;
    // parse_listing sees just this one line, so its line number is replaced by the one in the
    // whole text.
    if (!parse_listing(text, &one, err)) {
        err->line = line;
        return false;
    }
    // Needs a word to be there; parse_exact_listing passes on neither blank lines nor comments.
    DicWord& w = one.front();
    w.line = line;
    st->run.key.clear();
    // A word line joins the open record if the reading is the same, whether a %record or an
    // earlier word line opened it. A different reading opens a new record by itself.
    const bool joins = st->record_open && st->block->records.back().reading == w.reading;
    if (joins && st->record_raw) return refuse(err, line, "a record given as bytes takes no word lines");
    if (!joins) {
        close_record(st);
        LayoutRecord r;
        r.reading = w.reading;
        r.line = line;
        st->block->records.push_back(std::move(r));
        st->record_open = true;
    }
    if (!st->record_words.empty() && w.units.empty()) {
        return refuse(err, line, "only the first word of a record can have no units (\\[])");
    }
    // Tested before the word is added, so a record never holds more than MAX_ENTRIES.
    if (st->record_words.size() == static_cast<size_t>(MAX_ENTRIES)) return refuse(err, line, "more than 100 words in one record");
    st->record_words.push_back(std::move(w));
    return true;
}

}  // namespace

bool listing_has_layout(const std::string& text) {
    // Each '%' followed by a letter, in place: a layout line where only
    // blanks stand before it on its line (line 1 starts past a byte-order
    // mark, as next_text_line reads it).
    const size_t body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const char* const p = text.data();
    const size_t n = text.size();
    for (size_t q = body; q < n; ++q) {
        const void* hit = memchr(p + q, '%', n - q);
        if (hit == nullptr) break;
        // Moves q to the % just found; the loop goes on one past it if this is no layout line.
        q = static_cast<size_t>(static_cast<const char*>(hit) - p);
        if (q + 1 >= n || !is_layout_field(std::string(p + q, 2))) continue;
        size_t b = q;
        while (b > body && (p[b - 1] == ' ' || p[b - 1] == '\t')) --b;
        // So a %block with only blanks before it counts, while a % after a word on the same line
        // does not.
        if (b == body || p[b - 1] == '\n') return true;
    }
    return false;
}

// Fills a fresh layout. On false err holds the reason and layout may be partly filled, so it is
// not to be used.
bool parse_exact_listing(const std::string& text, DicLayout* layout, Fault* err) {
    *layout = DicLayout();
    ParseState st;
    st.layout = layout;
    int line_no = 0;
    size_t pos = 0;
    std::string line;
    while (next_text_line(text, &pos, &line)) {
        ++line_no;
        const std::vector<std::string> f = listing_fields(line);
        if (f.empty() || f[0][0] == '#') continue;
        const bool ok = is_layout_field(f[0]) ? layout_line(&st, f, line_no, err) : word_line_in_block(&st, line, line_no, err);
        if (!ok) return false;
    }
    // No later line closes the last record, so its words are stored here.
    if (st.block != nullptr) close_record(&st);
    long expect = 0;
    for (auto& [n, b] : st.blocks) {
        // The map runs in order of number, so a gap shows at the first block above it: with 0, 1
        // and 3 given, block 2 is reported missing at the line of block 3.
        if (n != expect) return refuse(err, b.line, "block " + std::to_string(expect) + " is missing (blocks are numbered from 0 without gaps)");
        layout->blocks.push_back(std::move(b));
        ++expect;
    }
    return true;
}
