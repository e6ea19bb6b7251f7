/*
 * Reads listing text into ListingWord entries and writes stored words back out as listing lines.
 * Parsing cuts the text into lines and each line into fields, then checks reading, word, attribute
 * and codes in that order and stops at the first fault. Characters pass through Shift-JIS on the
 * way in and out. In both directions a word is a run of 2-byte units, with single-byte characters
 * padded by a leading 0x80. Output falls back to a hex escape where plain text would not do, and
 * the parser accepts the same escapes.
 */
#include "tools/listing_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dic/dic.h"
#include "kana/kana.h"
#include "platform/convert.h"
#include "platform/utf8.h"

int listing_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// *pos ends up one past the newline, or at size + 1 when the last line has none, hence the >=
// test. A final newline adds no empty line: for "a\n" the first call leaves *pos at 2, the size,
// and the second returns false.
bool next_text_line(const std::string& text, size_t* pos, std::string* line) {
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
        // After trailing blanks i and j both stand at the end of the line, and this test keeps an
        // empty field out. Callers rely on it when they read a field's first character.
        if (j > i) fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

namespace {

// Parses exactly n hex digits at s into *value.
bool parse_hex(const std::string& s, size_t at, size_t n, unsigned* value) {
    // On failure *value may be unset or half built, so callers test the result before they look at
    // the number.
    if (at + n > s.size()) return false;
    *value = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = listing_hex_digit(s[at + i]);
        if (d < 0) return false;
        *value = *value * 16 + static_cast<unsigned>(d);
    }
    return true;
}

// Bytes of the character at field[i], never past the field's end; a byte
// that starts none stands alone (and then has no code and no Shift-JIS form).
size_t char_length(const std::string& field, size_t i) {
    const size_t n = utf8_sequence_length(static_cast<uint8_t>(field[i]));
    return n == 0 ? 1 : std::min(n, field.size() - i);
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
            // The order matters: the digits are checked before v is read, and the length before
            // the bracket. Zero is refused because it ends a reading. "\[A1]" gives the code A1
            // and takes five bytes.
            if (!parse_hex(field, i + 2, 2, &v) || i + 4 >= field.size() || field[i + 4] != ']' || v == 0) {
                return fail(err, line, "bad reading code escape (\\[HH], HH 01..FF)");
            }
            codes->push_back(static_cast<uint8_t>(v));
            i += 5;
            continue;
        }
        size_t n = char_length(field, i);
        std::string ch = field.substr(i, n);
        // A half-width voicing mark belongs to the character before it.
        if (field.compare(i + n, 3, "\xEF\xBE\x9E") == 0 || field.compare(i + n, 3, "\xEF\xBE\x9F") == 0) {
            // The mark is three bytes of UTF-8. Joined to its base character it goes through
            // kana_from_input in the same call, so the pair is held to the one-code rule as a
            // whole.
            ch = field.substr(i, n + 3);
            n += 3;
        }
        std::string sjis;
        KanaCode out[MAX_READING_CODES + 1];
        // The comma runs the conversion and lets only the strlen test decide. A character giving
        // no code and one giving several are both refused.
        if (!utf8_to_sjis(ch, &sjis) || (kana_from_input(out, sjis.c_str()), strlen(reinterpret_cast<char*>(out)) != 1)) {
            return fail(err, line, "no reading code for \"" + ch + "\" (readings are hiragana, ヴ, ー or ASCII)");
        }
        codes->push_back(out[0]);
        i += n;
    }
    if (codes->empty()) return fail(err, line, "empty reading");
    // Codes are counted, not bytes, so an escape counts as one.
    if (codes->size() > MAX_READING_CODES) return fail(err, line, "reading longer than 32 codes");
    return true;
}

