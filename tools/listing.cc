/*
 * Turns listing text into a dictionary image and back, and reads, checks and edits dictionary
 * files. parse_listing makes a ListingWord of each line; build_dictionary groups those by reading,
 * packs the sorted records into blocks and lays out the header's index. In the other direction
 * for_each_record walks the blocks and hands decoded words to a visitor, and listing_line writes
 * them in the syntax parse_listing reads. Both directions convert text through convert_text, whose
 * iconv descriptors sit in one static table. The walks and the edit also work in shared contexts,
 * so calls must not overlap.
 */
#include "tools/listing.h"

#include <iconv.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "dic/dic.h"
#include "kana/kana.h"
#include "screen/screen.h"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Parses exactly n hex digits at s into *value.
bool parse_hex(const std::string& s, size_t at, size_t n, unsigned* value) {
    if (at + n > s.size()) return false;
    *value = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = hex_digit(s[at + i]);
        if (d < 0) return false;
        *value = *value * 16 + static_cast<unsigned>(d);
    }
    return true;
}

// A byte that cannot lead a sequence counts as one character, so the parsers always advance;
// utf8_to_sjis then rejects it and the line is reported.
size_t utf8_char_length(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

bool fail(ListingError* err, int line, const std::string& reason) {
    err->line = line;
    err->reason = reason;
    return false;
}

// The codes of a listing reading: each character must give exactly one code.
bool parse_reading(const std::string& field, int line, std::vector<uint8_t>* codes, ListingError* err) {
    codes->clear();
    size_t i = 0;
    while (i < field.size()) {
        if (field.compare(i, 2, "\\[") == 0) {
            unsigned v;
            // The escape is five characters, \[HH], so its closing bracket sits at i + 4. Code 00
            // is refused because a zero ends a reading when it is read back.
            if (!parse_hex(field, i + 2, 2, &v) || i + 4 >= field.size() || field[i + 4] != ']' || v == 0) {
                return fail(err, line, "bad reading code escape (\\[HH], HH 01..FF)");
            }
            codes->push_back(static_cast<uint8_t>(v));
            i += 5;
            continue;
        }
        size_t n = utf8_char_length(static_cast<unsigned char>(field[i]));
        std::string ch = field.substr(i, n);
        // A half-width voicing mark belongs to the character before it.
        if (field.compare(i + n, 3, "\xEF\xBE\x9E") == 0 || field.compare(i + n, 3, "\xEF\xBE\x9F") == 0) {
            ch = field.substr(i, n + 3);
            n += 3;
        }
        std::string sjis;
        KanaCode out[MAX_READING_CODES + 1];
        // The comma makes kana_from_input run only once the conversion has worked, as it reads
        // sjis. A half-width ka with its voicing mark is six bytes of UTF-8 and two of Shift-JIS,
        // and has to come out as one code.
        if (!utf8_to_sjis(ch, &sjis) || (kana_from_input(out, sjis.c_str()), strlen(reinterpret_cast<char*>(out)) != 1)) {
            return fail(err, line, "no reading code for \"" + ch + "\" (readings are hiragana, ヴ, ー or ASCII)");
        }
        codes->push_back(out[0]);
        i += n;
    }
    if (codes->empty()) return fail(err, line, "empty reading");
    if (codes->size() > MAX_READING_CODES) return fail(err, line, "reading longer than 32 codes");
    return true;
}

bool parse_word(const std::string& field, int line, std::string* units, ListingError* err) {
    units->clear();
    // The three names are stored as one unit, 81 01 to 81 03. No Shift-JIS character has a second
    // byte that low, so they cannot be confused with text.
    if (field == "@hira" || field == "@kata" || field == "@half") {
        units->push_back(static_cast<char>(0x81));
        units->push_back(static_cast<char>(field == "@hira" ? 0x01 : field == "@kata" ? 0x02 : 0x03));
        return true;
    }
    if (field == "\\[]") return true;
    size_t i = 0;
    while (i < field.size()) {
        if (field.compare(i, 2, "\\[") == 0) {
            unsigned v;
            // A unit's first byte must be 80 or more to stand apart from attributes and codes,
            // which stop at 7F. A zero second byte would end the word early where it is read as a
            // C string.
            if (!parse_hex(field, i + 2, 4, &v) || i + 6 >= field.size() || field[i + 6] != ']' || v < 0x8000 ||
                (v & 0xFF) == 0) {
                return fail(err, line, "bad word unit escape (\\[HHHH], first byte 80..FF, second not 00)");
            }
            units->push_back(static_cast<char>(v >> 8));
            units->push_back(static_cast<char>(v & 0xFF));
            i += 7;
            continue;
        }
        const size_t n = utf8_char_length(static_cast<unsigned char>(field[i]));
        const std::string ch = field.substr(i, n);
        std::string sjis;
        if (!utf8_to_sjis(ch, &sjis) || sjis.empty() || sjis.size() > 2) {
            return fail(err, line, "\"" + ch + "\" has no Shift-JIS form");
        }
        // Every unit is two bytes, so a one-byte character gets 80 in front: A becomes 80 41.
        if (sjis.size() == 1) units->push_back(static_cast<char>(0x80));
        *units += sjis;
        i += n;
    }
    if (units->empty()) return fail(err, line, "empty word");
    if (units->size() / 2 > MAX_WORD_UNITS) return fail(err, line, "word longer than 32 characters");
    return true;
}

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

bool parse_byte_field(const std::string& f, unsigned lo, unsigned hi, unsigned* v) {
    return f.size() == 2 && parse_hex(f, 0, 2, v) && *v >= lo && *v <= hi;
}

// The words of one reading in listing order. They point into the caller's vector, which must not
// change or go away while records exist.
struct Record {
    std::vector<uint8_t> reading;
    std::vector<const ListingWord*> words;
};

// Each word is its units, the attribute byte and the codes, with no separator. A byte of 80 or
// more after the codes starts the next word: A with attribute 10 and code 05 gives 80 41 10 05.
std::string encode_words_of(const Record& r) {
    std::string out;
    for (const ListingWord* w : r.words) {
        out += w->units;
        out.push_back(static_cast<char>(w->attribute));
        for (uint8_t c : w->codes) out.push_back(static_cast<char>(c));
    }
    return out;
}

size_t common_prefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

// Stores only the part of the reading that differs from the record before. If 2 of 4 codes are
// shared, p is 2 and s is 2, and with 5 bytes of words the length is the header plus 7. prev must
// be the reading just before in the same block, or empty at its start, since the prefix is rebuilt
// from that record.
void append_record(std::vector<uint8_t>* block, const std::vector<uint8_t>& prev, const Record& r,
                   const std::string& words) {
    const size_t p = common_prefix(prev, r.reading);
    const int s = static_cast<int>(r.reading.size() - p);
    const int len = RECORD_HEADER_SIZE + s + static_cast<int>(words.size());
    uint8_t h[3];
    encode_record_header(h, RecordHeader{static_cast<int>(p), s, len});
    block->insert(block->end(), h, h + 3);
    block->insert(block->end(), r.reading.begin() + static_cast<long>(p), r.reading.end());
    block->insert(block->end(), words.begin(), words.end());
}

// Must agree with the len of append_record, because build_dictionary uses it to decide whether the
// record still fits.
size_t record_length(const std::vector<uint8_t>& prev, const Record& r, const std::string& words) {
    return RECORD_HEADER_SIZE + (r.reading.size() - common_prefix(prev, r.reading)) + words.size();
}

// Gives a unit as text when parse_word would turn that text back into the same two bytes, and as
// \[HHHH] otherwise, so that a dump can be built again.
std::string unit_text(uint8_t a, uint8_t b, bool first) {
    char esc[16];
    snprintf(esc, sizeof esc, "\\[%02X%02X]", a, b);
    std::string utf8;
    if (a == 0x80) {
        // A space would split the field, a backslash could open an escape, and a leading @ could
        // spell one of the @ names, so these are escaped; A1 to DF are the half-width katakana.
        const bool plain = (b > 0x20 && b < 0x7F && b != '\\' && !(first && (b == '@' || b == '#'))) || (b >= 0xA1 && b <= 0xDF);
        if (!plain) return esc;
        if (!sjis_to_utf8(std::string(1, static_cast<char>(b)), &utf8)) return esc;
        return utf8;
    }
    if (!is_sjis_lead(a) || !is_sjis_trail(b)) return esc;
    const std::string sjis{static_cast<char>(a), static_cast<char>(b)};
    std::string back;
    // CP932 holds some characters under two codes, and only one of them comes back from UTF-8. The
    // other is written as an escape, which keeps its bytes.
    if (!sjis_to_utf8(sjis, &utf8) || !utf8_to_sjis(utf8, &back) || back != sjis) return esc;
    return utf8;
}

}  // namespace

