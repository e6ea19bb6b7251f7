// Dictionary listings: the text form of a dictionary that `qiradic` builds
// from and dumps to, and the structural check of a dictionary file.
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

#include <cstdint>
#include <string>
#include <vector>

struct ListingWord {
    std::vector<uint8_t> reading;  // reading codes, no NUL
    std::string units;             // the word text's 2-byte units
    uint8_t attribute = 0;
    std::vector<uint8_t> codes;
    int line = 0;
};

struct ListingError {
    int line = 0;  // 0 when the fault belongs to no line
    std::string reason;
};

bool parse_listing(const std::string& text, std::vector<ListingWord>* words, ListingError* err);

struct BuildStats {
    size_t words = 0;
    size_t records = 0;
    size_t blocks = 0;
};

// The bytes of a well-formed dictionary holding the words.  Readings sorted by
// their codes, front-coded records packed into blocks of at most 1022 used
// bytes, every block filled with 0xFF, index readings as short as the
// ordering allows.  False (with the line and reason) when the words cannot
// be encoded.
bool build_dictionary(const std::vector<ListingWord>& words, std::vector<uint8_t>* file, ListingError* err,
                      BuildStats* stats);

// One listing line (without its line end) for a word.
std::string listing_line(const uint8_t* reading, const char* word_text, uint8_t attribute, const uint8_t* codes);
// A reading's listing form.
std::string listing_reading(const uint8_t* reading);

// Reads the dictionary at path through the dictionary store and appends its
// listing to *out.  False with a message when it cannot be opened or read, or
// a record cannot be decoded.
bool dump_dictionary(const char* path, std::string* out, std::string* err);

// Every structural fault of the dictionary at path, as "block N, byte K:
// reason" (or a fault of the header).  An empty list means none was found.
bool check_dictionary(const char* path, std::vector<std::string>* faults, std::string* err);

// Changes the codes of word n (from 1) of a reading through the same lookup
// and write-back as qirapos.  0 written (*line is the word's new listing
// line); 1 refused, with the reason in *err.
int set_word_codes(const char* path, const uint8_t* reading, int n, const std::vector<uint8_t>& codes,
                   std::string* line, std::string* err);

// Every word whose text or reading (as UTF-8) contains text: one line each,
// READING, number, word, and the codes with their labels.  False with a
// message when the dictionary cannot be read.
bool find_words(const char* path, const std::string& text, std::string* out, std::string* err);

// The codes of a reading written as in a listing (UTF-8); false with the
// reason when a character has no code.
bool parse_listing_reading(const std::string& utf8, std::vector<uint8_t>* codes, std::string* err);

// Converts text between character sets (iconv names); a byte that does not
// convert becomes the substitute (false when any did).
bool convert_text(const char* to, const char* from, const std::string& in, std::string* out,
                  const char* substitute = "");

// UTF-8 from Shift-JIS and back; characters that do not convert are left out
// (false when any was).
bool sjis_to_utf8(const std::string& sjis, std::string* utf8);
bool utf8_to_sjis(const std::string& utf8, std::string* sjis);
