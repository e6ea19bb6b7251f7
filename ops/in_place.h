// Changes of a dictionary in place, on its decoded layout: words added after
// a reading's last word or as a new record where the lookup would look for
// it, words removed, an edited exact listing taken as a whole.  Every change
// keeps the file's size and the bytes of every block it does not touch; the
// ranges that differ go to the file as one change through the journal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dic/layout.h"
#include "listing/exact.h"
#include "platform/fault.h"

// Adds a word (its reading, units, attribute and codes; codes must have a
// label).  After the reading's last word when the chosen block holds the
// reading, else as a new record before the first record that sorts after it;
// the record after it is encoded again against its new predecessor.  When
// the reading sorts before the first index reading, that reading is lowered
// to one of the same length.  False with the reason (the reading and the
// room left when it does not fit); the layout is then to be dropped.
bool layout_add_word(DicLayout* layout, const DicWord& word, Fault* err);

// Removes word n (from 1) of a reading, and the record when it was its last
// (the record after it encoded again).  False with the reason, as above.
bool layout_remove_word(DicLayout* layout, const std::vector<uint8_t>& reading, int n, Fault* err);

// One range of new bytes.
struct ByteRange {
    int32_t offset;
    std::vector<uint8_t> bytes;
};

// The ranges where `now` differs from `old` (the same size): the differing
// span of the header, and each differing block whole.
std::vector<ByteRange> changed_ranges(const std::vector<uint8_t>& old, const std::vector<uint8_t>& now);

// What changed in the words between two layouts, as listing lines
// ("+ LINE", "- LINE", "~ LINE (was CODES)") and a closing count.
std::string word_change_summary(const DicLayout& before, const DicLayout& after, int* changes);

// A dictionary open for a change in place: locked from open_in_place to
// close_in_place (the journal of an earlier change recovered first).
struct InPlace {
    std::vector<uint8_t> bytes;  // the file as it was opened
    DicLayout layout;            // its decoded layout
};
// False with the fault (the path not in its reason).
bool open_in_place(const char* path, InPlace* dic, Fault* fault);
// Writes the ranges where `now` differs from the opened bytes as one change
// through the journal.  *written gets the number of ranges.
bool write_in_place(const InPlace& dic, const std::vector<uint8_t>& now, int* written, std::string* err);
void close_in_place();

// ---- The changes a command asks for -------------------------------------
//
// Each opens the dictionary for a change in place, changes its layout,
// writes the ranges that differ through the journal and closes it: false
// with the fault when it is refused or cannot be written, and then not a
// byte of the file has changed.

// One listing line (without its line end) for a word.
std::string word_listing_line(const DicWord& word);

// Encodes the changed layout of an open dictionary and writes what differs
// from its opened bytes; *written gets the number of ranges.  Closes it
// (close_in_place) either way.
bool finish_in_place(const InPlace& dic, const DicLayout& layout, int* written, Fault* fault);

struct AddRequest {
    const char* path;
    std::vector<DicWord> words;  // all are added, or none
};
struct AddResult {
    int written = 0;        // ranges written
    int refused_word = -1;  // the word that was refused (its line is the fault's), or -1
};
bool add_words(const AddRequest& request, AddResult* result, Fault* fault);

struct RemoveRequest {
    const char* path;
    std::vector<uint8_t> reading;
    int n;  // the word's number, from 1
};
struct RemoveResult {
    std::string removed;  // "- LINE": the word removed, as a listing line
    int written = 0;
};
bool remove_word(const RemoveRequest& request, RemoveResult* result, Fault* fault);

// An edited exact listing of an open dictionary taken as a whole: it must
// keep the file's size, the writer's rule for every block it changes, and
// every word reachable that was.  Writes the ranges that differ; does not
// close the dictionary.
struct EditResult {
    std::string summary;  // what changed in the words (word_change_summary)
    int written = 0;
    bool checked = false;  // the edit passed every check: a fault after it is the write's
};
bool apply_edit(const InPlace& dic, const std::string& edited, EditResult* result, Fault* fault);