bool parse_listing_reading(const std::string& utf8, std::vector<uint8_t>* codes, std::string* err) {
    ListingError e;
    if (parse_reading(utf8, 0, codes, &e)) return true;
    *err = e.reason;
    return false;
}

namespace {

// Converters stay open for the life of the process (conversions are made a
// character at a time); a pair beyond the first few is opened for one call.
struct Converter {
    iconv_t cd;
    bool cached;
};

// Looks up an open descriptor for the pair, or opens one. When all 8 slots are taken, or the open
// failed, cached is false and the descriptor is not kept. The table has no lock, so calls must not
// overlap between threads.
Converter converter(const char* to, const char* from) {
    struct Open {
        std::string to, from;
        iconv_t cd;
    };
    static Open open[8];
    static int used = 0;
    for (int i = 0; i < used; ++i) {
        if (open[i].to == to && open[i].from == from) {
            // Puts the descriptor back in its initial state, so nothing is left over from the text
            // converted before.
            iconv(open[i].cd, nullptr, nullptr, nullptr, nullptr);
            return Converter{open[i].cd, true};
        }
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1) || used == 8) return Converter{cd, false};
    open[used++] = Open{to, from, cd};
    return Converter{cd, true};
}

}  // namespace

// Converts as much as it can and returns true only if no byte had to be replaced. in and out must
// be different strings, as out is cleared before in is read. If the pair cannot be opened, out is
// left empty and the result is false.
bool convert_text(const char* to, const char* from, const std::string& in, std::string* out, const char* substitute) {
    const Converter c = converter(to, from);
    out->clear();
    if (c.cd == reinterpret_cast<iconv_t>(-1)) return false;
    bool whole = true;
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char buf[4096];
        char* dst = buf;
        size_t room = sizeof buf;
        // iconv moves src and dst and lowers left and room as it goes. When buf fills it stops
        // with E2BIG, and the next turn goes on from src with an empty buffer.
        const size_t r = iconv(c.cd, &src, &left, &dst, &room);
        out->append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            whole = false;  // one byte that does not convert
            *out += substitute;
            // Skipping one byte guarantees progress; the rest of a multi-byte character is then
            // tried on its own and may need substitutes too.
            ++src;
            --left;
        }
    }
    if (!c.cached) iconv_close(c.cd);
    return whole;
}

