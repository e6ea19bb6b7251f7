// What every exchange format shares: readings and words between this
// dictionary's codes and units and Unicode text, the "qira:" comment, the
// lines and encodings of a source text, and the gathering of imported words
// into one listing.  Used by the format files only (tabbed.cc, skk.cc,
// ipadic.cc); the command line sees exchange.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dic/format.h"
#include "exchange/exchange.h"
#include "platform/fault.h"

// U+FFFD: stands for bytes that did not decode.
constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";

// The next code point of UTF-8 text at *i; false (and *i moved past one
// byte) when the bytes there are not a whole, well-formed character.
bool next_code_point(std::string_view s, size_t* i, uint32_t* cp);
bool valid_utf8(std::string_view s);
void append_utf8(std::string* out, uint32_t cp);
bool ends_with(const std::string& s, const std::string& end);

// The reading field of another input method: hiragana, ゔ for ヴ, ASCII as
// ASCII.  False when a code stands for no character.
bool reading_text(const uint8_t* codes, size_t n, std::string* out);
// The codes of a reading from another input method: hiragana or katakana,
// ヴ/ゔ, ー, ASCII, full-width ASCII, half-width katakana.  False with the
// reason (REFUSED, or TOO_BIG past 32 codes) when the dictionary cannot hold
// it.
bool reading_codes(std::string_view text, std::vector<uint8_t>* codes, Fault* fault);
// A character of a word that became another: a JIS X 0208 character in a
// form other than CP932's (〜 U+301C for ～ U+FF5E), as CP932 has it.
struct CharacterChange {
    uint32_t from, to;
};
// The units of a word from another input method, with the characters that
// took CP932's form (when changed is given); false with the reason
// (REFUSED, or TOO_BIG past 32 characters) when the dictionary cannot hold
// it.
bool word_units(std::string_view raw, std::string* units, Fault* fault, std::vector<CharacterChange>* changed = nullptr);
// What a Shift-JIS lead byte's character is when it lies outside JIS X 0208
// and NEC's row 13 (IBM extensions, user-defined characters); nullptr inside.
const char* sjis_extension(uint8_t lead);
// Notes each character of the units outside JIS X 0208 and NEC's row 13;
// in an export, a user-defined character also as the private-use character
// it is written as.
void note_extensions(ExchangeReport* report, const std::string& units, int line, const std::string& text,
                     bool exporting);
// The word text of a dictionary word (its n bytes of units) as Unicode
// text (out nullptr: only whether it has one); false when a unit stands for
// no printable character.
bool word_text(const char* units, size_t n, const uint8_t* reading, size_t reading_len, std::string* out);
// A code string NUL-terminated in out (n + 1 bytes, zeroed), at most n of the
// codes.
void copy_codes(uint8_t* out, size_t n, const std::vector<uint8_t>& codes);

// "qira:AA:CC,CC" (hex) read back (false, nothing changed, when the
// comment is not one).
bool parse_qira_comment(const std::string& comment, uint8_t* attribute, std::vector<uint8_t>* codes);
// The comment export writes for a word, "qira:AA:CC,CC", into *out (its
// room kept from word to word).
void set_qira_comment(std::string* out, uint8_t attribute, const uint8_t* codes, size_t n);
// Whether a unit of the n bytes of units lies outside JIS X 0208 and NEC's
// row 13 (what note_extensions notes).
bool has_extension(const char* units, size_t n);
// UTF-8 text as EUC-JP, CP932's forms of JIS X 0208 characters (～) in the
// forms EUC-JP has (〜), and ゔ, which JIS X 0208 lacks, as う゛ when
// voiced_mark is set; false when a character has no EUC-JP form.
bool euc_jp_bytes(const std::string& utf8, bool voiced_mark, std::string* out);
// The same appended to *out; false, *out as it was, when a character has
// none.
bool append_euc_jp(const char* utf8, size_t n, bool voiced_mark, std::string* out);

// Bytes gathered in a small buffer and appended to a string a buffer's worth
// at a time: one append for the text of most words.
struct TextOut {
    std::string* out;
    size_t n = 0;
    char buf[256];
    explicit TextOut(std::string* o) : out(o) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    ~TextOut() { flush(); }
    void put(char c) { put(&c, 1); }
    void put(const char* p, size_t len) {
        if (out == nullptr) return;  // the text only judged
        if (len > sizeof buf - n) {
            flush();
            if (len > sizeof buf) {
                out->append(p, len);
                return;
            }
        }
        memcpy(buf + n, p, len);
        n += len;
    }
    void flush() {
        if (out != nullptr) out->append(buf, n);
        n = 0;
    }
};

