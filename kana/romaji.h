// Romaji and full-width katakana read as hiragana, for the places where a
// reading is typed without an input method: the prompt's F6 key and
// qiradic's --romaji.
//
// The romaji table (romaji.cc) holds the Hepburn and the kunrei spellings
// (shi/si, chi/ti, tsu/tu, fu/hu, ji/zi, sha/sya, cha/tya, ja/zya/jya ...),
// and the small kana after x or l (xa ぁ, xtu っ, lya ゃ, xwa ゎ).  Besides
// the table:
//   -                   ー
//   a doubled consonant っ before the syllable it starts (kitte きって,
//                       matcha まっちゃ: t before ch)
//   nn                  ん; before a vowel or y the second n starts the next
//                       syllable, as Hepburn writes it (konnichi こんにち,
//                       minna みんな, konnnichi the same)
//   n'                  ん before a vowel or y (kin'en きんえん)
//   n                   ん before another consonant and at the end
// Upper-case letters read as lower-case.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest run of romaji, in bytes: a line of the prompt at most.
constexpr size_t ROMAJI_MAX = 232;

// True when the in_len bytes at in are romaji as a whole: *out_len bytes of
// Shift-JIS hiragana (and ー, ヴ) are in out, at most cap.  False, out
// unspecified, for anything else (a letter that starts no syllable, any
// other byte, a result longer than cap): all or nothing.
bool romaji_to_hiragana(const char* in, size_t in_len, char* out, size_t cap, size_t* out_len);

// The hiragana (Shift-JIS lead * 256 + trail) of a full-width katakana that
// has one among the reading codes: ア あ, ヴ and ー stay as they are.  0 for
// any other character (ヵ, ヶ have none).
uint16_t hiragana_of_katakana(uint16_t sjis);