bool sjis_to_utf8(const std::string& sjis, std::string* utf8) { return convert_text("UTF-8", "CP932", sjis, utf8); }

bool utf8_to_sjis(const std::string& utf8, std::string* sjis) { return convert_text("CP932", "UTF-8", utf8, sjis); }

// On failure words still holds the lines parsed before the bad one, and err names the first fault.
// Blank lines and comments count in line_no, so it matches an editor's numbering.
bool parse_listing(const std::string& text, std::vector<ListingWord>* words, ListingError* err) {
    words->clear();
    int line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        // Drops the carriage return of a CRLF file, which would otherwise stick to the last field
        // and fail its two-digit test.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = split_fields(line);
        // f[0] cannot be empty, as split_fields returns no empty field. A # makes a comment only
        // at the start of the first field.
        if (f.empty() || f[0][0] == '#') continue;
        if (f.size() < 3) return fail(err, line_no, "expected READING WORD ATTRIBUTE [CODE ...]");
        ListingWord w;
        w.line = line_no;
        if (!parse_reading(f[0], line_no, &w.reading, err) || !parse_word(f[1], line_no, &w.units, err)) return false;
        unsigned v;
        if (!parse_byte_field(f[2], 0x00, 0x7F, &v)) return fail(err, line_no, "attribute must be two hex digits 00..7F");
        w.attribute = static_cast<uint8_t>(v);
        for (size_t i = 3; i < f.size(); ++i) {
            if (!parse_byte_field(f[i], 0x01, 0x7F, &v)) {
                return fail(err, line_no, "code \"" + f[i] + "\" must be two hex digits 01..7F");
            }
            w.codes.push_back(static_cast<uint8_t>(v));
        }
        if (w.codes.size() > MAX_POS_CODES) return fail(err, line_no, "more than 29 codes");
        words->push_back(std::move(w));
    }
    return true;
}

