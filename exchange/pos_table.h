// The part-of-speech table: this dictionary's codes and the names other input
// methods give them, both ways.  A format that writes or reads names has a
// column of its own (PosSystem); the table's rows are in pos_table.cc.
#pragma once

#include <cstdint>
#include <string>

// A column of names.  NONE: a format without part-of-speech names.
enum class PosSystem : uint8_t { MOZC, MSIME, ANTHY, NONE };

// One row: the codes a name is written for, the code it is read as, and each
// column's name with whether that name wants the word's dictionary form.
//
// Export: a code takes the names of the row whose range holds it (the ranges
// do not overlap).  Import: a name takes the `code` of the FIRST row that
// carries it.  Rows with the range 0..0 export nothing: names only read.
struct PosRow {
    uint8_t first, last;  // the codes exported under this row's names
    uint8_t code;         // the code a line of these names imports as
    const char* ending;   // the dictionary form's ending ("" none)
    const char* mozc;     // Mozc / Google Japanese Input name ("" none)
    bool mozc_form;
    const char* msime;    // MS-IME name ("" none)
    bool msime_form;
    const char* anthy;    // Anthy's word type ("" none)
    bool anthy_form;
};

// MS-IME's and Mozc's name for a word to leave out, not to add.
constexpr const char* SUPPRESSED_NAME = "抑制単語";

// The row whose range holds the code; nullptr for 0 or a code of no row.
const PosRow* pos_row_of_code(uint8_t code);
// The first row that carries the name in the column; nullptr when none does.
const PosRow* pos_row_of_name(const std::string& name, PosSystem system);
// The row's name in the column ("" none).
const char* pos_row_name(const PosRow& row, PosSystem system);
// The ending a word of this row takes under the column's name ("" when the
// name takes the word as stored).
const char* pos_row_ending(const PosRow& row, PosSystem system);

// The name a code exports under; nullptr for a code that has none.
const char* pos_name_of_code(uint8_t code, PosSystem system);
// The code a name imports as; 0 for a name with no code.
uint8_t pos_code_of_name(const std::string& name, PosSystem system);
// What the dictionary form of a word of this code ends in, under the
// system's name for it ("" when the name takes the word as stored).
const char* pos_form_ending(uint8_t code, PosSystem system);
