#include "exchange/words.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "dic/dic.h"
#include "dic/format.h"
#include "kana/kana.h"
#include "platform/alloc.h"
#include "shares/shares.h"
#include "text/convert.h"
#include "text/encode.h"
#include "text/sjis.h"
#include "text/utf8.h"

bool next_code_point(std::string_view s, size_t* i, uint32_t* cp) {
    if (*i < s.size() && static_cast<uint8_t>(s[*i]) < 0x80) {
        *cp = static_cast<uint8_t>(s[(*i)++]);
        return true;
    }
    const size_t n = utf8_decode(s.data() + *i, s.size() - *i, cp);
    *i += n == 0 ? 1 : n;
    return n != 0;
}

bool valid_utf8(std::string_view s) {
    uint32_t cp;
    for (size_t i = 0; i < s.size();) {
        if (static_cast<uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        if (!next_code_point(s, &i, &cp)) return false;
    }
    return true;
}

void append_utf8(std::string* out, uint32_t cp) {
    char buf[UTF8_MAX_LENGTH];
    out->append(buf, utf8_encode(cp, buf));
}

std::vector<std::string> split_at(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------------------
// Readings and words, this dictionary's form against Unicode text.

namespace {

// The UTF-8 form of each reading code an export writes (len 0: none).
struct CodeText {
    uint8_t len;
    char bytes[3];
};
struct CodeTexts {
    CodeText of[256];
    CodeTexts() : of() {
        for (unsigned c = 0; c < 256; ++c) {
            uint32_t cp = 0;
            if (c >= 0x02 && c <= 0x54) cp = 0x3041u + (c - 0x02u);
            else if (c == 0x55) cp = 0x3094;  // ゔ
            else if (c == 0x56) cp = 0x30FC;  // ー
            else if (c >= 0xA1 && c <= 0xFE) cp = c - 0x80;
            if (cp != 0) of[c].len = static_cast<uint8_t>(utf8_encode(cp, of[c].bytes));
        }
    }
};
const CodeTexts CODE_TEXTS;

}  // namespace

bool reading_text(const uint8_t* codes, size_t n, std::string* out) {
    out->clear();
    TextOut text(out);
    for (size_t i = 0; i < n; ++i) {
        const CodeText& t = CODE_TEXTS.of[codes[i]];
        if (t.len == 0) return false;
        text.put(t.bytes, t.len);
    }
    return true;
}

namespace {

// The codes of one character outside the plain kana and ASCII (full-width
// ASCII, half-width katakana with its mark), as a listing reads them.
bool listing_code_of(const std::string& ch, uint8_t* code) {
    std::vector<uint8_t> codes;
    Fault err;
    if (!parse_listing_reading(ch, &codes, &err) || codes.size() != 1) return false;
    *code = codes[0];
    return true;
}

}  // namespace

bool reading_codes(std::string_view text, std::vector<uint8_t>* codes, Fault* fault) {
    constexpr const char* NO_CODE = "words whose reading has a character with no reading code";
    codes->clear();
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        uint32_t cp;
        if (!next_code_point(text, &i, &cp)) return fail(fault, FaultKind::REFUSED, NO_CODE);
        // A voiced or semi-voiced sound mark (spacing or combining) after a
        // kana makes one character with it: う゛ is ゔ, か゛ is が.
        if ((cp == 0x309B || cp == 0x3099 || cp == 0x309C || cp == 0x309A) && !codes->empty()) {
            uint8_t& last = codes->back();
            const bool semi = cp == 0x309C || cp == 0x309A;
            const bool ha_row = last >= 0x30 && last <= 0x3E && (last - 0x30) % 3 == 0;
            const bool voiceable = (last >= 0x0C && last <= 0x1E && last % 2 == 0) ||
                                   (last >= 0x20 && last <= 0x22 && last % 2 == 0) || last == 0x25 || last == 0x27 ||
                                   last == 0x29;
            if (!semi && last == 0x07) last = 0x55;
            else if (!semi && (voiceable || ha_row)) last = static_cast<uint8_t>(last + 1);
            else if (semi && ha_row) last = static_cast<uint8_t>(last + 2);
            else return fail(fault, FaultKind::REFUSED, NO_CODE);
            continue;
        }
        uint8_t code = 0;
        if (cp >= 0x3041 && cp <= 0x3093) code = static_cast<uint8_t>(cp - 0x3041 + 0x02);
        else if (cp >= 0x30A1 && cp <= 0x30F3) code = static_cast<uint8_t>(cp - 0x30A1 + 0x02);
        else if (cp == 0x3094 || cp == 0x30F4) code = 0x55;
        else if (cp == 0x30FC) code = 0x56;
        else if (cp >= 0x21 && cp <= 0x7E) code = static_cast<uint8_t>(cp + 0x80);
        else {
            // A half-width mark belongs to the character before it.
            size_t end = i;
            uint32_t next;
            size_t j = i;
            if (j < text.size() && next_code_point(text, &j, &next) && (next == 0xFF9E || next == 0xFF9F)) end = j;
            if (!listing_code_of(std::string(text.substr(at, end - at)), &code)) return fail(fault, FaultKind::REFUSED, NO_CODE);
            i = end;
        }
        codes->push_back(code);
    }
    if (codes->empty()) return fail(fault, FaultKind::REFUSED, "words with an empty reading");
    if (codes->size() > MAX_READING_CODES) return fail(fault, FaultKind::TOO_BIG, "words whose reading is over 32 codes");
    return true;
}

void copy_codes(uint8_t* out, size_t n, const std::vector<uint8_t>& codes) {
    memset(out, 0, n + 1);
    for (size_t i = 0; i < codes.size() && i < n; ++i) out[i] = codes[i];
}

namespace {

// JIS X 0208 characters that Unicode tables other than Microsoft's (EUC-JP
// decoders, most Linux text) map elsewhere: the same character, CP932's form.
uint32_t cp932_form(uint32_t cp) {
    switch (cp) {
        case 0x301C: return 0xFF5E;  // 〜 WAVE DASH
        case 0x2016: return 0x2225;  // ‖ DOUBLE VERTICAL LINE
        case 0x2212: return 0xFF0D;  // − MINUS SIGN
        case 0x2014: return 0x2015;  // — EM DASH
        case 0x00A2: return 0xFFE0;  // ¢
        case 0x00A3: return 0xFFE1;  // £
        case 0x00AC: return 0xFFE2;  // ¬
        default: return cp;
    }
}

}  // namespace

namespace {

// Appends the unit of a Shift-JIS character of len bytes (1 or 2) to buf
// while it has room; count counts every unit.
void put_unit(char* buf, size_t cap, size_t* used, size_t* count, const char* sjis, size_t len) {
    if (*used + 2 <= cap) {
        buf[*used] = len == 1 ? static_cast<char>(0x80) : sjis[0];
        buf[*used + 1] = len == 1 ? sjis[0] : sjis[1];
        *used += 2;
    }
    ++*count;
}

// Whether the Shift-JIS character converts to UTF-8 and back to itself; its
// UTF-8 form appended to *out when it does.
bool append_round_trip(const char* sjis, size_t len, TextOut* out) {
    const auto a = static_cast<uint8_t>(sjis[0]);
    const SjisChar& c = len == 2 ? sjis_char(a, static_cast<uint8_t>(sjis[1])) : sjis_char(0, a);
    if (!c.converts || !c.round_trips) return false;
    out->put(c.utf8, c.len);
    return true;
}

}  // namespace

bool word_units(std::string_view raw, std::string* units, Fault* fault, std::vector<CharacterChange>* changed) {
    constexpr const char* NO_SJIS = "words with a character that Shift-JIS lacks";
    units->clear();
    if (changed != nullptr) changed->clear();
    if (raw.empty()) return fail(fault, FaultKind::REFUSED, "empty words");
    // Each character in CP932's form, converted through the table and
    // back: a character whose form does not give it back has none.
    char buf[2 * MAX_WORD_UNITS];
    size_t used = 0, count = 0;
    for (size_t i = 0; i < raw.size();) {
        uint32_t cp;
        if (!next_code_point(raw, &i, &cp) || cp < 0x20 || cp == 0x7F) return fail(fault, FaultKind::REFUSED, NO_SJIS);
        const uint32_t sjis_form_cp = cp932_form(cp);
        if (sjis_form_cp != cp && changed != nullptr) changed->push_back({cp, sjis_form_cp});
        const SjisForm f = sjis_form(sjis_form_cp);
        if (f.len == 0) return fail(fault, FaultKind::REFUSED, NO_SJIS);
        const auto a = static_cast<uint8_t>(f.bytes[0]);
        const SjisChar& back = f.len == 2 ? sjis_char(a, static_cast<uint8_t>(f.bytes[1])) : sjis_char(0, a);
        uint32_t back_cp = 0;
        if (!back.converts || utf8_decode(back.utf8, back.len, &back_cp) != back.len || back_cp != sjis_form_cp) {
            return fail(fault, FaultKind::REFUSED, NO_SJIS);
        }
        put_unit(buf, sizeof buf, &used, &count, f.bytes, f.len);
    }
    if (count > MAX_WORD_UNITS) return fail(fault, FaultKind::TOO_BIG, "words over 32 characters");
    units->assign(buf, used);
    return true;
}

namespace {

// Whether the units are those of a rendering of a reading (kind 1
// hiragana, 2 katakana, 3 half-width katakana).
bool is_rendering(std::string_view units, const KanaCode* reading, int kind) {
    char text[DISPLAY_TEXT_MAX + 1];
    if (kind == 1) kana_to_hiragana(text, reading);
    else if (kind == 2) kana_to_katakana(text, reading);
    else kana_to_halfwidth(text, reading);
    const size_t n = strnlen(text, DISPLAY_TEXT_MAX);
    size_t u = 0;
    for (size_t i = 0; i < n; ++i, u += 2) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (u + 2 > units.size()) return false;
        const bool pair = is_sjis_lead(b) && i + 1 < n;
        const char first = pair ? text[i] : static_cast<char>(0x80);
        const char second = pair ? text[++i] : text[i];
        if (units[u] != first || units[u + 1] != second) return false;
    }
    return u == units.size();
}

// The Shift-JIS text of a word whose units stand for its reading in a form
// (0x81 0x01 hiragana, 0x02 katakana, 0x03 half-width katakana), into out
// (DISPLAY_TEXT_MAX + 1 bytes); its length.
size_t reading_form_text(uint8_t form, const uint8_t* reading, size_t reading_len, char* out) {
    KanaCode r[MAX_READING_CODES + 1] = {};
    memcpy(r, reading, reading_len < MAX_READING_CODES ? reading_len : MAX_READING_CODES);
    if (form == 1) kana_to_hiragana(out, r);
    else if (form == 2) kana_to_katakana(out, r);
    else kana_to_halfwidth(out, r);
    return strnlen(out, DISPLAY_TEXT_MAX);
}

}  // namespace