bool build_dictionary(const std::vector<ListingWord>& words, std::vector<uint8_t>* file, ListingError* err,
                      BuildStats* stats) {
    if (words.empty()) return fail(err, 0, "the listing holds no word");
    // Keyed by the codes as a string: its compare orders unsigned bytes, a
    // proper prefix first, as the dictionary does.
    std::map<std::string, Record> records;
    for (const ListingWord& w : words) {
        // Lines with the same reading join one record even when apart in the listing, and their
        // order there becomes the word numbering.
        Record& r = records[std::string(w.reading.begin(), w.reading.end())];
        r.reading = w.reading;
        r.words.push_back(&w);
        if (r.words.size() > MAX_ENTRIES) return fail(err, w.line, "more than 100 words under one reading");
    }

    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::vector<uint8_t>> firsts, lasts;
    std::vector<int> first_lines;
    std::vector<uint8_t> prev;
    for (const auto& [key, r] : records) {
        const std::vector<uint8_t>& reading = r.reading;
        const std::string encoded = encode_words_of(r);
        // Sized with the whole reading and no shared prefix, as for the first record of a block.
        // Passing here means the record fits an empty block, so opening a new one below is enough.
        if (RECORD_HEADER_SIZE + reading.size() + encoded.size() > MAX_USED_WRITTEN) {
            return fail(err, r.words.front()->line, "the words of this reading do not fit in one block");
        }
        // Appends until the next record would overflow. A new block also clears prev, so its first
        // record carries its full reading and the block decodes without the one before.
        if (blocks.empty() || blocks.back().size() + record_length(prev, r, encoded) > MAX_USED_WRITTEN) {
            blocks.emplace_back();
            firsts.push_back(reading);
            lasts.emplace_back();
            first_lines.push_back(r.words.front()->line);
            prev.clear();
        }
        append_record(&blocks.back(), prev, r, encoded);
        lasts.back() = reading;
        prev = reading;
    }
    // Block numbers are read back as int16_t, whose highest value is 32767.
    if (blocks.size() > 32768) return fail(err, 0, "more than 32768 blocks");

    file->assign(DIC_HEADER_SIZE, 0);
    size_t at = DIC_INDEX_AT;
    for (size_t b = 0; b < blocks.size(); ++b) {
        // Shortest index reading: greater than the last reading of the block
        // before, not greater than the first of this one.
        const size_t len = b == 0 ? 1 : common_prefix(lasts[b - 1], firsts[b]) + 1;
        // If the block before ends with codes 10 11 and this one opens with 10 12 30, len is 2 and
        // the entry takes 2 + 2 + 1 = 5 bytes: the block number with its low byte first, then 10
        // 12, then a zero. len stays within the first reading, because that sorts after the last
        // one and so cannot be a prefix of it.
        if (at + 2 + len + 1 > DIC_HEADER_SIZE) {
            return fail(err, first_lines[b], "the index does not fit in the header (too many blocks)");
        }
        (*file)[at] = static_cast<uint8_t>(b & 0xFF);
        (*file)[at + 1] = static_cast<uint8_t>(b >> 8);
        memcpy(file->data() + at + 2, firsts[b].data(), len);
        (*file)[at + 2 + len] = 0;
        at += 2 + len + 1;
    }
    (*file)[DIC_INDEX_COUNT_AT] = static_cast<uint8_t>(blocks.size() & 0xFF);
    (*file)[DIC_INDEX_COUNT_AT + 1] = static_cast<uint8_t>(blocks.size() >> 8);
    for (auto& block : blocks) {
        // Fills the rest of the block with the end byte, where a walk of the records stops, and
        // makes block b start at DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE.
        block.resize(DIC_BLOCK_SIZE, DIC_END_BYTE);
        file->insert(file->end(), block.begin(), block.end());
    }
    if (stats != nullptr) *stats = BuildStats{words.size(), records.size(), blocks.size()};
    return true;
}

std::string listing_reading(const uint8_t* reading) {
    std::string out;
    for (const uint8_t* c = reading; *c != 0; ++c) {
        // Only these two ranges are looked up in hiragana_table, whose entries hold a two-byte
        // Shift-JIS character with the first byte on top. Other codes, such as 57, become \[57],
        // which parse_reading accepts.
        const bool has_char = (*c >= 0x02 && *c <= 0x56) || (*c >= 0xA1 && *c <= 0xFE);
        std::string utf8;
        if (has_char &&
            sjis_to_utf8(std::string{static_cast<char>(hiragana_table[*c] >> 8), static_cast<char>(hiragana_table[*c] & 0xFF)},
                         &utf8)) {
            out += utf8;
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\[%02X]", *c);
            out += esc;
        }
    }
    return out;
}

// Writes one word as parse_listing reads it: reading, word, attribute and codes. word_text and
// codes must end in a zero byte. Tabs part the fields and spaces the codes; split_fields treats
// both alike.
std::string listing_line(const uint8_t* reading, const char* word_text, uint8_t attribute, const uint8_t* codes) {
    std::string out = listing_reading(reading);
    out += '\t';
    const auto* u = reinterpret_cast<const uint8_t*>(word_text);
    const size_t n = strlen(word_text);
    if (n == 2 && u[0] == 0x81 && u[1] >= 1 && u[1] <= 3) {
        out += u[1] == 1 ? "@hira" : u[1] == 2 ? "@kata" : "@half";
    } else if (n == 0) {
        out += "\\[]";
    } else {
        for (size_t i = 0; i + 1 < n; i += 2) out += unit_text(u[i], u[i + 1], i == 0);
    }
    char buf[8];
    snprintf(buf, sizeof buf, "\t%02X", attribute);
    out += buf;
    for (const uint8_t* c = codes; *c != 0; ++c) {
        snprintf(buf, sizeof buf, " %02X", *c);
        out += buf;
    }
    return out;
}