// Export: the words of a list one at a time, as views into it.
struct ExportWord {
    const uint8_t* reading;
    size_t reading_len;
    const char* units;
    size_t units_len;
    const uint8_t* codes;
    size_t code_count;
    uint8_t attribute;
};
ExportWord export_word(const DicWordList& list, size_t i);
// The words as lists, for a writer of lists: one, or for many words a few of
// about the same size.
DicWordLists word_lists_of(const std::vector<DicWord>& words);
// A word as one listing line (without its line end), for examples.
std::string listed_word(const ExportWord& w);
// The reading and the word's text as an export writes them (UTF-8), into
// buffers the caller keeps from word to word; false, the word skipped and
// counted under its reason, when either holds a code that stands for no
// character.
bool export_texts(const ExportWord& w, ExchangeReport* report, std::string* reading, std::string* word);
// The same with the reading's text kept from word to word: the words of a
// record share their reading's codes, and a word whose reading is the last
// one's (the same codes in the same place) takes its text again.  word
// nullptr: the word's text only judged.
struct ReadingText {
    const uint8_t* codes = nullptr;
    size_t n = 0;
    bool ok = false;
    std::string text;
};
bool export_texts(const ExportWord& w, ExchangeReport* report, ReadingText* reading, std::string* word);
// The same for an export in EUC-JP: the reading judged (its text not
// made: reading->text is left empty), and the word's text in EUC-JP as
// word_euc_jp gives it into *word, with *euc_jp false when a character of
// it has no EUC-JP form (the skips those of export_texts, no UTF-8 text
// made).
bool export_texts_euc_jp(const ExportWord& w, ExchangeReport* report, ReadingText* reading, std::string* word,
                         bool* euc_jp);
// The reading and the word's text in EUC-JP, as euc_jp_bytes gives their
// reading_text and word_text (which must have been true); false when a
// character has no EUC-JP form.
bool reading_euc_jp(const uint8_t* codes, size_t n, bool voiced_mark, std::string* out);
bool word_euc_jp(const ExportWord& w, std::string* out);
// Notes each unit of the word outside JIS X 0208 and NEC's row 13, as
// note_extensions does for an export (nothing made when it has none).
void note_word_extensions(ExchangeReport* report, const ExportWord& w);

// A piece of an export's text: handed to options.emit, or else kept in the
// pieces (an empty one is left out).
void put_piece(const ExchangeOptions& options, std::vector<std::string>* pieces, std::string&& piece);

// Export on a few threads: each list of words a share, written by
// write(list, share) into the share's own text and report.  Whatever the
// words' texts want of the tables filled at first use (their Shift-JIS rows,
// and EUC-JP's when euc_jp is set) is filled first, so that the shares only
// read them.  The texts are put in share order (each as soon as it and those
// before it are made), and the reports merged into *report as one run over
// all the words would have made them.
struct ExportShare {
    std::string text;
    std::string scratch;  // for the share's own use (its room kept for a later share)
    ExchangeReport report;
};
void export_in_shares(const DicWordLists& words, bool euc_jp, const ExchangeOptions& options,
                      std::vector<std::string>* pieces, ExchangeReport* report,
                      const std::function<void(const DicWordList& list, ExportShare* share)>& write);
// Adds a share's report to *into as though its notes had been made there,
// after those of *into (notes of no line, as an export makes them).
void merge_report(ExchangeReport* into, const ExchangeReport& share);

// A note (or skip) an export makes of one reason for many words, made as
// exchange_note makes it while the reason's tally still takes examples or
// every note is kept; past that only counted, the word's listing line never
// made.  The reason must outlive the counter.
struct WordNote {
    const char* reason;
    bool skipped;
    size_t tally = SIZE_MAX;  // its tally, once made
};
void note_word(WordNote* note, const ExchangeOptions& options, ExchangeReport* report, const ExportWord& w);

// Calls visit(line number from 1, line) for each line of the text, without
// its line end ("\r\n" or "\n").
template <typename Visit>
void for_each_line(const std::string& text, Visit visit) {
    int n = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        visit(++n, line);
        pos = end + 1;
    }
}

// Source bytes as UTF-8; bytes that do not decode become REPLACEMENT, and a
// line that holds one is refused by the caller.
std::string decoded(const std::string& bytes, const char* from);
// UTF-16 decoded by 2-byte units, so that a unit that is no character (a
// lone surrogate) or an odd byte at the end becomes one REPLACEMENT and the
// units after it stay in step.
std::string utf16_decoded(const std::string& bytes, bool big_endian);