// Builds the word two bytes at a time, so the length stays even: "A" becomes 80 41, and a 2-byte
// Shift-JIS character goes in unchanged.
bool parse_word(const std::string& field, int line, std::string* units, ListingError* err) {
    units->clear();
    // The whole field must match; "@hiragana" is ordinary text.
    if (field == "@hira" || field == "@kata" || field == "@half") {
        units->push_back(static_cast<char>(0x81));
        units->push_back(static_cast<char>(field == "@hira" ? 0x01 : field == "@kata" ? 0x02 : 0x03));
        return true;
    }
    // Only a field that is nothing but this escape makes a word of no units. Inside longer text it
    // fails the hex check below.
    if (field == "\\[]") return true;
    size_t i = 0;
    while (i < field.size()) {
        if (field.compare(i, 2, "\\[") == 0) {
            unsigned v;
            // The second byte may not be 00 because append_listing_line measures word text with
            // strlen. "\[8101]" gives the same unit as "@hira".
            if (!parse_hex(field, i + 2, 4, &v) || i + 6 >= field.size() || field[i + 6] != ']' || v < 0x8000 ||
                (v & 0xFF) == 0) {
                return fail(err, line, "bad word unit escape (\\[HHHH], first byte 80..FF, second not 00)");
            }
            units->push_back(static_cast<char>(v >> 8));
            units->push_back(static_cast<char>(v & 0xFF));
            i += 7;
            continue;
        }
        const size_t n = char_length(field, i);
        const std::string ch = field.substr(i, n);
        std::string sjis;
        if (!utf8_to_sjis(ch, &sjis) || sjis.empty() || sjis.size() > 2) {
            return fail(err, line, "\"" + ch + "\" has no Shift-JIS form");
        }
        if (sjis.size() == 1) units->push_back(static_cast<char>(0x80));
        *units += sjis;
        i += n;
    }
    if (units->empty()) return fail(err, line, "empty word");
    // Units are counted, so a half-width character uses as much of the limit as a full-width one.
    if (units->size() / 2 > MAX_WORD_UNITS) return fail(err, line, "word longer than 32 characters");
    return true;
}

// The size test comes first, so "7" and "07F" are refused; both bounds are inclusive.
bool parse_byte_field(const std::string& f, unsigned lo, unsigned hi, unsigned* v) {
    return f.size() == 2 && parse_hex(f, 0, 2, v) && *v >= lo && *v <= hi;
}

void append_hex(std::string* out, uint8_t v) {
    static const char DIGITS[] = "0123456789ABCDEF";
    out->push_back(DIGITS[v >> 4]);
    out->push_back(DIGITS[v & 0x0F]);
}

void append_escape(std::string* out, uint8_t a, uint8_t b, bool pair) {
    *out += "\\[";
    append_hex(out, a);
    if (pair) append_hex(out, b);
    out->push_back(']');
}

// A word unit as text where it converts both ways, otherwise as its escape.
void append_unit(std::string* out, uint8_t a, uint8_t b, bool first) {
    if (a == 0x80) {
        // A blank would split the field, a backslash could open an escape, and a leading @ could
        // spell a keyword. So 80 40 is written "\[8040]" as the first unit but "@" later on.
        const bool plain = (b > 0x20 && b < 0x7F && b != '\\' && !(first && (b == '@' || b == '#'))) || (b >= 0xA1 && b <= 0xDF);
        const SjisChar& c = sjis_char(0, b);
        if (plain && c.converts) out->append(c.utf8, c.len);
        else append_escape(out, a, b, true);
        return;
    }
    const SjisChar* c = is_sjis_lead(a) && is_sjis_trail(b) ? &sjis_char(a, b) : nullptr;
    // round_trips is asked for rather than converts, since two codes sharing one character would
    // parse back as the same unit.
    if (c != nullptr && c->round_trips) out->append(c->utf8, c->len);
    else append_escape(out, a, b, true);
}

}  // namespace

bool parse_listing_reading(const std::string& utf8, std::vector<uint8_t>* codes, std::string* err) {
    ListingError e;
    if (parse_reading(utf8, 0, codes, &e)) return true;
    *err = e.reason;
    return false;
}


