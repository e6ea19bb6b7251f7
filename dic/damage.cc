/*
 * Maps each damage reason to a string literal, so the caller may keep the pointer and must not
 * free it.
 */
#include "dic/damage.h"

const char* dic_damage_text(DicDamage why) {
    // With no default case, a compiler that checks enum switches can point out a newly added
    // reason that has no phrase.
    switch (why) {
        case DicDamage::NONE: return "no damage";
        case DicDamage::NO_END_BYTE: return "no end byte at a record start";
        case DicDamage::HEADER_CUT: return "record header cut by the block's end";
        case DicDamage::SHORT_RECORD: return "record length shorter than its header and reading";
        // At position 1000 a length of 23 still leaves byte 1023 for the end byte; 24 is refused.
        case DicDamage::RECORD_PAST_BLOCK: return "record runs to the block's end, leaving no room for the end byte";
        case DicDamage::PREFIX_TOO_LONG: return "prefix longer than the reading before it";
        case DicDamage::READING_TOO_LONG: return "reading longer than 32 codes";
        case DicDamage::NUL_IN_READING: return "reading code 00";
        case DicDamage::UNIT_CUT: return "word unit cut by the record's end";
        case DicDamage::NUL_IN_UNIT: return "word unit with a second byte 00";
        case DicDamage::TEXT_TOO_LONG: return "word text longer than 32 units";
        case DicDamage::NO_ATTRIBUTE: return "word text without its attribute byte";
        case DicDamage::CODE_ZERO: return "part-of-speech code 00";
        case DicDamage::TOO_MANY_CODES: return "more than 29 part-of-speech codes to a word";
        case DicDamage::TOO_MANY_WORDS: return "more than 100 words to a record";
    }
    // Reached only by a value outside the enumerators, so the result is never null.
    return "damaged";
}