bool word_text(const char* units, size_t n, const uint8_t* reading, size_t reading_len, std::string* out) {
    if (out != nullptr) out->clear();
    TextOut text(out);
    if (n == 2 && static_cast<uint8_t>(units[0]) == 0x81 && units[1] >= 1 && units[1] <= 3) {
        char rendered[DISPLAY_TEXT_MAX + 1];
        const size_t len = reading_form_text(static_cast<uint8_t>(units[1]), reading, reading_len, rendered);
        for (size_t i = 0; i < len;) {
            const size_t l = sjis_char_length(rendered + i, len - i);
            if (!append_round_trip(rendered + i, l, &text)) return false;
            i += l;
        }
        return len > 0;
    }
    bool any = false;
    for (size_t i = 0; i + 1 < n; i += 2) {
        const auto a = static_cast<uint8_t>(units[i]);
        const auto b = static_cast<uint8_t>(units[i + 1]);
        if (a == 0x80) {
            if (!((b >= 0x20 && b < 0x7F) || (b >= 0xA1 && b <= 0xDF))) return false;
            if (!append_round_trip(&units[i + 1], 1, &text)) return false;
        } else {
            if (!is_sjis_lead(a) || !is_sjis_trail(b)) return false;
            if (!append_round_trip(&units[i], 2, &text)) return false;
        }
        any = true;
    }
    return any;
}

bool parse_qira_comment(const std::string& comment, uint8_t* attribute, std::vector<uint8_t>* codes) {
    if (comment.compare(0, 5, "qira:") != 0) return false;
    const std::vector<std::string> parts = split_at(comment.substr(5), ':');
    if (parts.size() != 2 || parts[0].size() != 2) return false;
    auto hex = [](const std::string& f, unsigned lo, unsigned hi, uint8_t* v) {
        if (f.size() != 2) return false;
        char* end = nullptr;
        const unsigned long x = strtoul(f.c_str(), &end, 16);
        if (*end != 0 || !isxdigit(static_cast<unsigned char>(f[0])) || x < lo || x > hi) return false;
        *v = static_cast<uint8_t>(x);
        return true;
    };
    // Read whole before anything is given back: a comment that does not
    // read leaves the attribute and codes as they were.
    uint8_t a;
    if (!hex(parts[0], 0x00, 0x7F, &a)) return false;
    std::vector<uint8_t> read;
    if (!parts[1].empty()) {
        for (const std::string& f : split_at(parts[1], ',')) {
            uint8_t c;
            if (!hex(f, 0x01, 0x7F, &c) || read.size() == MAX_POS_CODES) return false;
            read.push_back(c);
        }
    }
    *attribute = a;
    *codes = read;
    return true;
}

// Import: the words of a source, merged, as a listing.

namespace {

// What a word's characters became: each one replaced by its Shift-JIS form,
// each one outside JIS X 0208 and NEC's row 13, noted.
void note_characters(ImportedWords* w, const std::vector<CharacterChange>& changed, const std::string& units,
                     int line, const std::string& source_line) {
    for (const CharacterChange& c : changed) {
        std::string kind;
        append_utf8(&kind, c.from);
        kind += " as ";
        append_utf8(&kind, c.to);
        import_note(w, "characters replaced by their Shift-JIS forms", line, source_line, kind);
    }
    note_extensions(w->report, units, line, source_line, false);
}

}  // namespace

bool has_extension(const char* units, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) {
        if (sjis_extension(static_cast<uint8_t>(units[i])) != nullptr) return true;
    }
    return false;
}

