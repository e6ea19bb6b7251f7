#include "listing/plain.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

#include "dic/dic.h"
#include "kana/kana.h"
#include "platform/alloc.h"
#include "shares/shares.h"
#include "text/convert.h"
#include "text/utf8.h"

int listing_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool next_text_line(const std::string& text, size_t* pos, std::string* line) {
    // A UTF-8 byte-order mark (some editors write one) is no part of line 1.
    if (*pos == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) *pos = 3;
    if (*pos >= text.size()) return false;
    size_t end = text.find('\n', *pos);
    if (end == std::string::npos) end = text.size();
    line->assign(text, *pos, end - *pos);
    *pos = end + 1;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

std::vector<std::string> listing_fields(const std::string& line) {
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

namespace {

// A field of a line: n bytes at p (not NUL-terminated).
struct Field {
    const char* p;
    size_t n;
    bool is(const char* text) const { return n == strlen(text) && memcmp(p, text, n) == 0; }
    bool at(size_t i, const char* text) const {
        const size_t len = strlen(text);
        return i + len <= n && memcmp(p + i, text, len) == 0;
    }
    std::string text(size_t i, size_t len) const { return std::string(p + i, len); }
};

// The next blank- or tab-separated field of the line from *i; false when
// none is left.
bool next_field(const char* line, size_t len, size_t* i, Field* f) {
    size_t k = *i;
    while (k < len && (line[k] == ' ' || line[k] == '\t')) ++k;
    size_t j = k;
    while (j < len && line[j] != ' ' && line[j] != '\t') ++j;
    *i = j;
    if (j == k) return false;
    *f = Field{line + k, j - k};
    return true;
}

// Parses exactly n hex digits at s[at] into *value.
bool parse_hex(const Field& s, size_t at, size_t n, unsigned* value) {
    if (at + n > s.n) return false;
    *value = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = listing_hex_digit(s.p[at + i]);
        if (d < 0) return false;
        *value = *value * 16 + static_cast<unsigned>(d);
    }
    return true;
}

bool hex_field(const Field& f, unsigned lo, unsigned hi, unsigned* v) {
    return (f.n == 1 || f.n == 2) && parse_hex(f, 0, f.n, v) && *v >= lo && *v <= hi;
}

// Bytes of the character at field[i], never past the field's end; a byte
// that starts none stands alone (and then has no code and no Shift-JIS form).
size_t char_length(const Field& field, size_t i) {
    const size_t n = utf8_sequence_length(static_cast<uint8_t>(field.p[i]));
    return n == 0 ? 1 : std::min(n, field.n - i);
}

bool refuse(Fault* err, int line, const std::string& reason) { return fail(err, FaultKind::REFUSED, reason, line); }

// The reading code of the character (or character and half-width mark) in
// the n bytes at p, 0 when it has none: its Shift-JIS form must give exactly
// one code.
uint8_t convert_reading_code(const char* p, size_t n) {
    char sjis[8];
    size_t len = 0;
    KanaCode out[MAX_READING_CODES + 1];
    if (!utf8_to_sjis_into(p, n, sjis, sizeof sjis - 1, &len)) return 0;
    sjis[len] = 0;
    kana_from_input(out, sjis);
    return strlen(reinterpret_cast<char*>(out)) == 1 ? out[0] : 0;
}

// The code of a lone character below U+10000 (the n bytes at p), worked out
// once per run: CODE_KNOWN and the code, 0 until it is known.  Threads that
// read listings side by side may work one out at once, each to the same.
constexpr uint16_t CODE_KNOWN = 0x100;
std::atomic<uint16_t> code_of_char[0x10000];

inline uint8_t char_code(uint32_t cp, const char* p, size_t n) {
    uint16_t v = code_of_char[cp].load(std::memory_order_relaxed);
    if (v == 0) {
        v = static_cast<uint16_t>(CODE_KNOWN | convert_reading_code(p, n));
        code_of_char[cp].store(v, std::memory_order_relaxed);
    }
    return static_cast<uint8_t>(v & 0xFF);
}

uint8_t reading_code_of(const char* p, size_t n) {
    uint32_t cp = 0;
    if (utf8_decode(p, n, &cp) != n || cp >= 0x10000) return convert_reading_code(p, n);
    return char_code(cp, p, n);
}

// The codes of a listing reading: each character must give exactly one code.
// The first MAX_READING_CODES go to codes; *count counts them all.
bool parse_reading(const Field& field, int line, uint8_t* codes, size_t* count, Fault* err) {
    size_t got = 0;
    const auto put = [&](uint8_t code) {
        if (got < MAX_READING_CODES) codes[got] = code;
        ++got;
    };
    size_t i = 0;
    while (i < field.n) {
        if (field.at(i, "\\[")) {
            unsigned v;
            if (!parse_hex(field, i + 2, 2, &v) || i + 4 >= field.n || field.p[i + 4] != ']' || v == 0) {
                return refuse(err, line, "bad reading code escape (\\[HH], HH 01..FF)");
            }
            put(static_cast<uint8_t>(v));
            i += 5;
            continue;
        }
        size_t n = char_length(field, i);
        // A half-width voicing mark belongs to the character before it.
        if (field.at(i + n, "\xEF\xBE\x9E") || field.at(i + n, "\xEF\xBE\x9F")) n += 3;
        const uint8_t code = reading_code_of(field.p + i, n);
        if (code == 0) {
            return refuse(err, line, "no reading code for \"" + field.text(i, n) + "\" (readings are hiragana, ヴ, ー or ASCII)");
        }
        put(code);
        i += n;
    }
    *count = got;
    if (got == 0) return refuse(err, line, "empty reading");
    if (got > MAX_READING_CODES) return refuse(err, line, "reading longer than 32 codes");
    return true;
}

// The units of a listing word, at most 2 * MAX_WORD_UNITS bytes at units,
// *units_len of them.
bool parse_word(const Field& field, int line, char* units, size_t* units_len, Fault* err) {
    *units_len = 0;
    if (field.is("@hira") || field.is("@kata") || field.is("@half")) {
        units[0] = static_cast<char>(0x81);
        units[1] = static_cast<char>(field.is("@hira") ? 0x01 : field.is("@kata") ? 0x02 : 0x03);
        *units_len = 2;
        return true;
    }
    if (field.is("\\[]")) return true;
    // The units are gathered here and checked for length once the field is
    // read (a longer word is refused after its characters are).
    char* const buf = units;
    constexpr size_t BUF_SIZE = 2 * MAX_WORD_UNITS;
    size_t used = 0;
    size_t count = 0;  // units, including those past the buffer
    const auto put = [&](char a, char b) {
        if (used + 2 <= BUF_SIZE) {
            buf[used] = a;
            buf[used + 1] = b;
            used += 2;
        }
        ++count;
    };
    size_t i = 0;
    while (i < field.n) {
        if (field.at(i, "\\[")) {
            unsigned v;
            if (!parse_hex(field, i + 2, 4, &v) || i + 6 >= field.n || field.p[i + 6] != ']' || v < 0x8000 ||
                (v & 0xFF) == 0) {
                return refuse(err, line, "bad word unit escape (\\[HHHH], first byte 80..FF, second not 00)");
            }
            put(static_cast<char>(v >> 8), static_cast<char>(v & 0xFF));
            i += 7;
            continue;
        }
        const size_t n = char_length(field, i);
        char sjis[2];
        size_t len = 0;
        if (!utf8_to_sjis_into(field.p + i, n, sjis, sizeof sjis, &len) || len == 0) {
            return refuse(err, line, "\"" + field.text(i, n) + "\" has no Shift-JIS form");
        }
        if (len == 1) put(static_cast<char>(0x80), sjis[0]);
        else put(sjis[0], sjis[1]);
        i += n;
    }
    if (count == 0) return refuse(err, line, "empty word");
    if (count > MAX_WORD_UNITS) return refuse(err, line, "word longer than 32 characters");
    *units_len = used;
    return true;
}

}  // namespace

bool listing_hex_field(const std::string& f, unsigned lo, unsigned hi, unsigned* v) {
    return hex_field(Field{f.data(), f.size()}, lo, hi, v);
}

bool parse_listing_reading(const std::string& utf8, std::vector<uint8_t>* codes, Fault* err) {
    uint8_t buf[MAX_READING_CODES];
    size_t n = 0;
    codes->clear();
    if (!parse_reading(Field{utf8.data(), utf8.size()}, 0, buf, &n, err)) return false;
    codes->assign(buf, buf + n);
    return true;
}

namespace {

// One line's word, in fixed buffers.
struct LineWord {
    uint8_t reading[MAX_READING_CODES];
    size_t reading_len;
    char units[2 * MAX_WORD_UNITS];
    size_t units_len;
    uint8_t attribute;
    uint8_t codes[MAX_POS_CODES];
    size_t code_count;
    // The fast path lays the word out as PackedWords holds it instead: the
    // reading codes, the units, the attribute, the codes.
    bool laid_out;
    char laid[MAX_READING_CODES + 2 * MAX_WORD_UNITS + 1 + MAX_POS_CODES];
};

// The word of a line whose first three fields are f, its codes the fields
// from at on.
bool parse_fields(const Field* f, const char* line, size_t len, size_t at, int line_no, LineWord* w, Fault* err) {
    w->laid_out = false;
    if (!parse_reading(f[0], line_no, w->reading, &w->reading_len, err) || !parse_word(f[1], line_no, w->units, &w->units_len, err)) {
        return false;
    }
    unsigned v;
    if (!hex_field(f[2], 0x00, 0x7F, &v)) return refuse(err, line_no, "attribute must be one or two hex digits 00..7F");
    w->attribute = static_cast<uint8_t>(v);
    Field c;
    size_t count = 0;
    while (next_field(line, len, &at, &c)) {
        if (!hex_field(c, 0x01, 0x7F, &v)) {
            return refuse(err, line_no, "code \"" + c.text(0, c.n) + "\" must be one or two hex digits 01..7F");
        }
        if (count < MAX_POS_CODES) w->codes[count] = static_cast<uint8_t>(v);
        ++count;
    }
    if (count > MAX_POS_CODES) return refuse(err, line_no, "more than 29 codes");
    w->code_count = count;
    return true;
}

enum class LineRead { WORD, SKIP, FAULT };

// The line at text[*pos] (the text ends at end, a line's end), read by
// the general path; moves *pos past it.
LineRead read_line(const std::string& text, size_t end, size_t* pos, int line_no, LineWord* w, Fault* err) {
    // The line in place, without its line end.
    const char* line = text.data() + *pos;
    const void* nl = memchr(line, '\n', end - *pos);
    size_t len = nl == nullptr ? end - *pos : static_cast<size_t>(static_cast<const char*>(nl) - line);
    *pos += len + 1;
    if (len > 0 && line[len - 1] == '\r') --len;
    if (memchr(line, '\0', len) != nullptr) {
        refuse(err, line_no, "a NUL byte in the line");
        return LineRead::FAULT;
    }
    size_t at = 0;
    Field f[3];
    size_t got = 0;
    while (got < 3 && next_field(line, len, &at, &f[got])) ++got;
    if (got == 0 || f[0].p[0] == '#') return LineRead::SKIP;
    if (got < 3) {
        refuse(err, line_no, "expected READING WORD ATTRIBUTE [CODE ...]");
        return LineRead::FAULT;
    }
    return parse_fields(f, line, len, at, line_no, w, err) ? LineRead::WORD : LineRead::FAULT;
}

// Where the text's lines start: past a byte-order mark, as next_text_line
// passes it over.
size_t first_line_at(const std::string& text) { return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; }

// Reads the listing's lines in order, each word handed to put(word, line);
// stops at the first line that does not parse (or that put refuses).
template <typename Put>
bool parse_lines(const std::string& text, Fault* err, Put put) {
    int line_no = 0;
    size_t pos = first_line_at(text);
    LineWord w;
    while (pos < text.size()) {
        const LineRead r = read_line(text, text.size(), &pos, ++line_no, &w, err);
        if (r == LineRead::FAULT || (r == LineRead::WORD && !put(w, line_no))) return false;
    }
    return true;
}

// ---- The fast path ---------------------------------------------------------
//
// Most lines of a large listing are plain: three or four fields of
// characters of up to three UTF-8 bytes, each with its code or its
// Shift-JIS form in the tables, and hex fields of two digits.  Such a line
// is read here in one pass; any other (a comment, an escape, a voicing
// mark, a fault of any kind) is handed to the general path, which gives
// the same word or names the same fault.

constexpr uint64_t ONES = 0x0101010101010101u;
constexpr uint64_t HIGHS = 0x8080808080808080u;

// The place of the first byte marked in m (bytes in memory order), and
// the mark of the byte at place t.
inline size_t first_marked(uint64_t m) {
    if constexpr (std::endian::native == std::endian::little) return static_cast<size_t>(std::countr_zero(m)) / 8;
    return static_cast<size_t>(std::countl_zero(m)) / 8;
}
inline uint64_t mark_at(size_t t) {
    if constexpr (std::endian::native == std::endian::little) return uint64_t{0x80} << (8 * t);
    return uint64_t{0x80} << (56 - 8 * t);
}

inline bool ends_field(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; }

// The first byte from j on, before n, that ends a field (a blank, a line
// end, a NUL); n when none does.  Eight bytes a step: the bytes below 0x21
// are marked, and each is looked at.
inline size_t field_end(const char* p, size_t j, size_t n) {
    while (j + 8 <= n) {
        uint64_t v;
        memcpy(&v, p + j, 8);
        // A byte's high bit: set where it is below 0x80 and below 0x21
        // (0x80 | b, less 0x21, borrows from no other byte).
        uint64_t m = ~((v | HIGHS) - 0x21 * ONES) & ~v & HIGHS;
        while (m != 0) {
            const size_t k = j + first_marked(m);
            if (ends_field(p[k])) return k;
            m &= ~mark_at(k - j);
        }
        j += 8;
    }
    while (j < n && !ends_field(p[j])) ++j;
    return j;
}

// The code point of the character at p when it is a whole character of one
// to three bytes inside the n bytes (n >= 1) and not a backslash (which may
// start an escape): its length, as utf8_decode gives it.  0 for any other.
inline size_t plain_char(const char* s, size_t n, uint32_t* cp) {
    const auto* p = reinterpret_cast<const uint8_t*>(s);
    const uint8_t b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return b0 == '\\' ? 0 : 1;
    }
    if (b0 >= 0xE0 && b0 < 0xF0) {
        if (n < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        const uint32_t v = static_cast<uint32_t>(b0 & 0x0F) << 12 | static_cast<uint32_t>(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
        *cp = v;
        return 3;
    }
    if (b0 >= 0xC2 && b0 < 0xE0) {
        if (n < 2 || (p[1] & 0xC0) != 0x80) return 0;
        *cp = static_cast<uint32_t>(b0 & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    return 0;
}

// A half-width voicing mark (U+FF9E, U+FF9F) at p, inside the n bytes.
inline bool voicing_mark(const char* p, size_t n) {
    return n >= 3 && p[0] == '\xEF' && p[1] == '\xBE' && (p[2] == '\x9E' || p[2] == '\x9F');
}

bool fast_reading(const Field& f, LineWord* w) {
    size_t got = 0;
    for (size_t i = 0; i < f.n;) {
        uint32_t cp;
        const size_t len = plain_char(f.p + i, f.n - i, &cp);
        if (len == 0 || voicing_mark(f.p + i + len, f.n - i - len) || got == MAX_READING_CODES) return false;
        const uint8_t code = char_code(cp, f.p + i, len);
        if (code == 0) return false;
        w->laid[got++] = static_cast<char>(code);
        i += len;
    }
    w->reading_len = got;
    return true;
}

bool fast_word(const Field& f, LineWord* w) {
    if (f.p[0] == '@') return false;  // @hira, @kata, @half
    char* const units = w->laid + w->reading_len;
    size_t used = 0;
    for (size_t i = 0; i < f.n;) {
        uint32_t cp;
        const size_t len = plain_char(f.p + i, f.n - i, &cp);
        if (len == 0 || used == 2 * MAX_WORD_UNITS) return false;
        const uint32_t s = sjis_form_bits(cp);
        if ((s & SJIS_FORM_LENGTH) == 0) return false;
        // A single byte b is the unit 0x80 b.
        units[used] = static_cast<char>((s & SJIS_FORM_LENGTH) == SJIS_FORM_ONE ? 0x80 : s >> 8 & 0xFF);
        units[used + 1] = static_cast<char>(s & 0xFF);
        used += 2;
        i += len;
    }
    w->units_len = used;
    return true;
}

// A hex field of one or two digits, lo..hi.
inline bool fast_hex(const Field& f, unsigned lo, unsigned hi, uint8_t* v) {
    if (f.n != 1 && f.n != 2) return false;
    const int a = listing_hex_digit(f.p[0]);
    const int b = f.n == 2 ? listing_hex_digit(f.p[1]) : 0;
    if (a < 0 || b < 0) return false;
    const unsigned x = f.n == 2 ? static_cast<unsigned>(a * 16 + b) : static_cast<unsigned>(a);
    if (x < lo || x > hi) return false;
    *v = static_cast<uint8_t>(x);
    return true;
}

enum class Fast { WORD, SKIP, GENERAL };

// The line from pos (the text ends at n, a line's end) by the fast path;
// *next is where the line after it starts.  GENERAL: read it by the
// general path instead.
Fast fast_line(const char* p, size_t n, size_t pos, LineWord* w, size_t* next) {
    Field f[3 + MAX_POS_CODES];
    size_t count = 0;
    size_t j = pos;
    for (;;) {
        while (j < n && (p[j] == ' ' || p[j] == '\t')) ++j;
        if (j >= n || p[j] == '\n') break;
        if (p[j] == '\0' || (count == 0 && p[j] == '#') || count == sizeof f / sizeof f[0]) return Fast::GENERAL;
        const size_t e = field_end(p, j, n);
        if (e < n && p[e] == '\0') return Fast::GENERAL;
        f[count++] = Field{p + j, e - j};
        j = e;
    }
    *next = j + 1;
    // A CR before the line end is no part of the line (nor of its last field).
    if (j > pos && p[j - 1] == '\r' && --f[count - 1].n == 0) --count;
    if (count == 0) return Fast::SKIP;
    if (count < 3 || !fast_reading(f[0], w) || !fast_word(f[1], w)) return Fast::GENERAL;
    auto* const attribute = reinterpret_cast<uint8_t*>(w->laid + w->reading_len + w->units_len);
    if (!fast_hex(f[2], 0x00, 0x7F, attribute)) return Fast::GENERAL;
    for (size_t k = 3; k < count; ++k) {
        if (!fast_hex(f[k], 0x01, 0x7F, attribute + 1 + (k - 3))) return Fast::GENERAL;
    }
    w->code_count = count - 3;
    w->laid_out = true;
    return Fast::WORD;
}

// The lines of text[begin, end) (end a line's end), the first of them line
// first_line, each word handed to put(word, line), by the fast path where
// it reads the line; stops at the first line that does not parse (or that
// put refuses).  *last_line: the line it stopped at, or the last line.
template <typename Put>
bool parse_lines_fast(const std::string& text, size_t begin, size_t end, int first_line, Fault* err, Put put, int* last_line) {
    int& line_no = *last_line;
    line_no = first_line - 1;
    size_t pos = begin;
    LineWord w;
    const char* p = text.data();
    while (pos < end) {
        ++line_no;
        size_t next = 0;
        const Fast r = fast_line(p, end, pos, &w, &next);
        if (r == Fast::WORD) {
            if (!put(w, line_no)) return false;
            pos = next;
            continue;
        }
        if (r == Fast::SKIP) {
            pos = next;
            continue;
        }
        const LineRead g = read_line(text, end, &pos, line_no, &w, err);
        if (g == LineRead::FAULT || (g == LineRead::WORD && !put(w, line_no))) return false;
    }
    return true;
}

}  // namespace

bool parse_listing(const std::string& text, std::vector<DicWord>* words, Fault* err) {
    words->clear();
    return parse_lines(text, err, [&](const LineWord& w, int line_no) {
        DicWord& d = words->emplace_back();
        d.reading.assign(w.reading, w.reading + w.reading_len);
        d.units.assign(w.units, w.units_len);
        d.attribute = w.attribute;
        d.codes.assign(w.codes, w.codes + w.code_count);
        d.line = line_no;
        return true;  // the words before a line that fails stay, as they were read
    });
}

namespace {

// The words of text[begin, end), its first line line 1, packed into *words.
bool parse_packed_part(const std::string& text, size_t begin, size_t end, PackedWords* words, Fault* err, int* lines) {
    return parse_lines_fast(
        text, begin, end, 1, err,
        [&](const LineWord& w, int line_no) {
            const bool packed =
                w.laid_out ? pack_word_bytes(words, w.laid, w.reading_len, w.units_len, w.code_count, line_no)
                           : pack_word(words, w.reading, w.reading_len, w.units, w.units_len, w.attribute, w.codes, w.code_count, line_no);
            return packed || refuse(err, line_no, "the listing's words need more than 4 GiB");
        },
        lines);
}

// Room for the words of n bytes of a listing of short lines (grown past
// that): only what is written of it is ever touched.
void make_room(PackedWords* words, size_t n) {
    words->bytes.reserve(n / 2);
    words->words.reserve(n / 16);
    mem_advise_huge(words->bytes.data(), words->bytes.capacity());
    mem_advise_huge(words->words.data(), words->words.capacity() * sizeof(PackedWord));
}

// One share's part of a listing read side by side.
struct ListingShare {
    size_t begin = 0, end = 0;
    PackedWords words;
    Fault err;
    bool ok = false;
    int lines = 0;  // its lines, or the line of its fault
};

}  // namespace

bool parse_listing_packed(const std::string& text, PackedWords* words, Fault* err, int shares, std::string* spent) {
    *words = PackedWords{};
    const size_t begin = first_line_at(text);
    const size_t end = text.size();
    if (shares <= 0) shares = share_count(static_cast<long>(end - begin), LISTING_BYTES_PER_SHARE);
    shares = std::min(shares, MAX_SHARES);
    int lines = 0;
    if (shares <= 1 || end - begin < 2) {
        make_room(words, end - begin);
        return parse_packed_part(text, begin, end, words, err, &lines);
    }
    // Each share reads the lines that start in its piece of the text.
    const auto line_start = [&](size_t x) {
        if (x <= begin) return begin;
        if (x >= end) return end;
        const void* nl = memchr(text.data() + x - 1, '\n', end - (x - 1));
        return nl == nullptr ? end : static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    };
    std::vector<ListingShare> parts(static_cast<size_t>(shares));
    const size_t count = end - begin;
    for (size_t s = 0; s < parts.size(); ++s) {
        parts[s].begin = line_start(begin + count * s / parts.size());
        parts[s].end = line_start(begin + count * (s + 1) / parts.size());
        // All of it made here, by this thread.
        make_room(&parts[s].words, parts[s].end - parts[s].begin);
    }
    run_shares(shares, shares, [&](int, long from, long to) {
        for (long s = from; s < to; ++s) {
            ListingShare& part = parts[static_cast<size_t>(s)];
            part.ok = parse_packed_part(text, part.begin, part.end, &part.words, &part.err, &part.lines);
        }
    });
    // The parts one after the other, their lines counted on from the parts
    // before; the first fault is the one told, with the words before it.
    size_t bytes = 0, total = 0;
    for (const ListingShare& part : parts) {
        bytes += part.words.bytes.size();
        total += part.words.words.size();
        if (!part.ok) break;
    }
    if (bytes > PACKED_BYTES_MAX || total >= UINT32_MAX) return refuse(err, 0, "the listing's words need more than 4 GiB");
    // The text is read: let go when asked, its room (already in memory)
    // taken by the words put together, each part let go once it is in.
    if (spent != nullptr) std::string().swap(*spent);
    PackedWords all;
    all.bytes.reserve(bytes);
    all.words.reserve(total);
    mem_advise_huge(all.bytes.data(), all.bytes.capacity());
    mem_advise_huge(all.words.data(), all.words.capacity() * sizeof(PackedWord));
    int line_base = 0;
    bool ok = true;
    for (size_t s = 0; s < parts.size() && ok; ++s) {
        ListingShare& part = parts[s];
        const auto at = static_cast<uint32_t>(all.bytes.size());
        all.bytes += part.words.bytes;
        for (PackedWord w : part.words.words) {
            w.at += at;
            w.line += line_base;
            all.words.push_back(w);
        }
        part.words = PackedWords{};
        ok = part.ok;
        if (!ok) {
            *err = part.err;
            if (err->line > 0) err->line += line_base;
        }
        line_base += part.lines;
    }
    *words = std::move(all);
    return ok;
}

// ---- Printing ----------------------------------------------------------------

namespace {

// The listing text of one reading code or one word unit: its character in
// UTF-8 where it has one that reads back the same, otherwise its escape.
// Each is worked out once per run.
struct Piece {
    char text[8];  // len bytes count; copied whole, as one word
    uint8_t len;   // 0: not worked out yet (every piece has a byte at least)
};

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

Piece escape_piece(uint8_t a, uint8_t b, bool pair) {
    Piece p{};
    p.text[0] = '\\';
    p.text[1] = '[';
    p.text[2] = HEX_DIGITS[a >> 4];
    p.text[3] = HEX_DIGITS[a & 0x0F];
    uint8_t n = 4;
    if (pair) {
        p.text[n++] = HEX_DIGITS[b >> 4];
        p.text[n++] = HEX_DIGITS[b & 0x0F];
    }
    p.text[n++] = ']';
    p.len = n;
    return p;
}

Piece char_piece(const SjisChar& c) {
    Piece p{};
    memcpy(p.text, c.utf8, c.len);
    p.len = c.len;
    return p;
}

Piece code_pieces[256];

[[gnu::noinline]] void make_code_piece(uint8_t code) {
    const bool has_char = (code >= 0x02 && code <= 0x56) || (code >= 0xA1 && code <= 0xFE);
    const SjisChar* c =
        has_char ? &sjis_char(static_cast<uint8_t>(hiragana_table[code] >> 8), static_cast<uint8_t>(hiragana_table[code] & 0xFF))
                 : nullptr;
    code_pieces[code] = c != nullptr && c->converts && c->len > 0 ? char_piece(*c) : escape_piece(code, 0, false);
}

// Every code's piece, made at the first use of any.
[[gnu::noinline]] void make_code_pieces() {
    for (int c = 0; c < 256; ++c) make_code_piece(static_cast<uint8_t>(c));
}

inline const Piece& code_piece(uint8_t code) {
    if (code_pieces[0].len == 0) make_code_pieces();
    return code_pieces[code];
}

// The text of one word unit in four bytes, so that the table of every unit
// stays small enough for the caches: a character of up to three UTF-8 bytes
// is held here; a unit shown as its escape, or whose character is longer, is
// marked and made where it is printed.
struct UnitText {
    char text[3];  // len bytes count; copied whole with len, as one word
    uint8_t len;   // 0: not worked out yet; UNIT_ESCAPE or UNIT_LONG: made apart
};
constexpr uint8_t UNIT_ESCAPE = 0xFF;
constexpr uint8_t UNIT_LONG = 0xFE;

UnitText single_units[2][256];       // by first, c
UnitText pair_units[0x80 * 0x100];   // by (lead - 0x80) * 256 + trail

UnitText unit_char(const SjisChar& c) {
    UnitText u{};
    if (c.len > sizeof u.text) {
        u.len = UNIT_LONG;
    } else {
        memcpy(u.text, c.utf8, c.len);
        u.len = c.len;
    }
    return u;
}

// A unit 0x80 c is the single-byte character c, shown as itself where that
// cannot be mistaken for listing syntax; any other unit is a double-byte
// character, shown where it converts both ways.
[[gnu::noinline]] void make_unit_text(UnitText& u, uint8_t a, uint8_t b, bool first) {
    const SjisChar* c = nullptr;
    if (a == 0x80) {
        const bool plain = (b > 0x20 && b < 0x7F && b != '\\' && !(first && (b == '@' || b == '#'))) || (b >= 0xA1 && b <= 0xDF);
        if (plain && sjis_char(0, b).converts) c = &sjis_char(0, b);
    } else if (is_sjis_lead(a) && is_sjis_trail(b) && sjis_char(a, b).round_trips) {
        c = &sjis_char(a, b);
    }
    if (c != nullptr && c->len > 0) {
        u = unit_char(*c);
    } else {
        u = UnitText{};
        u.len = UNIT_ESCAPE;
    }
}

char* put_escape_pair(char* o, uint8_t a, uint8_t b);

// Units of the format start with a byte of 0x80 or more; any other pair is
// shown as its escape.
inline char* put_unit(char* o, uint8_t a, uint8_t b, bool first) {
    if (a < 0x80) return put_escape_pair(o, a, b);
    UnitText& u = a == 0x80 ? single_units[first][b] : pair_units[(a - 0x80) << 8 | b];
    if (u.len == 0) make_unit_text(u, a, b, first);
    if (u.len < UNIT_LONG) {
        memcpy(o, &u, sizeof u);
        return o + u.len;
    }
    if (u.len == UNIT_ESCAPE) return put_escape_pair(o, a, b);
    const SjisChar& c = sjis_char(a == 0x80 ? 0 : a, b);
    memcpy(o, c.utf8, c.len);
    return o + c.len;
}

// Room for the longest line: 32 reading escapes, 32 unit escapes, the
// attribute and 29 codes with their separators, the line end.
constexpr size_t LISTING_LINE_MAX = 32 * 5 + 1 + 32 * 7 + 1 + 2 + 29 * 3 + 1;
// Room past a text for the whole-word copy of its last piece.
constexpr size_t PIECE_SLACK = sizeof(Piece::text);

char* put_piece(char* o, const Piece& p) {
    memcpy(o, p.text, sizeof p.text);
    return o + p.len;
}

struct HexPairs {
    char pair[256][2];
};

constexpr HexPairs HEX_PAIRS = [] {
    HexPairs t{};
    for (int v = 0; v < 256; ++v) {
        t.pair[v][0] = HEX_DIGITS[v >> 4];
        t.pair[v][1] = HEX_DIGITS[v & 0x0F];
    }
    return t;
}();

char* put_hex(char* o, uint8_t v) {
    memcpy(o, HEX_PAIRS.pair[v], 2);
    return o + 2;
}

char* put_escape_pair(char* o, uint8_t a, uint8_t b) {
    memcpy(o, "\\[", 2);
    o = put_hex(o + 2, a);
    o = put_hex(o, b);
    *o++ = ']';
    return o;
}

// The reading's text at o; returns its end.
char* put_reading(char* o, const uint8_t* reading) {
    if (code_pieces[0].len == 0) make_code_pieces();
    for (const uint8_t* c = reading; *c != 0; ++c) o = put_piece(o, code_pieces[*c]);
    return o;
}

// The fields after the reading: a tab, the word, a tab, the attribute, the codes.
char* put_word(char* o, const uint8_t* u, size_t n, uint8_t attribute, const uint8_t* codes, size_t code_count) {
    *o++ = '\t';
    if (n == 2 && u[0] == 0x81 && u[1] >= 1 && u[1] <= 3) {
        memcpy(o, u[1] == 1 ? "@hira" : u[1] == 2 ? "@kata" : "@half", 5);
        o += 5;
    } else if (n == 0) {
        memcpy(o, "\\[]", 3);
        o += 3;
    } else {
        for (size_t i = 0; i + 1 < n; i += 2) o = put_unit(o, u[i], u[i + 1], i == 0);
    }
    *o++ = '\t';
    o = put_hex(o, attribute);
    for (size_t i = 0; i < code_count; ++i) {
        *o++ = ' ';
        o = put_hex(o, codes[i]);
    }
    return o;
}

}  // namespace

void append_listing_reading(std::string* out, const uint8_t* reading) {
    for (const uint8_t* c = reading; *c != 0; ++c) {
        const Piece& p = code_piece(*c);
        out->append(p.text, p.len);
    }
}

std::string listing_reading(const uint8_t* reading) {
    std::string out;
    append_listing_reading(&out, reading);
    return out;
}

void append_listing_line(std::string* out, const uint8_t* reading, const char* word_text, uint8_t attribute,
                         const uint8_t* codes) {
    append_listing_reading(out, reading);
    const size_t n = strnlen(word_text, 2 * MAX_WORD_UNITS);
    const size_t code_count = strnlen(reinterpret_cast<const char*>(codes), MAX_POS_CODES);
    char buf[LISTING_LINE_MAX + PIECE_SLACK];
    const char* end = put_word(buf, reinterpret_cast<const uint8_t*>(word_text), n, attribute, codes, code_count);
    out->append(buf, static_cast<size_t>(end - buf));
}

std::string listing_line(const uint8_t* reading, const char* word_text, uint8_t attribute, const uint8_t* codes) {
    std::string out;
    append_listing_line(&out, reading, word_text, attribute, codes);
    return out;
}

namespace {

// The lines of the words the cursor stands before, each starting with the
// reading's text, made once.  The words are split as word_next splits them
// (the same rules, the same damage) and printed as put_word prints them, in
// one pass over their bytes.
DicDamage lines_of(ListingLines* l, const uint8_t* reading_codes, WordCursor* cursor) {
    const size_t before = l->out->size() + l->used;  // where the record's lines start in the whole text
    char reading[32 * 5 + PIECE_SLACK + 32];
    const size_t reading_len = static_cast<size_t>(put_reading(reading, reading_codes) - reading);
    WordCursor& c = *cursor;
    const uint8_t* b = c.block;
    const int end = c.end;
    int p = c.pos;
    DicDamage why = DicDamage::NONE;
    for (;;) {
        if (p >= end) break;
        if (c.count == MAX_ENTRIES) {
            why = DicDamage::TOO_MANY_WORDS;
            break;
        }
        if (sizeof l->buf - l->used < LISTING_LINE_MAX + PIECE_SLACK + 32) listing_lines_flush(l);
        char* o = l->buf + l->used;
        if (reading_len <= 32) {
            memcpy(o, reading, 32);  // one fixed-size copy; the line goes on over its tail
        } else {
            memcpy(o, reading, reading_len);
        }
        o += reading_len;
        *o++ = '\t';
        // The text: units whose first byte is 0x80 or more, inside the
        // record; a unit may start before unit_limit (past it a 33rd unit
        // would begin, or its second byte would lie past the record).
        const int text_at = p;
        const int text_max = text_at + 2 * MAX_WORD_UNITS;
        const int unit_limit = text_max < end - 1 ? text_max : end - 1;
        if (b[p] < 0x80) {
            memcpy(o, "\\[]", 3);
            o += 3;
        } else if (b[p] == 0x81 && b[p + 1] >= 1 && b[p + 1] <= 3 && p + 2 < end && b[p + 2] < 0x80) {
            memcpy(o, b[p + 1] == 1 ? "@hira" : b[p + 1] == 2 ? "@kata" : "@half", 5);
            o += 5;
            p += 2;
        } else {
            while (b[p] >= 0x80) {
                if (p >= unit_limit) {
                    why = p == text_max ? DicDamage::TEXT_TOO_LONG : DicDamage::UNIT_CUT;
                    break;
                }
                if (b[p + 1] == 0) {
                    why = DicDamage::NUL_IN_UNIT;
                    break;
                }
                o = put_unit(o, b[p], b[p + 1], p == text_at);
                p += 2;
                if (p >= end) {
                    why = DicDamage::NO_ATTRIBUTE;
                    break;
                }
            }
            if (why != DicDamage::NONE) break;
        }
        *o++ = '\t';
        o = put_hex(o, b[p++]);
        // Codes: bytes 0x01..0x7F up to the next text or the record's end,
        // at most MAX_POS_CODES of them.
        const int codes_max = p + MAX_POS_CODES;
        const int codes_stop = codes_max < end ? codes_max : end;
        while (p < codes_stop && static_cast<uint8_t>(b[p] - 1) < 0x7F) {
            *o++ = ' ';
            o = put_hex(o, b[p++]);
        }
        if (p < end && b[p] < 0x80) {
            why = b[p] == 0 ? DicDamage::CODE_ZERO : DicDamage::TOO_MANY_CODES;
            break;
        }
        *o++ = '\n';
        l->used = static_cast<size_t>(o - l->buf);
        ++c.count;
    }
    c.pos = p;
    c.damage = why;
    if (why != DicDamage::NONE) {  // a record is listed whole or not at all
        if (before >= l->out->size()) {
            l->used = before - l->out->size();
        } else {
            l->out->resize(before);
            l->used = 0;
        }
    }
    return why;
}

}  // namespace

void listing_tables_fill() {
    static bool filled = false;
    if (filled) return;
    if (code_pieces[0].len == 0) make_code_pieces();
    for (int b = 0; b < 256; ++b) {
        for (int first = 0; first < 2; ++first) {
            UnitText& u = single_units[first][b];
            if (u.len == 0) make_unit_text(u, 0x80, static_cast<uint8_t>(b), first != 0);
        }
    }
    for (int a = 0x81; a < 0x100; ++a) {
        for (int b = 0; b < 256; ++b) {
            UnitText& u = pair_units[(a - 0x80) << 8 | b];
            if (u.len == 0) make_unit_text(u, static_cast<uint8_t>(a), static_cast<uint8_t>(b), false);
        }
    }
    filled = true;
}

void listing_lines_begin(ListingLines* l, std::string* out) {
    l->out = out;
    l->used = 0;
}

void listing_lines_flush(ListingLines* l) {
    l->out->append(l->buf, l->used);
    l->used = 0;
}

DicDamage listing_lines_record(ListingLines* l, const uint8_t* block, const RecordView& record) {
    WordCursor c;
    word_cursor_init(&c, block, record);
    return lines_of(l, record.reading, &c);
}

DicDamage append_listing_words(std::string* out, const uint8_t* reading, const uint8_t* words, int len) {
    static ListingLines l;
    listing_lines_begin(&l, out);
    WordCursor c;
    word_cursor_over(&c, words, len);
    const DicDamage why = lines_of(&l, reading, &c);
    listing_lines_flush(&l);
    return why;
}

void join_pieces(std::vector<std::string>* pieces, std::string* out) {
    size_t i = 0;
    if (out->empty() && !pieces->empty()) *out = std::move((*pieces)[i++]);
    size_t total = out->size();
    for (size_t k = i; k < pieces->size(); ++k) total += (*pieces)[k].size();
    out->reserve(total);
    for (; i < pieces->size(); ++i) out->append((*pieces)[i]);
    pieces->clear();
}

std::string counted(size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }
