// Words to and from other input methods' text formats.
//
// Export turns dictionary words (as a listing holds them) into the user
// dictionary text of another input method; import turns such a text into a
// plain listing, the form `qiradic build` and `qiradic add --listing` read.
//
//   mozc    Mozc / Google Japanese Input: UTF-8, one word a line,
//           READING TAB WORD TAB POS-NAME [TAB COMMENT]; lines starting with
//           '#' are comments.  Readings in hiragana.
//   msime   MS-IME's text dictionary: header lines starting with '!', then
//           lines as in mozc.  Written as UTF-16LE with a byte-order mark and
//           CRLF line ends; read as UTF-16 when it starts with a mark, else
//           as CP932.
//   skk     SKK-JISYO (import only): EUC-JP, or UTF-8 when the first line
//           says "coding: utf-8".  A line is READING SPACE /CAND/CAND/.../;
//           only the okuri-nasi section is taken.
//   ipadic  mecab-ipadic's CSV directory (import only; exchange/ipadic.h).
//
// Every exported line carries the word's own attribute and codes in its
// comment, "qira:AA:CC,CC" (hex), and import reads that comment first: the
// lines one word was exported as merge back into that word.  A line without
// it takes the code its part-of-speech name maps to (the table in
// exchange.cc), or the default code when the name has none.
//
// Verbs and adjectives: the dictionary files them by stem under the code of
// their conjugation class; Mozc and MS-IME want the dictionary form.  Export
// adds the class's ending (書 + く), import takes it off again, unless the
// forms are "stored" (words exactly as they stand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "listing/plain.h"

enum class ExchangeFormat { MOZC, MSIME, SKK, IPADIC };

// The format named by its command-line name; false when none.
bool exchange_format_named(const std::string& name, ExchangeFormat* format);
const char* exchange_format_name(ExchangeFormat format);
// The format a text's first bytes show: msime for a UTF-16 mark or a first
// line "!Microsoft IME", skk for a first line starting ";;", else mozc.
ExchangeFormat guess_exchange_format(const std::string& bytes);

struct ExchangeOptions {
    bool stored_forms = false;   // --forms stored: no ending added or taken off
    uint8_t default_code = 0x20; // --default-code: a name with no code, and skk words
};

// What an export or import left out (skipped) or took in changed (noted), one
// tally a reason, with the first few source lines it concerned.
struct ExchangeTally {
    std::string reason;
    size_t count = 0;
    struct Example {
        int line;          // 0 for a dictionary word
        std::string text;  // the source line or listing line, UTF-8
    };
    std::vector<Example> examples;
};

struct ExchangeReport {
    size_t lines = 0;   // source lines read (import) or words read (export)
    size_t words = 0;   // words written (import: listing lines; export: lines)
    std::vector<ExchangeTally> skipped;
    std::vector<ExchangeTally> noted;
};

// Adds one to the tally of reason, keeping the example among the first few.
void exchange_tally(std::vector<ExchangeTally>* tallies, const std::string& reason, int line,
                    const std::string& text);

// The report as lines for standard error: "qiradic: SOURCE: ..." and the
// examples as "qiradic: SOURCE:LINE: TEXT" (control characters shown as '?').
std::string exchange_report_text(const ExchangeReport& report, const std::string& source, bool import);

// The other input method's text for the words (mozc or msime): the bytes to
// write, in that format's encoding.
void export_words(const std::vector<DicWord>& words, ExchangeFormat format, const ExchangeOptions& options,
                  std::string* out, ExchangeReport* report);

// A plain listing of the words of a mozc, msime or skk text (its raw bytes).
void import_words(const std::string& bytes, ExchangeFormat format, const ExchangeOptions& options,
                  std::string* listing, ExchangeReport* report);

// The fields of a line between the separators (an empty field kept).
std::vector<std::string> split_at(const std::string& s, char sep);

// The part-of-speech table, for the tests and the manual.
enum class PosSystem { MOZC, MSIME };
// The name a code exports under; nullptr for a code that has none.
const char* pos_name_of_code(uint8_t code, PosSystem system);
// The code a name imports as; 0 for a name with no code.
uint8_t pos_code_of_name(const std::string& name, PosSystem system);
// What the dictionary form of a word of this code ends in, under the
// system's name for it ("" when the name takes the word as stored).
const char* pos_form_ending(uint8_t code, PosSystem system);