void note_extensions(ExchangeReport* report, const std::string& units, int line, const std::string& text,
                     bool exporting) {
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        const auto a = static_cast<uint8_t>(units[i]), b = static_cast<uint8_t>(units[i + 1]);
        const char* what = sjis_extension(a);
        if (what == nullptr) continue;
        char kind[64];
        std::string shown;
        append_sjis_as_utf8(units.data() + i, 2, &shown);
        uint32_t cp = 0;
        if (utf8_decode(shown.data(), shown.size(), &cp) != 0 && cp >= 0xE000 && cp <= 0xF8FF) {
            char u[16];
            snprintf(u, sizeof u, "U+%04X", cp);  // a private-use character shows nothing
            shown = u;
        }
        snprintf(kind, sizeof kind, " %02X%02X (%s)", a, b, what);
        exchange_note(report, "characters outside JIS X 0208 and NEC's row 13, which a PC-98 may not show", line, text,
                      shown + kind);
        if (exporting && a >= 0xF0 && a <= 0xF9) {
            exchange_note(report, "user-defined characters, written as the private-use characters CP932 maps them to",
                          line, text, shown + kind);
        }
    }
}

const char* sjis_extension(uint8_t lead) {
    if (lead == 0xED || lead == 0xEE) return "NEC-selected IBM extension";
    if (lead >= 0xFA && lead <= 0xFC) return "IBM extension";
    if (lead >= 0xF0 && lead <= 0xF9) return "user-defined";
    return nullptr;
}

namespace {

uint32_t hash_bytes(uint32_t h, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
    return h;
}

// The slot of the table where the entry whose hash is h lies (same(index)
// tells it among those of its hash) or would go: an empty slot.
template <typename Same>
uint64_t* find_slot(ImportIndex* t, uint32_t h, Same same) {
    const size_t mask = t->slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint64_t& s = t->slots[i];
        if (s == 0 || (static_cast<uint32_t>(s >> 32) == h && same(static_cast<uint32_t>(s) - 1))) return &s;
    }
}

void set_slot(uint64_t* slot, uint32_t h, size_t count) { *slot = static_cast<uint64_t>(h) << 32 | count; }
size_t slot_index(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

// Makes room for one more entry (of count): the table stays at most half
// full, its slots placed again by their hashes when it grows.
void grow(ImportIndex* t, size_t count) {
    if ((count + 1) * 2 <= t->slots.size()) return;
    size_t size = t->slots.empty() ? 1024 : t->slots.size() * 2;
    while ((count + 1) * 2 > size) size *= 2;
    std::vector<uint64_t> old;
    old.reserve(size);
    mem_advise_huge(old.data(), size * sizeof(uint64_t));
    old.assign(size, 0);
    old.swap(t->slots);
    const size_t mask = size - 1;
    for (const uint64_t s : old) {
        if (s == 0) continue;
        size_t at = (s >> 32) & mask;
        while (t->slots[at] != 0) at = (at + 1) & mask;
        t->slots[at] = s;
    }
}

// The codes of a word: its own few, or its long list.
struct CodeList {
    const uint8_t* p;
    size_t n;
};
CodeList codes_of(const ImportedWords& w, const ImportedWord& word) {
    if (word.long_codes >= 0) {
        const std::vector<uint8_t>& l = w.long_codes[static_cast<size_t>(word.long_codes)];
        return CodeList{l.data(), l.size()};
    }
    return CodeList{word.codes, word.code_count};
}

constexpr size_t INLINE_CODES = sizeof(ImportedWord::codes);

// Adds a code to a word's list, moving the list apart when it outgrows the
// record.
void add_code(ImportedWords* w, ImportedWord* word, uint8_t c) {
    if (word->long_codes < 0 && word->code_count < INLINE_CODES) {
        word->codes[word->code_count++] = c;
        return;
    }
    if (word->long_codes < 0) {
        word->long_codes = static_cast<int32_t>(w->long_codes.size());
        w->long_codes.emplace_back(word->codes, word->codes + word->code_count);
    }
    w->long_codes[static_cast<size_t>(word->long_codes)].push_back(c);
}

bool same_text(const ImportedWords& w, uint32_t at, const void* p, size_t n) {
    return memcmp(w.texts.data() + at, p, n) == 0;
}

bool same_codes(CodeList a, const std::vector<uint8_t>& b) {
    return a.n == b.size() && (a.n == 0 || memcmp(a.p, b.data(), a.n) == 0);
}

}  // namespace

namespace {

// The hashes of a word's reading and of the word, as the tables keep them.
void word_hashes(const KanaCode* reading_z, size_t reading_len, const char* units_z, size_t units_len,
                 uint8_t attribute, std::string_view key, uint32_t* room_hash, uint32_t* word_hash) {
    *room_hash = hash_bytes(2166136261u, reading_z, reading_len);
    uint32_t h = hash_bytes(*room_hash, units_z, units_len + 1);
    h = hash_bytes(h, &attribute, 1);
    *word_hash = hash_bytes(h, key.data(), key.size());
}

// A word's units as the dictionary files it: the mark of a rendering of
// its reading (81 01 hiragana, 81 02 katakana, 81 03 half-width) in place
// of units that are one; units_z holds 2 * MAX_WORD_UNITS + 1 bytes.
size_t filed_units(std::string_view units, const KanaCode* reading_z, char* units_z) {
    memset(units_z, 0, 2 * MAX_WORD_UNITS + 1);
    memcpy(units_z, units.data(), units.size());
    // Every code's rendering starts with a unit of lead 80..83 (a
    // single-byte unit, a mark, a kana): units that start otherwise (a
    // kanji) render no reading.
    const auto lead = units.empty() ? 0 : static_cast<uint8_t>(units[0]);
    if (lead < 0x80 || lead > 0x83) return units.size();
    for (int kind = 1; kind <= 3; ++kind) {
        if (is_rendering(units, reading_z, kind)) {
            units_z[0] = static_cast<char>(0x81);
            units_z[1] = static_cast<char>(kind);
            units_z[2] = 0;
            return 2;
        }
    }
    return units.size();
}

// The rest of import_add, once the reading's codes and the word's units
// are known.
bool add_filed(ImportedWords* w, int line, std::string_view source_line, const KanaCode* reading_z,
               size_t reading_len, const char* units_z, size_t units_len, uint32_t room_hash, uint32_t word_hash,
               uint8_t attribute, const std::vector<uint8_t>& codes, std::string_view key,
               const std::vector<CharacterChange>& changed) {
    const auto same_room = [&](const ReadingRoom& r) {
        return r.hash == room_hash && r.reading_len == reading_len && same_text(*w, r.text_at, reading_z, reading_len);
    };
    if (w->last_room == 0 || !same_room(w->rooms[w->last_room - 1])) {
        grow(&w->room_index, w->rooms.size());
        uint64_t* room_slot = find_slot(&w->room_index, room_hash, [&](uint32_t i) { return same_room(w->rooms[i]); });
        if (*room_slot == 0) {
            ReadingRoom r{};
            r.text_at = static_cast<uint32_t>(w->texts.size());
            w->texts.append(reinterpret_cast<const char*>(reading_z), reading_len);
            r.reading_len = static_cast<uint8_t>(reading_len);
            r.hash = room_hash;
            w->rooms.push_back(r);
            set_slot(room_slot, room_hash, w->rooms.size());
        }
        w->last_room = slot_index(*room_slot) + 1;
    }
    ReadingRoom& room = w->rooms[w->last_room - 1];

    grow(&w->word_index, w->words.size());
    uint64_t* word_slot = find_slot(&w->word_index, word_hash, [&](uint32_t i) {
        const ImportedWord& x = w->words[i];
        return x.hash == word_hash && x.reading_len == reading_len && x.units_len == units_len &&
               same_text(*w, x.text_at, reading_z, reading_len) &&
               same_text(*w, x.text_at + x.reading_len, units_z, units_len) && x.attribute == attribute &&
               x.key_len == key.size() && w->keys.compare(x.key_at, x.key_len, key) == 0;
    });
    const size_t room_left = MAX_USED_WRITTEN - RECORD_HEADER_SIZE - reading_len;
    if (*word_slot != 0) {
        ImportedWord& had = w->words[slot_index(*word_slot)];
        if (same_codes(codes_of(*w, had), codes)) return true;
        for (uint8_t c : codes) {
            const CodeList have_codes = codes_of(*w, had);
            bool have = false;
            for (size_t k = 0; k < have_codes.n; ++k) have = have || have_codes.p[k] == c;
            if (have) continue;
            if (have_codes.n >= MAX_POS_CODES || room.bytes + 1 > room_left) {
                import_note(w, "codes left out: the word has 29, or its reading's block is full", line,
                            source_line);
                continue;
            }
            add_code(w, &had, c);
            ++room.bytes;
        }
        return true;
    }
    const size_t bytes = units_len + 1 + codes.size();
    if (room.words >= MAX_ENTRIES) {
        import_skip(w, "words past the 100 one reading holds", line, source_line);
        return false;
    }
    if (room.bytes + bytes > room_left) {
        import_skip(w, "words past what one block holds of their reading", line, source_line);
        return false;
    }
    ++room.words;
    room.bytes += static_cast<uint32_t>(bytes);
    ImportedWord x{};
    x.text_at = static_cast<uint32_t>(w->texts.size());
    w->texts.append(reinterpret_cast<const char*>(reading_z), reading_len);
    w->texts.append(units_z, units_len);
    x.reading_len = static_cast<uint8_t>(reading_len);
    x.units_len = static_cast<uint8_t>(units_len);
    x.attribute = attribute;
    x.long_codes = -1;
    if (codes.size() > INLINE_CODES) {
        x.long_codes = static_cast<int32_t>(w->long_codes.size());
        w->long_codes.push_back(codes);
    } else {
        x.code_count = static_cast<uint8_t>(codes.size());
        if (!codes.empty()) memcpy(x.codes, codes.data(), codes.size());
    }
    x.key_at = static_cast<uint32_t>(w->keys.size());
    x.key_len = static_cast<uint32_t>(key.size());
    w->keys.append(key);
    x.hash = word_hash;
    w->words.push_back(x);
    set_slot(word_slot, word_hash, w->words.size());
    if (!changed.empty() || has_extension(units_z, units_len)) {
        note_characters(w, changed, std::string(units_z, units_len), line, std::string(source_line));
    }
    return true;
}

// The codes of a reading of plain kana (hiragana, katakana, ゔ/ヴ, ー) and
// ASCII, as reading_codes gives them; false for any other reading (one
// reading_codes would refuse, or works out through the listing's tables).
bool plain_reading_codes(std::string_view text, KanaCode* codes, size_t* n) {
    *n = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        if (!next_code_point(text, &i, &cp)) return false;
        uint8_t code;
        if (cp >= 0x3041 && cp <= 0x3093) code = static_cast<uint8_t>(cp - 0x3041 + 0x02);
        else if (cp >= 0x30A1 && cp <= 0x30F3) code = static_cast<uint8_t>(cp - 0x30A1 + 0x02);
        else if (cp == 0x3094 || cp == 0x30F4) code = 0x55;
        else if (cp == 0x30FC) code = 0x56;
        else if (cp >= 0x21 && cp <= 0x7E) code = static_cast<uint8_t>(cp + 0x80);
        else return false;
        if (*n == MAX_READING_CODES) return false;
        codes[(*n)++] = code;
    }
    return *n > 0;
}