namespace {

struct OpenDictionary {
    DicHandle* dic;
    OpenDictionary(const char* path, bool writable) : dic(writable ? dic_open(path) : dic_open_read_only(path)) {}
    ~OpenDictionary() {
        if (dic != nullptr) dic_close();
    }
};

std::string open_error(const char* path) {
    // A reason text, when there is one, takes the place of the wording chosen from dic_error,
    // which is the fallback.
    if (dic_error_reason()[0] != 0) return std::string(path) + ": " + dic_error_reason();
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
    // Kept between calls and filled anew for each block, so visit must not start another walk or
    // hold on to the entries.
    static LookupContext ctx;
    int16_t last_block = -1;
    for (int i = 0; i < dic->index_count; ++i) {
        const int16_t block_no = dic->index[i].block_no;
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
            const int start = rec.pos + RECORD_HEADER_SIZE + rec.header.suffix_len;
            if (split_words(ctx.block_buf, start, rec.pos + rec.header.record_len, rec.reading, ctx.entries, MAX_ENTRIES,
                            &ctx.entry_count) != 0) {
                *err = fault_at(block_no, rec.pos, "the words of this record cannot be decoded");
                return false;
            }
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
        snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ", *c);
        out += hex;
        std::string label;
        // The bound keeps the index inside pos_labels; a code at or above it is shown as hex
        // alone.
        if (*c < POS_CODE_COUNT && sjis_to_utf8(pos_labels[*c], &label) && !label.empty()) out += label;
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
    return for_each_record(od.dic, err, [&](const uint8_t* reading, const WordEntry* entries, int count) {
        for (int w = 0; w < count; ++w) {
            *out += listing_line(reading, entries[w].word_text, entries[w].attribute, entries[w].pos_codes) + "\n";
        }
    });
}

// A fault is recorded and the walk goes on where it can, so one run lists faults in several
// blocks; false is kept for a file that cannot be opened or read.
bool check_dictionary(const char* path, std::vector<std::string>* faults, std::string* err) {
    faults->clear();
    struct stat st;
    if (stat(path, &st) != 0) {
        *err = std::string(path) + ": cannot be read";
        return false;
    }
    OpenDictionary od(path, false);
    if (od.dic == nullptr) {
        if (dic_error == DIC_ERR_DAMAGED || dic_error == DIC_ERR_READ) {
            faults->push_back("header: " + open_error(path));
            return true;
        }
        *err = open_error(path);
        return false;
    }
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
            // strcmp compares as unsigned bytes, a prefix first, the same order in which
            // build_dictionary sorts its records.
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
        // A cursor at the block's size has passed the last record without meeting an end byte;
        // before that it stands at the header that could not be used.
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
    // The context is shared, so anything left from an earlier lookup is cleared before the reading
    // is copied in.
    memset(ctx, 0, sizeof *ctx);
    strncpy(reinterpret_cast<char*>(ctx->reading), reinterpret_cast<const char*>(reading), MAX_READING_CODES);
    const int16_t found = dic_lookup(ctx, od.dic);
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
    WordEntry& e = ctx->entries[n - 1];
    memset(e.pos_codes, 0, sizeof e.pos_codes);
    // At most MAX_POS_CODES bytes, checked at the top; the zeros written just before close a
    // shorter list.
    memcpy(e.pos_codes, codes.data(), codes.size());
    const int16_t stored = store_record(ctx, od.dic);
    // Positive means no room in the block, with nothing written; negative means the write failed.
    if (stored > 0) {
        *err = "the record no longer fits its block; the dictionary is unchanged";
        return 1;
    }
    if (stored < 0) {
        *err = "the block cannot be written (code " + std::to_string(dic_error) + ")";
        if (dic_error_reason()[0] != 0) *err += ": " + std::string(dic_error_reason());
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
            // A word is listed if either its reading or its shown text contains the search text;
            // the number printed counts from 1, as set_word_codes expects.
            if (r.find(text) == std::string::npos && shown.find(text) == std::string::npos) continue;
            *out += r + "\t" + std::to_string(i + 1) + "\t" + shown + "\t" + labelled_codes(entries[i].pos_codes) + "\n";
        }
    });
}
