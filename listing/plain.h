// The listing/ room (qira_listing): the plain listing (plain.h) and the
// exact listing (exact.h), each one's reader beside its writer.  It uses
// dic/ (and, to print a large file in shares, shares/).
//
// Dictionary listings: the text form of a dictionary that `qiradic` builds
// from and dumps to.
//
// A listing is UTF-8 text, one word a line; blank lines and lines whose first
// non-blank character is '#' are ignored.  Fields are separated by blanks or
// tabs:
//
//   READING  WORD  ATTRIBUTE  [CODE ...]
//
//   READING    the reading in hiragana (ヴ, ー, ASCII and full-width ASCII
//              allowed), at most 32 codes
//   WORD       the word's text, at most 32 characters; or @hira, @kata, @half
//              for a word written as its reading in hiragana, katakana or
//              half-width katakana
//   ATTRIBUTE  the attribute byte, two hex digits 00..7F
//   CODE       a part-of-speech code, two hex digits 01..7F (at most 29)
//
// Lines with the same reading make one record, their words in line order.
// Escapes for what plain text cannot say: in a READING, \[HH] is the raw code
// HH; in a WORD, \[HHHH] is the raw 2-byte unit HHHH and \[] alone is a word
// of no units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dic/walk.h"
#include "dic/writer.h"
#include "platform/fault.h"

// A listing line is one word of the dictionary writer (DicWord); a line that
// does not parse is a Fault of kind REFUSED with its line.

// The blank- or tab-separated fields of a line, and one hex digit's value
// (-1 when it is none).
std::vector<std::string> listing_fields(const std::string& line);
// The line of text at *pos, without its line end (LF, or CR LF) and, for the
// first line, a UTF-8 byte-order mark; moves *pos past it.  False at the end
// of the text.
bool next_text_line(const std::string& text, size_t* pos, std::string* line);
int listing_hex_digit(char c);
// A hex field, the one reading of attributes and codes wherever they are
// typed (a listing, the command line): one or two hex digits ("1" is 01),
// the value from lo to hi.  Listings are written with two.
bool listing_hex_field(const std::string& f, unsigned lo, unsigned hi, unsigned* v);

bool parse_listing(const std::string& text, std::vector<DicWord>* words, Fault* err);
// The same words packed, with no allocation a word; on a refusal the words
// before the line stay.  A large listing is read in shares side by side
// (shares 0: as many as its size is worth, see shares/shares.h; 1: by the
// calling thread alone), its words and its first fault as one reading
// gives them.  spent, when given, is the text itself, let go (emptied)
// once its lines are read in shares: the words put together take its room.
constexpr long LISTING_BYTES_PER_SHARE = 256 * 1024;
bool parse_listing_packed(const std::string& text, PackedWords* words, Fault* err, int shares = 0,
                          std::string* spent = nullptr);

// The codes of a reading written as in a listing (UTF-8); false with the
// reason when a character has no code.
bool parse_listing_reading(const std::string& utf8, std::vector<uint8_t>* codes, Fault* err);

// One listing line (without its line end) for a word.
std::string listing_line(const uint8_t* reading, const char* word_text, uint8_t attribute, const uint8_t* codes);
// A reading's listing form.
std::string listing_reading(const uint8_t* reading);

// The same, appended to *out.
void append_listing_line(std::string* out, const uint8_t* reading, const char* word_text, uint8_t attribute,
                         const uint8_t* codes);
void append_listing_reading(std::string* out, const uint8_t* reading);
// Every word of a record's word sub-records held apart (len bytes at words)
// under a NUL-terminated reading, one listing line each; nothing when the
// words are damaged (the reason is returned, NONE otherwise).
DicDamage append_listing_words(std::string* out, const uint8_t* reading, const uint8_t* words, int len);

// Listing lines gathered in a buffer and appended to a text in large pieces:
// begin, then records, and flush before anything else goes into the text
// (and at its end).
struct ListingLines {
    std::string* out;
    size_t used;
    char buf[64 * 1024];
};
void listing_lines_begin(ListingLines* l, std::string* out);
// Every word of a record of the block, one line each; nothing when the words
// are damaged (the reason is returned, NONE otherwise).
DicDamage listing_lines_record(ListingLines* l, const uint8_t* block, const RecordView& record);
void listing_lines_flush(ListingLines* l);
// Works out the text of every reading code and every word unit now, where
// it is otherwise worked out at first use (each double-byte row from iconv).
// Afterwards printing listing lines only reads those tables, so several
// threads may print at once.
void listing_tables_fill();

// A count and its noun for a message: "1 word", "2 words" (noun is the
// singular; its plural adds an s).
std::string counted(size_t n, const char* noun);

// Appends the pieces of a text to *out in order; the pieces are used up.
void join_pieces(std::vector<std::string>* pieces, std::string* out);