// The units of a word as word_units gives them, for a word whose every
// character is in its own form (cp932_form changes none) and has a
// Shift-JIS form that gives it back; false for any other word.  Reads only
// the tables' entries of the word's code points below U+10000, which must
// have been worked out before (import_prepare does it).
bool plain_word_units(std::string_view raw, char* units, size_t* used) {
    *used = 0;
    if (raw.empty()) return false;
    for (size_t i = 0; i < raw.size();) {
        uint32_t cp;
        if (!next_code_point(raw, &i, &cp) || cp < 0x20 || cp == 0x7F || cp >= 0x10000) return false;
        if (cp932_form(cp) != cp) return false;
        const SjisForm f = sjis_form(cp);
        if (f.len == 0) return false;
        const auto a = static_cast<uint8_t>(f.bytes[0]);
        const SjisChar& back = f.len == 2 ? sjis_char(a, static_cast<uint8_t>(f.bytes[1])) : sjis_char(0, a);
        uint32_t back_cp = 0;
        if (!back.converts || utf8_decode(back.utf8, back.len, &back_cp) != back.len || back_cp != cp) return false;
        if (*used + 2 > 2 * MAX_WORD_UNITS) return false;
        units[*used] = f.len == 1 ? static_cast<char>(0x80) : f.bytes[0];
        units[*used + 1] = f.len == 1 ? f.bytes[0] : f.bytes[1];
        *used += 2;
    }
    return true;
}

}  // namespace

bool import_add(ImportedWords* w, int line, std::string_view source_line, std::string_view reading,
                std::string_view word, uint8_t attribute, const std::vector<uint8_t>& codes, std::string_view key) {
    // The reading and word in buffers kept from word to word (an import
    // runs on one thread): nothing is allocated for a word unless a note is
    // made.
    static std::vector<uint8_t> rc;
    static std::string units;
    static std::vector<CharacterChange> changed;
    Fault fault;
    if (!reading_codes(reading, &rc, &fault) || !word_units(word, &units, &fault, &changed)) {
        import_skip(w, fault.reason, line, source_line);
        return false;
    }
    KanaCode reading_z[MAX_READING_CODES + 1];
    copy_codes(reading_z, MAX_READING_CODES, rc);
    char units_z[2 * MAX_WORD_UNITS + 1];
    const size_t units_len = filed_units(units, reading_z, units_z);
    uint32_t room_hash, word_hash;
    word_hashes(reading_z, rc.size(), units_z, units_len, attribute, key, &room_hash, &word_hash);
    return add_filed(w, line, source_line, reading_z, rc.size(), units_z, units_len, room_hash, word_hash, attribute,
                     codes, key, changed);
}

