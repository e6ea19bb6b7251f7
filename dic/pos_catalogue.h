// The part-of-speech catalogue: a label for every code value 0x00..0x7F
// (empty for the 15 codes that are not valid) and the 13-line legend that the
// editor shows below its input line.  Shared by the screens and the tools;
// the text is Shift-JIS, the legend's with its colour sequences.
//
// Labels: an opening bracket, two full-width characters, the code in two
// upper-case hexadecimal digits, a closing bracket.  Codes up to 0x76 use
// [ ] (8 columns), 0x78..0x7D use 【 】 (10 columns).
// Legend: group names in cyan (ESC [22m), the codes in common use, with their
// notes, in yellow (ESC [21m); blanks inside the lines are part of the text.
#pragma once

#include <cstdint>

using PosCode = uint8_t;
constexpr unsigned POS_CODE_COUNT = 128;
constexpr int LEGEND_FIRST_ROW = 7;  // screen row of the legend's first line

extern const char* const pos_labels[POS_CODE_COUNT];  // "" for a code that is not valid
extern const char* const pos_legend[];                // 13 lines, then null

// A code is valid when its label is not empty.
bool pos_code_valid(unsigned code);
// The label of any code value: "" for one that is not valid, also from 0x80.
const char* pos_label(unsigned code);