// On failure *words still holds the entries read before the faulty line, so the result must be
// checked before they are used.
bool parse_listing(const std::string& text, std::vector<ListingWord>* words, ListingError* err) {
    words->clear();
    int line_no = 0;
    size_t pos = 0;
    std::string line;
    while (next_text_line(text, &pos, &line)) {
        ++line_no;
        // This runs before comments are skipped, so a NUL in a comment line is refused too.
        if (line.find('\0') != std::string::npos) return fail(err, line_no, "a NUL byte in the line");
        const std::vector<std::string> f = listing_fields(line);
        if (f.empty() || f[0][0] == '#') continue;
        if (f.size() < 3) return fail(err, line_no, "expected READING WORD ATTRIBUTE [CODE ...]");
        ListingWord w;
        w.line = line_no;
        if (!parse_reading(f[0], line_no, &w.reading, err) || !parse_word(f[1], line_no, &w.units, err)) return false;
        unsigned v;
        if (!parse_byte_field(f[2], 0x00, 0x7F, &v)) return fail(err, line_no, "attribute must be two hex digits 00..7F");
        w.attribute = static_cast<uint8_t>(v);
        for (size_t i = 3; i < f.size(); ++i) {
            // Zero is excluded because append_listing_line finds the end of the codes by a 0 byte.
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

void append_listing_reading(std::string* out, const uint8_t* reading) {
    // The reading must end in 0. ListingWord::reading carries no such end, so one has to be added
    // before it is passed here.
    for (const uint8_t* c = reading; *c != 0; ++c) {
        // Codes outside these two ranges are not looked up in hiragana_table and come out as
        // escapes, for example 60 as "\[60]".
        const bool has_char = (*c >= 0x02 && *c <= 0x56) || (*c >= 0xA1 && *c <= 0xFE);
        const SjisChar* ch = has_char ? &sjis_char(static_cast<uint8_t>(hiragana_table[*c] >> 8),
                                                   static_cast<uint8_t>(hiragana_table[*c] & 0xFF))
                                      : nullptr;
        if (ch != nullptr && ch->converts) out->append(ch->utf8, ch->len);
        else append_escape(out, *c, 0, false);
    }
}

std::string listing_reading(const uint8_t* reading) {
    std::string out;
    append_listing_reading(&out, reading);
    return out;
}

namespace {

void append_line(std::string* out, const uint8_t* reading, const uint8_t* u, size_t n, uint8_t attribute,
                 const uint8_t* codes, size_t code_count) {
    append_listing_reading(out, reading);
    out->push_back('\t');
    // The keyword is used only when the unit is the whole word; in longer text the same bytes go
    // through append_unit.
    if (n == 2 && u[0] == 0x81 && u[1] >= 1 && u[1] <= 3) {
        *out += u[1] == 1 ? "@hira" : u[1] == 2 ? "@kata" : "@half";
    } else if (n == 0) {
        *out += "\\[]";
    } else {
        for (size_t i = 0; i + 1 < n; i += 2) append_unit(out, u[i], u[i + 1], i == 0);
    }
    out->push_back('\t');
    append_hex(out, attribute);
    for (size_t i = 0; i < code_count; ++i) {
        out->push_back(' ');
        append_hex(out, codes[i]);
    }
}

}  // namespace

// Adds no newline, unlike append_listing_word. Word text and codes must both end in 0, as their
// lengths come from strlen.
void append_listing_line(std::string* out, const uint8_t* reading, const char* word_text, uint8_t attribute,
                         const uint8_t* codes) {
    append_line(out, reading, reinterpret_cast<const uint8_t*>(word_text), strlen(word_text), attribute, codes,
                strlen(reinterpret_cast<const char*>(codes)));
}

// Lengths come from the WordView, so its text and codes need no terminator; the reading still
// does.
void append_listing_word(std::string* out, const uint8_t* reading, const WordView& w) {
    append_line(out, reading, w.text, static_cast<size_t>(w.text_len), w.attribute, w.codes,
                static_cast<size_t>(w.code_count));
    out->push_back('\n');
}

std::string listing_line(const uint8_t* reading, const char* word_text, uint8_t attribute, const uint8_t* codes) {
    std::string out;
    append_listing_line(&out, reading, word_text, attribute, codes);
    return out;
}