void import_prepare(PreparedWords* p, size_t n, const PreparedTexts& texts_of, uint8_t attribute,
                    std::string_view key) {
    p->words.reserve(n);
    mem_advise_huge(p->words.data(), n * sizeof(PreparedWord));
    p->words.assign(n, PreparedWord{});
    const int shares = share_count(static_cast<long>(n), 2048);
    shares_coming(shares);
    // The Shift-JIS forms of the words' code points, worked out here (on
    // this thread, through iconv at first use) so that the threads only
    // read them: each share marks the code points it meets.
    std::vector<std::vector<uint64_t>> seen(static_cast<size_t>(shares), std::vector<uint64_t>(0x10000 / 64, 0));
    run_shares(shares, static_cast<long>(n), [&](int s, long from, long to) {
        uint64_t* bits = seen[static_cast<size_t>(s)].data();
        std::string_view reading, word;
        for (long i = from; i < to; ++i) {
            texts_of(static_cast<size_t>(i), &reading, &word);
            for (size_t at = 0; at < word.size();) {
                uint32_t cp;
                if (next_code_point(word, &at, &cp) && cp < 0x10000) bits[cp >> 6] |= uint64_t{1} << (cp & 63);
            }
        }
    });
    for (size_t k = 0; k < 0x10000 / 64; ++k) {
        uint64_t bits = 0;
        for (const std::vector<uint64_t>& b : seen) bits |= b[k];
        for (; bits != 0; bits &= bits - 1) {
            const auto cp = static_cast<uint32_t>(k * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
            const SjisForm f = sjis_form(cp);
            if (f.len == 2) sjis_char(static_cast<uint8_t>(f.bytes[0]), static_cast<uint8_t>(f.bytes[1]));
            else if (f.len == 1) sjis_char(0, static_cast<uint8_t>(f.bytes[0]));
        }
    }
    p->texts.assign(static_cast<size_t>(shares), std::string());
    run_shares(shares, static_cast<long>(n), [&](int s, long from, long to) {
        std::string& texts = p->texts[static_cast<size_t>(s)];
        texts.reserve(static_cast<size_t>(to - from) * 12);
        std::string_view reading, word;
        KanaCode reading_z[MAX_READING_CODES + 1];
        char raw_units[2 * MAX_WORD_UNITS];
        char units_z[2 * MAX_WORD_UNITS + 1];
        for (long i = from; i < to; ++i) {
            texts_of(static_cast<size_t>(i), &reading, &word);
            PreparedWord& out = p->words[static_cast<size_t>(i)];
            size_t reading_len, raw_len;
            if (!plain_reading_codes(reading, reading_z, &reading_len) || !plain_word_units(word, raw_units, &raw_len)) {
                continue;
            }
            reading_z[reading_len] = 0;
            const size_t units_len = filed_units(std::string_view(raw_units, raw_len), reading_z, units_z);
            if (has_extension(units_z, units_len)) continue;
            out.text_at = static_cast<uint32_t>(texts.size());
            out.share = static_cast<uint8_t>(s);
            out.ready = true;
            out.reading_len = static_cast<uint8_t>(reading_len);
            out.units_len = static_cast<uint8_t>(units_len);
            word_hashes(reading_z, reading_len, units_z, units_len, attribute, key, &out.room_hash, &out.word_hash);
            texts.append(reinterpret_cast<const char*>(reading_z), reading_len);
            texts.append(units_z, units_len);
        }
    });
}

bool import_add_prepared(ImportedWords* w, const PreparedWords& p, size_t i, int line, std::string_view source_line,
                         std::string_view reading, std::string_view word, uint8_t attribute,
                         const std::vector<uint8_t>& codes, std::string_view key) {
    const PreparedWord& x = p.words[i];
    if (!x.ready) return import_add(w, line, source_line, reading, word, attribute, codes, key);
    static const std::vector<CharacterChange> none;
    const char* text = p.texts[x.share].data() + x.text_at;
    return add_filed(w, line, source_line, reinterpret_cast<const KanaCode*>(text), x.reading_len,
                     text + x.reading_len, x.units_len, x.room_hash, x.word_hash, attribute, codes, key, none);
}

void import_prefetch(const ImportedWords& w, const PreparedWords& p, size_t i, bool slots) {
    const PreparedWord& x = p.words[i];
    if (!slots) {
        __builtin_prefetch(&x);
        return;
    }
    if (!x.ready) return;
    __builtin_prefetch(p.texts[x.share].data() + x.text_at);
    if (!w.room_index.slots.empty()) {
        __builtin_prefetch(&w.room_index.slots[x.room_hash & (w.room_index.slots.size() - 1)]);
    }
    if (!w.word_index.slots.empty()) {
        __builtin_prefetch(&w.word_index.slots[x.word_hash & (w.word_index.slots.size() - 1)]);
    }
}

void import_reserve(ImportedWords* w, size_t n) {
    w->words.reserve(n);
    w->rooms.reserve(n / 2);
    w->texts.reserve(n * 20);  // a reading's codes, and each word's with its units
    mem_advise_huge(w->words.data(), n * sizeof(ImportedWord));
    mem_advise_huge(w->rooms.data(), n / 2 * sizeof(ReadingRoom));
    mem_advise_huge(w->texts.data(), n * 20);
    grow(&w->word_index, n);
    grow(&w->room_index, n);
}

void import_skip(ImportedWords* w, std::string_view reason, int line, std::string_view text,
                 std::string_view kind) {
    exchange_skip(w->report, reason, line, text, kind);
}

void import_note(ImportedWords* w, std::string_view reason, int line, std::string_view text,
                 std::string_view kind) {
    exchange_note(w->report, reason, line, text, kind);
}

namespace {

// The listing lines of a run of the words, each with its line end, and
// where each ends and its hash.
struct ListingPiece {
    std::string text;
    std::vector<uint32_t> ends;
    std::vector<uint32_t> hashes;
};

void print_piece(const ImportedWords& w, size_t from, size_t to, ListingPiece* piece) {
    piece->text.reserve((to - from) * 34);
    piece->ends.reserve(to - from);
    piece->hashes.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
        const ImportedWord& word = w.words[i];
        uint8_t codes[POS_CODES_SIZE] = {};
        const CodeList all = codes_of(w, word);
        memcpy(codes, all.p, all.n < MAX_POS_CODES ? all.n : MAX_POS_CODES);
        KanaCode reading[MAX_READING_CODES + 1] = {};
        char units[2 * MAX_WORD_UNITS + 1] = {};
        memcpy(reading, w.texts.data() + word.text_at, word.reading_len);
        memcpy(units, w.texts.data() + word.text_at + word.reading_len, word.units_len);
        const size_t at = piece->text.size();
        append_listing_line(&piece->text, reading, units, word.attribute, codes);
        piece->text += '\n';
        piece->ends.push_back(static_cast<uint32_t>(piece->text.size()));
        piece->hashes.push_back(hash_bytes(2166136261u, piece->text.data() + at, piece->text.size() - at));
    }
}

}  // namespace

std::string import_listing(const ImportedWords& w) {
    // The lines are printed a run of words each on a few threads, then
    // taken in order, a line already written left out.
    const size_t n = w.words.size();
    const int shares = share_count(static_cast<long>(n), 4096);
    if (shares > 1) listing_tables_fill();  // the threads only read the tables
    std::vector<ListingPiece> pieces(static_cast<size_t>(shares));
    run_shares(shares, static_cast<long>(n), [&](int s, long from, long to) {
        print_piece(w, static_cast<size_t>(from), static_cast<size_t>(to), &pieces[static_cast<size_t>(s)]);
    });
    // A line already written is left out: the lines are looked for a group
    // of their hashes each on a few threads (a line and its repeat share
    // their hash), each keeping a table of the lines it has seen, and a
    // repeat marked; then the rest taken in order.
    std::vector<size_t> first_line(pieces.size() + 1, 0);  // of each piece, among all
    for (size_t s = 0; s < pieces.size(); ++s) first_line[s + 1] = first_line[s] + pieces[s].ends.size();
    std::vector<uint8_t> repeat(first_line.back(), 0);
    const int groups = shares > 1 ? shares_threads() + 1 : 1;
    run_shares(groups, groups, [&](int group, long, long) {
        struct Kept {
            uint32_t piece, k;
        };
        std::vector<Kept> kept;
        ImportIndex seen;
        grow(&seen, n / static_cast<size_t>(groups) + 1);
        const auto line_of = [&](uint32_t s, uint32_t k) {
            const ListingPiece& p = pieces[s];
            const size_t at = k == 0 ? 0 : p.ends[k - 1];
            return std::string_view(p.text).substr(at, p.ends[k] - at);
        };
        for (uint32_t s = 0; s < pieces.size(); ++s) {
            const ListingPiece& p = pieces[s];
            for (uint32_t k = 0; k < p.ends.size(); ++k) {
                const uint32_t h = p.hashes[k];
                if (static_cast<int>((h >> 24) % static_cast<uint32_t>(groups)) != group) continue;
                const std::string_view line = line_of(s, k);
                grow(&seen, kept.size());
                uint64_t* slot = find_slot(&seen, h, [&](uint32_t i) { return line_of(kept[i].piece, kept[i].k) == line; });
                if (*slot != 0) {
                    repeat[first_line[s] + k] = 1;
                    continue;
                }
                kept.push_back(Kept{s, k});
                set_slot(slot, h, kept.size());
            }
        }
    });
    size_t size = 0;
    for (const ListingPiece& p : pieces) size += p.text.size();
    std::string out;
    out.reserve(size);
    mem_advise_huge(out.data(), size);
    w.report->words = 0;
    for (size_t s = 0; s < pieces.size(); ++s) {
        const ListingPiece& p = pieces[s];
        size_t begin = 0;  // of the piece's lines not yet written
        for (size_t k = 0; k < p.ends.size(); ++k) {
            const size_t line_at = k == 0 ? 0 : p.ends[k - 1];
            if (repeat[first_line[s] + k] != 0) {
                out.append(p.text, begin, line_at - begin);
                begin = p.ends[k];
                continue;
            }
            ++w.report->words;
        }
        out.append(p.text, begin, p.text.size() - begin);
    }
    return out;
}