// The words of an import, merged, on their way to a listing.  The key tells
// the lines of one word: lines with the same reading, word, attribute and
// key merge, their codes joined.  A reading keeps at most the words and
// bytes one record can hold.  Words are fixed records in one array, found
// through open-addressed tables of indexes (no allocation a word).
struct ImportedWord {
    uint32_t text_at;     // its reading's codes, then its units, in ImportedWords::texts
    uint8_t reading_len;
    uint8_t units_len;
    uint8_t attribute;
    uint8_t code_count;   // of codes, when long_codes is -1
    uint8_t codes[4];
    int32_t long_codes;   // past 4 codes: its list in ImportedWords::long_codes, else -1
    uint32_t key_at, key_len;  // the caller's key, in ImportedWords::keys
    uint32_t hash;
};
struct ReadingRoom {
    uint32_t text_at;     // the reading's codes, in ImportedWords::texts
    uint8_t reading_len;
    uint16_t words;
    uint32_t bytes;
    uint32_t hash;
};
// Slots of an open-addressed table: an entry's hash in the high half, its
// index + 1 in the low half; 0 for an empty slot.
struct ImportIndex {
    std::vector<uint64_t> slots;
};
struct ImportedWords {
    ExchangeReport* report;
    std::vector<ImportedWord> words;
    std::vector<ReadingRoom> rooms;
    ImportIndex word_index, room_index;
    std::string texts;
    std::string keys;
    std::vector<std::vector<uint8_t>> long_codes;
    size_t last_room;  // the room of the last word added, + 1 (words of a reading mostly come together)
};

// Adds a word (reading and word as Unicode text) from the source line, or
// merges it into the word it repeats; false, counted as skipped once, when
// the dictionary cannot hold it.  Its characters that changed, or that a
// PC-98 may not show, are noted.
bool import_add(ImportedWords* w, int line, std::string_view source_line, std::string_view reading,
                std::string_view word, uint8_t attribute, const std::vector<uint8_t>& codes, std::string_view key);
// The reading codes and units of words worked out ahead of import_add, side
// by side on a few threads (import_prepare), where import_add would work
// each out as it came.  A word is ready when it needs nothing of the
// sequential path: its characters all have plain forms (no character that
// takes CP932's form or lies outside JIS X 0208 and row 13, no reading
// character past plain kana and ASCII) and it fits; any other word, one the
// dictionary cannot hold among them, is left to import_add itself.
struct PreparedWord {
    uint32_t text_at;  // its reading's codes, then its units, in its share's text
    uint8_t share;
    bool ready;
    uint8_t reading_len, units_len;
    uint32_t room_hash, word_hash;
};
struct PreparedWords {
    std::vector<PreparedWord> words;
    std::vector<std::string> texts;  // a share's
};
// The reading and word (Unicode text) of the word i, for import_prepare;
// called from several threads at once, so it must only read.
using PreparedTexts = std::function<void(size_t i, std::string_view* reading, std::string_view* word)>;
// Works out the n words texts_of gives, each to be added with the attribute
// and key given here.
void import_prepare(PreparedWords* p, size_t n, const PreparedTexts& texts_of, uint8_t attribute,
                    std::string_view key);
// import_add of the word i of p (with the same texts, attribute and key it
// was prepared with): the same words, merges, skips and notes.
bool import_add_prepared(ImportedWords* w, const PreparedWords& p, size_t i, int line, std::string_view source_line,
                         std::string_view reading, std::string_view word, uint8_t attribute,
                         const std::vector<uint8_t>& codes, std::string_view key);
// Asks for what import_add_prepared of the word i will read, ahead of it (a
// hint: nothing changes): its record, or (once the record is at hand) its
// text and the table slots it would take.
void import_prefetch(const ImportedWords& w, const PreparedWords& p, size_t i, bool slots);
// Makes room for about n words at once (their tables need not grow).
void import_reserve(ImportedWords* w, size_t n);
void import_skip(ImportedWords* w, std::string_view reason, int line, std::string_view text,
                 std::string_view kind = "");
void import_note(ImportedWords* w, std::string_view reason, int line, std::string_view text,
                 std::string_view kind = "");
// The listing, a word that repeats another whole (a line with the comment
// and one without it can make one) written once; sets report->words.
std::string import_listing(const ImportedWords& w);
