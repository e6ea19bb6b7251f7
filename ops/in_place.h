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
// room left when it does not fit); the layout is then to be dropped.  The
// Fault's kind: DAMAGED when the reading's block does not decode or is not
// in the file, NOT_FOUND when the reading or the word is not there (remove),
// TOO_BIG when it does not fit, else REFUSED.
bool layout_add_word(DicLayout* layout, const DicWord& word, Fault* fault);

// Removes word n (from 1) of a reading, and the record when it was its last
// (the record after it encoded again).  False with the reason, as above.
bool layout_remove_word(DicLayout* layout, const std::vector<uint8_t>& reading, int n, Fault* fault);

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
// False with the reason (the path not in it).
bool open_in_place(const char* path, InPlace* dic, Fault* fault);
// Writes the ranges where `now` differs from the opened bytes as one change
// through the journal.  *written gets the number of ranges.
// False with the reason: SYSTEM when nothing was written (rolled back),
// UNCONFIRMED when written but not confirmed on the disk, REFUSED when the
// size would change.
bool write_in_place(const InPlace& dic, const std::vector<uint8_t>& now, int* written, Fault* fault);
void close_in_place();

// A word's listing line (without its line end).
std::string word_listing_line(const DicWord& w);

// ---- The changes as a command makes them: open, change, write, close -----
//
// add and remove read the header and the blocks the change reaches, and
// write the ranges of those that differ (and of the header, when the first
// index reading is lowered) as one change: the bytes are those that the
// change of the whole layout would give.

// Adds the words to the dictionary at path as one change: all of them or
// none.  *refused gets the index of the word that was refused (-1 when the
// failure is the dictionary's: it cannot be opened or written).
bool add_words_in_place(const char* path, const std::vector<DicWord>& words, int* ranges, int* refused, Fault* fault);

// Removes word n (from 1) of a reading from the dictionary at path; *removed
// gets the word's line of the change summary ("- LINE").
bool remove_word_in_place(const char* path, const std::vector<uint8_t>& reading, int n, std::string* removed, int* ranges,
                          Fault* fault);

// Applies an edited exact listing of the opened dictionary (made by
// print_exact_listing of dic.layout) in place: it keeps the file's size, a
// changed block's room and every word reachable that was.  *summary gets
// what changed in the words, as word_change_summary of the two layouts
// says it, from the words of the readings in the blocks that differ.  False with the reason:
// kind REFUSED when the text is not taken (nothing was written), another
// kind when the change could not be written.
bool apply_edited_listing(const InPlace& dic, const std::string& edited, std::string* summary, int* ranges, Fault* fault);