void set_qira_comment(std::string* out, uint8_t attribute, const uint8_t* codes, size_t n) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    char buf[8 + 3 * 256];
    memcpy(buf, "qira:", 5);
    buf[5] = HEX[attribute >> 4];
    buf[6] = HEX[attribute & 0x0F];
    buf[7] = ':';
    size_t len = 8;
    for (size_t i = 0; i < n && i < 256; ++i) {
        if (i > 0) buf[len++] = ',';
        buf[len++] = HEX[codes[i] >> 4];
        buf[len++] = HEX[codes[i] & 0x0F];
    }
    out->assign(buf, len);
}

ExportWord export_word(const DicWordList& list, size_t i) {
    const DicWordRef& r = list.words[i];
    const uint8_t* b = list.bytes.data();
    return ExportWord{b + r.reading_at, r.reading_len, reinterpret_cast<const char*>(b + r.at), r.units_len,
                      b + r.at + r.units_len + 1, r.code_count, r.attribute};
}

DicWordLists word_lists_of(const std::vector<DicWord>& words) {
    const int count = share_count(static_cast<long>(words.size()), 1024);
    DicWordLists lists(static_cast<size_t>(count));
    for (int s = 0; s < count; ++s) {
        DicWordList& list = lists[static_cast<size_t>(s)];
        const size_t from = words.size() * static_cast<size_t>(s) / static_cast<size_t>(count);
        const size_t to = words.size() * static_cast<size_t>(s + 1) / static_cast<size_t>(count);
        list.words.reserve(to - from);
        for (size_t i = from; i < to; ++i) {
            const DicWord& w = words[i];
            DicWordRef r{};
            r.reading_at = static_cast<uint32_t>(list.bytes.size());
            list.bytes.insert(list.bytes.end(), w.reading.begin(), w.reading.end());
            r.at = static_cast<uint32_t>(list.bytes.size());
            list.bytes.insert(list.bytes.end(), w.units.begin(), w.units.end());
            list.bytes.push_back(w.attribute);
            list.bytes.insert(list.bytes.end(), w.codes.begin(), w.codes.end());
            r.reading_len = static_cast<uint16_t>(w.reading.size());
            r.units_len = static_cast<uint16_t>(w.units.size());
            r.code_count = static_cast<uint16_t>(w.codes.size());
            r.attribute = w.attribute;
            list.words.push_back(r);
        }
    }
    return lists;
}

namespace {

// The reading's text of export_texts, and the word's.
bool export_reading(const ExportWord& w, ExchangeReport* report, ReadingText* reading) {
    if (w.reading != reading->codes || w.reading_len != reading->n) {
        reading->codes = w.reading;
        reading->n = w.reading_len;
        reading->ok = reading_text(w.reading, w.reading_len, &reading->text);
    }
    if (!reading->ok) {
        exchange_skip(report, "words whose reading has a code that stands for no character", 0, listed_word(w));
        return false;
    }
    return true;
}

bool export_word_text(const ExportWord& w, ExchangeReport* report, std::string* word) {
    if (!word_text(w.units, w.units_len, w.reading, w.reading_len, word)) {
        exchange_skip(report, "words with a unit that stands for no printable character", 0, listed_word(w));
        return false;
    }
    return true;
}

}  // namespace

bool export_texts(const ExportWord& w, ExchangeReport* report, ReadingText* reading, std::string* word) {
    return export_reading(w, report, reading) && export_word_text(w, report, word);
}

bool export_texts(const ExportWord& w, ExchangeReport* report, std::string* reading, std::string* word) {
    if (!reading_text(w.reading, w.reading_len, reading)) {
        exchange_skip(report, "words whose reading has a code that stands for no character", 0, listed_word(w));
        return false;
    }
    if (!word_text(w.units, w.units_len, w.reading, w.reading_len, word)) {
        exchange_skip(report, "words with a unit that stands for no printable character", 0, listed_word(w));
        return false;
    }
    return true;
}

std::string listed_word(const ExportWord& w) {
    // The listing's tables are filled at first use: the shares of an export
    // print their few lines one at a time.
    static std::mutex one_at_a_time;
    const std::lock_guard<std::mutex> lock(one_at_a_time);
    KanaCode r[MAX_READING_CODES + 1] = {};
    memcpy(r, w.reading, w.reading_len < MAX_READING_CODES ? w.reading_len : MAX_READING_CODES);
    uint8_t cs[POS_CODES_SIZE] = {};
    memcpy(cs, w.codes, w.code_count < MAX_POS_CODES ? w.code_count : MAX_POS_CODES);
    return listing_line(r, std::string(w.units, w.units_len).c_str(), w.attribute, cs);
}

void note_word_extensions(ExchangeReport* report, const ExportWord& w) {
    if (has_extension(w.units, w.units_len)) note_extensions(report, std::string(w.units, w.units_len), 0, listed_word(w), true);
}

void note_word(WordNote* note, const ExchangeOptions& options, ExchangeReport* report, const ExportWord& w) {
    std::vector<ExchangeTally>& tallies = note->skipped ? report->skipped : report->noted;
    // A tally of notes of no line takes each as an example until it has its
    // few: once it counts more than it shows, it takes no more.
    if (!options.every_note && note->tally < tallies.size()) {
        ExchangeTally& t = tallies[note->tally];
        if (t.count > t.examples.size()) {
            ++t.count;
            return;
        }
    }
    if (note->skipped) exchange_skip(report, note->reason, 0, listed_word(w));
    else exchange_note(report, note->reason, 0, listed_word(w));
    if (note->tally >= tallies.size()) {
        for (size_t i = 0; i < tallies.size(); ++i) {
            if (tallies[i].reason == note->reason) note->tally = i;
        }
    }
}

std::string decoded(const std::string& bytes, const char* from) {
    std::string out;
    if (strcmp(from, "EUC-JP") == 0) euc_jp_to_utf8(bytes, &out, REPLACEMENT);
    else convert_text("UTF-8", from, bytes, &out, REPLACEMENT);
    return out;
}

