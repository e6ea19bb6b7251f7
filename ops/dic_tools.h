// The dictionary operations of `qiradic` over the dictionary store: dump,
// check, find and set.  Text in and out is UTF-8 (listing form, see
// listing/plain.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dic/writer.h"
#include "platform/fault.h"

// Every failure is a Fault whose reason is without the path: the caller
// shows it as "PATH: reason".  Its kind: REFUSED for "-", NO_MEMORY, DAMAGED
// (a header or a block that does not decode), else SYSTEM (open, read).  A path of "-" is refused: a dictionary is a regular file.

// Reads the dictionary at path through the dictionary store and appends its
// listing to *out.  False with a message when it cannot be opened or read, or
// a record cannot be decoded.
bool dump_dictionary(const char* path, std::string* out, Fault* fault);
// The same listing as pieces of text to be written one after the other (a
// large dictionary is listed a share of its index on each of a few threads);
// on a fault the pieces hold the listing up to it.
bool dump_dictionary_pieces(const char* path, std::vector<std::string>* pieces, Fault* fault);

// The exact listing of the dictionary at path (listing/exact.h) as pieces
// of text, and the blocks dumped as raw bytes because they do not decode
// (one reason each).  False with the reason when it cannot be read.
bool dump_exact_pieces(const char* path, std::vector<std::string>* pieces, std::vector<std::string>* damaged,
                       Fault* fault);

// The words of the dictionary at path, in stored order (what a plain dump
// lists).  False with a message as for dump_dictionary.
bool dictionary_words(const char* path, std::vector<DicWord>* words, Fault* fault);
// The same words in lists one after the other, the same fault on damage
// (the lists then hold the words up to it).
bool dictionary_word_lists(const char* path, DicWordLists* lists, Fault* fault);

// Every structural fault of the dictionary at path, as "block N, byte K:
// reason" (or a fault of the header).  An empty list means none was found.
// With notes, also what is harmless but worth saying (a spare block that
// holds bytes, bytes after the last whole block), found in the same open.
bool check_dictionary(const char* path, std::vector<std::string>* faults, Fault* fault,
                      std::vector<std::string>* notes = nullptr);

// True when a word may carry these codes: at most 29, each with a label;
// otherwise false with the reason.
bool word_codes_valid(const std::vector<uint8_t>& codes, Fault* fault);

// Changes the codes of word n (from 1) of a reading through the same lookup
// and write-back as qirapos.  True written (*line is the word's new listing
// line); false with the reason: NOT_FOUND (no such reading or word),
// DAMAGED (its block does not decode), TOO_BIG (the record no longer fits,
// by how many bytes), REFUSED (codes), SYSTEM (open, read or write).
bool set_word_codes(const char* path, const uint8_t* reading, int n, const std::vector<uint8_t>& codes,
                    std::string* line, Fault* fault);

// Every word whose text or reading (as UTF-8) contains text: one line each,
// READING, number, word, and the codes with their labels.  False with a
// message when the dictionary cannot be read.
// Matched over the display text (a word written as its reading shown so)
// character by character, each character of text standing for every
// Shift-JIS code that converts to it, and over the reading's listing form.
bool find_words(const char* path, const std::string& text, std::string* out, Fault* fault);

// Every Shift-JIS code whose UTF-8 form is the one character at utf8 (len
// bytes): lead * 256 + trail, or the single byte.  Code page 932 gives some
// characters two or three codes.  Writes at most max; returns how many.
size_t sjis_codes_of(const char* utf8, size_t len, uint16_t* codes, size_t max);

// Why the dictionary at path did not open (after dic_open or
// dic_open_read_only returned null), or why "-" names no dictionary, as
// the Fault of that kind; always false.
bool dic_open_failed(const char* path, Fault* fault);

// The whole of the dictionary open in the store; false with the reason.
struct DicHandle;
bool read_open_dictionary(const DicHandle* dic, std::vector<uint8_t>* bytes, Fault* fault);
// Reads a whole dictionary file through the store's read-only open (journal
// recovery and shared lock); false with the reason (the path not in it).
bool read_dictionary_bytes(const char* path, std::vector<uint8_t>* bytes, Fault* fault);
