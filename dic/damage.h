// Why a block or a record of a dictionary is damaged: one reason for each rule
// of the layout (dic/format.h) that a reader can find broken, with its text
// in one place.  Every reader reports these: the lookup, the write-back,
// dump, check, find and the benchmark.
#pragma once

#include <cstdint>

enum class DicDamage : uint8_t {
    NONE,
    // The records of a block.
    NO_END_BYTE,        // the walk reached the block's end without an end byte
    HEADER_CUT,         // a record header runs past the block's end
    SHORT_RECORD,       // L smaller than the header and the suffix
    RECORD_PAST_BLOCK,  // the record leaves no room for the end byte inside the block
    PREFIX_TOO_LONG,    // P longer than the reading before (any P in a block's first record)
    READING_TOO_LONG,   // P + S more than 32 codes
    NUL_IN_READING,     // a suffix code 0x00
    // The words of a record.
    UNIT_CUT,         // a word unit cut by the record's end
    NUL_IN_UNIT,      // a word unit whose second byte is 0x00
    TEXT_TOO_LONG,    // a word text of more than 32 units
    NO_ATTRIBUTE,     // a word text with no attribute byte before the record's end
    CODE_ZERO,        // a part-of-speech code 0x00
    TOO_MANY_CODES,   // more than 29 codes to a word
    TOO_MANY_WORDS,   // more than 100 words to a record
};

// The reason as a short phrase, e.g. "no end byte at a record start".
const char* dic_damage_text(DicDamage why);