std::string utf16_decoded(const std::string& bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    const auto unit = [&](size_t i) {
        const uint32_t a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        uint32_t cp = unit(i);
        i += 2;
        bool whole = cp < 0xD800 || cp > 0xDFFF;  // not a surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < bytes.size()) {
            const uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
                whole = true;
            }
        }
        if (whole) {
            append_utf8(&out, cp);
        } else {
            out += REPLACEMENT;
        }
    }
    if (i < bytes.size()) out += REPLACEMENT;  // an odd byte at the end
    return out;
}

namespace {

// CP932's forms of JIS X 0208 characters back to the forms EUC-JP has (the
// reverse of cp932_form).
uint32_t jis_form(uint32_t cp) {
    switch (cp) {
        case 0xFF5E: return 0x301C;
        case 0x2225: return 0x2016;
        case 0xFF0D: return 0x2212;
        case 0x2015: return 0x2014;
        case 0xFFE0: return 0x00A2;
        case 0xFFE1: return 0x00A3;
        case 0xFFE2: return 0x00AC;
        default: return cp;
    }
}

}  // namespace

bool append_euc_jp(const char* utf8, size_t n, bool voiced_mark, std::string* out) {
    const size_t start = out->size();
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = b;
        size_t len = 1;
        if (b >= 0x80) len = utf8_decode(utf8 + i, n - i, &cp);
        if (len == 0) {
            out->resize(start);
            return false;
        }
        i += len;
        const bool voiced = cp == 0x3094 && voiced_mark;  // ゔ as う゛
        const EucJpForm f = euc_jp_form(voiced ? 0x3046 : jis_form(cp));
        const EucJpForm mark = voiced ? euc_jp_form(0x309B) : EucJpForm{1, {}};
        if (f.len == 0 || mark.len == 0) {
            out->resize(start);
            return false;
        }
        out->append(f.bytes, f.len);
        if (voiced) out->append(mark.bytes, mark.len);
    }
    return true;
}

namespace {

// The EUC-JP forms of the Shift-JIS characters, worked out a lead byte's
// row at a time (row 0: the single-byte characters) the first time one of
// the row is asked for: each character's UTF-8 form, in the form EUC-JP has
// (jis_form), through iconv at once.
struct UnitRow {
    bool known;
    EucJpForm form[256];
};
UnitRow* unit_rows[256];  // allocated at first use, kept for the run

const EucJpForm& unit_euc_jp(uint8_t lead, uint8_t b) {
    UnitRow*& row = unit_rows[lead];
    if (row == nullptr) row = new UnitRow{};
    if (!row->known) {
        uint32_t cps[256];
        uint8_t which[256];
        size_t n = 0;
        for (unsigned t = 0; t < 256; ++t) {
            const bool pair = lead != 0;
            if (pair && !is_sjis_trail(static_cast<uint8_t>(t))) continue;
            const SjisChar& c = sjis_char(lead, static_cast<uint8_t>(t));
            uint32_t cp = 0;
            if (!c.converts || utf8_decode(c.utf8, c.len, &cp) != c.len) continue;
            cps[n] = jis_form(cp);
            which[n++] = static_cast<uint8_t>(t);
        }
        EucJpForm forms[256];
        euc_jp_forms(cps, n, forms);
        for (size_t i = 0; i < n; ++i) row->form[which[i]] = forms[i];
        row->known = true;
    }
    return row->form[b];
}

// Appends the EUC-JP form of the Shift-JIS character of len bytes (1 or 2);
// false when it has none.
bool append_sjis_euc_jp(const char* sjis, size_t len, TextOut* out) {
    const auto a = static_cast<uint8_t>(sjis[0]);
    const EucJpForm& f = len == 2 ? unit_euc_jp(a, static_cast<uint8_t>(sjis[1])) : unit_euc_jp(0, a);
    if (f.len == 0) return false;
    out->put(f.bytes, f.len);
    return true;
}

// What an export in EUC-JP makes of each 2-byte unit of a word, a row of
// the unit's first byte at a time, worked out the first time one of the row
// is asked for: its EUC-JP form, len 0 when it has none, or len UNIT_NO_TEXT
// when word_text finds it no printable character.
constexpr uint8_t UNIT_NO_TEXT = 0xFF;
struct WordUnitRow {
    bool known;
    EucJpForm form[256];
};
WordUnitRow* word_unit_rows[256];  // allocated at first use, kept for the run

const EucJpForm& word_unit_euc_jp(uint8_t a, uint8_t b) {
    WordUnitRow*& row = word_unit_rows[a];
    if (row == nullptr) row = new WordUnitRow{};
    if (!row->known) {
        for (unsigned t = 0; t < 256; ++t) {
            const auto c = static_cast<uint8_t>(t);
            EucJpForm& f = row->form[t];
            f = EucJpForm{UNIT_NO_TEXT, {}};
            // As word_text judges a unit: a printable single byte after 0x80,
            // or a lead and trail byte, whose character converts both ways.
            const bool single = a == 0x80;
            if (single ? !((c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xDF)) : !is_sjis_lead(a) || !is_sjis_trail(c)) {
                continue;
            }
            const SjisChar& ch = single ? sjis_char(0, c) : sjis_char(a, c);
            if (!ch.converts || !ch.round_trips) continue;
            f = single ? unit_euc_jp(0, c) : unit_euc_jp(a, c);
        }
        row->known = true;
    }
    return row->form[b];
}

}  // namespace

bool export_texts_euc_jp(const ExportWord& w, ExchangeReport* report, ReadingText* reading, std::string* word,
                         bool* euc_jp) {
    if (w.reading != reading->codes || w.reading_len != reading->n) {
        reading->codes = w.reading;
        reading->n = w.reading_len;
        reading->ok = true;
        for (size_t i = 0; i < w.reading_len; ++i) reading->ok = reading->ok && CODE_TEXTS.of[w.reading[i]].len != 0;
        reading->text.clear();
    }
    if (!export_reading(w, report, reading)) return false;
    const char* units = w.units;
    const size_t n = w.units_len;
    word->clear();
    bool whole = n >= 2 && !(n == 2 && static_cast<uint8_t>(units[0]) == 0x81 && units[1] >= 1 && units[1] <= 3);
    bool has = true;
    if (whole) {
        TextOut euc(word);
        for (size_t i = 0; i + 1 < n && whole; i += 2) {
            const EucJpForm& f = word_unit_euc_jp(static_cast<uint8_t>(units[i]), static_cast<uint8_t>(units[i + 1]));
            if (f.len == UNIT_NO_TEXT) whole = false;
            else if (f.len == 0) has = false;
            else if (has) euc.put(f.bytes, f.len);
        }
    }
    if (!whole) {
        // A rendering of the reading, or a unit word_text refuses: judged
        // and converted as the word's text is.
        if (!export_word_text(w, report, nullptr)) return false;
        has = word_euc_jp(w, word);
    }
    *euc_jp = has;
    return true;
}

bool reading_euc_jp(const uint8_t* codes, size_t n, bool voiced_mark, std::string* out) {
    // Each code's form, worked out at first use.
    struct CodeForm {
        bool known;
        uint8_t len;
        char bytes[6];
    };
    static CodeForm forms[2][256];
    out->clear();
    TextOut euc(out);
    for (size_t i = 0; i < n; ++i) {
        CodeForm& f = forms[voiced_mark][codes[i]];
        if (!f.known) {
            const CodeText& t = CODE_TEXTS.of[codes[i]];
            std::string bytes;
            f.known = true;
            f.len = 0;
            if (t.len > 0 && euc_jp_bytes(std::string(t.bytes, t.len), voiced_mark, &bytes) && bytes.size() <= sizeof f.bytes) {
                f.len = static_cast<uint8_t>(bytes.size());
                memcpy(f.bytes, bytes.data(), bytes.size());
            }
        }
        if (f.len == 0) return false;
        euc.put(f.bytes, f.len);
    }
    return true;
}

bool word_euc_jp(const ExportWord& w, std::string* out) {
    out->clear();
    TextOut euc(out);
    const char* units = w.units;
    const size_t n = w.units_len;
    if (n == 2 && static_cast<uint8_t>(units[0]) == 0x81 && units[1] >= 1 && units[1] <= 3) {
        char text[DISPLAY_TEXT_MAX + 1];
        const size_t len = reading_form_text(static_cast<uint8_t>(units[1]), w.reading, w.reading_len, text);
        for (size_t i = 0; i < len;) {
            const size_t l = sjis_char_length(text + i, len - i);
            if (!append_sjis_euc_jp(text + i, l, &euc)) return false;
            i += l;
        }
        return true;
    }
    for (size_t i = 0; i + 1 < n; i += 2) {
        const bool single = static_cast<uint8_t>(units[i]) == 0x80;
        if (!append_sjis_euc_jp(single ? &units[i + 1] : &units[i], single ? 1 : 2, &euc)) return false;
    }
    return true;
}

namespace {

// Fills the tables of the rows the words' texts want when euc_jp is set:
// the EUC-JP forms of the Shift-JIS rows (row 0: the single bytes) and of
// the reading codes.
void fill_rows(const bool* row, bool euc_jp) {
    if (!euc_jp) return;
    // The EUC-JP rows, each from the tables (a few microseconds a row).
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (row[lead] && (lead == 0 || is_sjis_lead(static_cast<uint8_t>(lead)))) unit_euc_jp(static_cast<uint8_t>(lead), 0x40);
    }
    for (unsigned a = 1; a < 256; ++a) {
        if (row[a]) word_unit_euc_jp(static_cast<uint8_t>(a), 0x40);
    }
    std::string scratch;
    for (unsigned c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        reading_euc_jp(&code, 1, false, &scratch);
        reading_euc_jp(&code, 1, true, &scratch);
    }
}

}  // namespace

bool export_writes_euc_jp(const ExchangeFormat& format, const ExchangeOptions& options) {
    const std::string name = format.name;
    return (name == "skk" && options.encoding != "utf-8") || (name == "anthy" && options.encoding == "euc-jp");
}

void export_tables_fill(const ExchangeFormat& format, const ExchangeOptions& options) {
    // Every row but the user-defined characters' (F0..F9), which few words
    // hold and which have no EUC-JP form.
    bool row[256] = {};
    for (unsigned lead = 0x80; lead < 256; ++lead) row[lead] = lead < 0xF0 || lead > 0xF9;
    fill_rows(row, export_writes_euc_jp(format, options));
}

void put_piece(const ExchangeOptions& options, std::vector<std::string>* pieces, std::string&& piece) {
    if (piece.empty()) return;
    if (options.emit) options.emit(piece);
    else pieces->push_back(std::move(piece));
}

void export_in_shares(const DicWordLists& words, bool euc_jp, const ExchangeOptions& options,
                      std::vector<std::string>* pieces, ExchangeReport* report,
                      const std::function<void(const DicWordList& list, ExportShare* share)>& write) {
    const auto count = static_cast<int>(words.size());
    std::vector<ExportShare> shares(words.size());
    if (count > 1) shares_coming(count);
    if (count > 1 && euc_jp) {
        // The EUC-JP rows of every unit, of the kana a reading is rendered
        // in, and of the single bytes.
        // Each list looked through on the shares' threads.
        std::vector<std::array<bool, 256>> seen(words.size());
        run_shares(count, count, [&](int s, long, long) {
            const DicWordList& list = words[static_cast<size_t>(s)];
            std::array<bool, 256>& r = seen[static_cast<size_t>(s)];
            r.fill(false);
            for (const DicWordRef& w : list.words) {
                const uint8_t* u = list.bytes.data() + w.at;
                for (size_t i = 0; i + 1 < w.units_len; i += 2) r[u[i]] = true;
            }
        });
        bool row[256] = {};
        row[0] = row[0x81] = row[0x82] = row[0x83] = true;
        for (const std::array<bool, 256>& r : seen) {
            for (size_t b = 0; b < r.size(); ++b) row[b] = row[b] || r[b];
        }
        fill_rows(row, euc_jp);
    }
    // The share that finds the texts before its own all made puts them, and
    // those made while it does; one share at a time puts texts.
    // Texts handed out and scratch buffers are kept for later shares: their
    // memory is not asked of the system again.
    std::mutex putting;
    std::vector<uint8_t> made(words.size(), 0);
    size_t next = 0;  // the first share whose text is not put
    bool busy = false;
    std::vector<std::string> spare;
    const auto take = [&spare](std::string* into) {
        if (spare.empty()) return;
        into->swap(spare.back());
        spare.pop_back();
        into->clear();
    };
    run_shares(count, count, [&](int s, long, long) {
        ExportShare* share = &shares[static_cast<size_t>(s)];
        {
            const std::lock_guard<std::mutex> lock(putting);
            take(&share->text);
            take(&share->scratch);
        }
        write(words[static_cast<size_t>(s)], share);
        std::unique_lock<std::mutex> lock(putting);
        spare.push_back(std::move(share->scratch));
        made[static_cast<size_t>(s)] = 1;
        if (busy) return;  // the share putting texts takes this one too
        busy = true;
        while (next < made.size() && made[next]) {
            std::string text = std::move(shares[next++].text);
            lock.unlock();
            if (options.emit) {
                if (!text.empty()) options.emit(text);
            } else {
                put_piece(options, pieces, std::move(text));
            }
            lock.lock();
            if (options.emit) spare.push_back(std::move(text));
        }
        busy = false;
    });
    for (const ExportShare& s : shares) merge_report(report, s.report);
}

void merge_report(ExchangeReport* into, const ExchangeReport& share) {
    into->lines += share.lines;
    into->words += share.words;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<ExchangeTally>& to = pass == 0 ? into->skipped : into->noted;
        for (const ExchangeTally& t : pass == 0 ? share.skipped : share.noted) {
            ExchangeTally* u = nullptr;
            for (ExchangeTally& x : to) {
                if (x.reason == t.reason) u = &x;
            }
            if (u == nullptr) {
                to.push_back(ExchangeTally{t.reason, 0, {}, {}, 0, 0, {}});
                u = &to.back();
            }
            u->count += t.count;
            // The share's first notes are its examples: those the tally
            // still has room for.
            for (const ExchangeNote& e : t.examples) {
                if (u->examples.size() < EXCHANGE_EXAMPLES) u->examples.push_back(e);
            }
            for (const auto& [kind, n] : t.kinds) {
                bool had = false;
                for (auto& k : u->kinds) {
                    if (k.first == kind) {
                        k.second += n;
                        had = true;
                    }
                }
                if (!had) u->kinds.emplace_back(kind, n);
            }
        }
    }
    into->notes.insert(into->notes.end(), share.notes.begin(), share.notes.end());
}

bool euc_jp_bytes(const std::string& utf8, bool voiced_mark, std::string* out) {
    out->clear();
    return append_euc_jp(utf8.data(), utf8.size(), voiced_mark, out);
}
