// The exchange/ room (qira_exchange): other input methods' text formats,
// to and from plain listings — the table of formats, a file a format, the
// part-of-speech table and what the formats share.  It uses listing/ and,
// through it, dic/, kana/, platform/ and text/.
//
// Words to and from other input methods' text formats.
//
// Export turns dictionary words (as a listing holds them) into the user
// dictionary text of another input method; import turns such a text into a
// plain listing, the form `qiradic build` and `qiradic add --listing` read.
//
// The formats are the rows of one table (formats.cc): each row names the
// format, says how a source is recognised as it, and gives its reader, its
// writer and its column of the part-of-speech table (pos_table.h).  Each
// format lives in a file of its own, where its text is described:
//
//   mozc, msime  tabbed.cc   Mozc's and MS-IME's tab-separated lines
//   skk          skk.cc      SKK-JISYO
//   anthy        anthy.cc    Anthy's private dictionary (anthy-dic-tool)
//   ipadic       ipadic.cc   mecab-ipadic's CSV directory (import only)
//
// Every import writes every word it can file, the most useful first (each
// format's file says by what order), so that `qiradic build --fit` keeps the
// words people use most; and it changes nothing without a note in the report.
//
// Every exported line carries the word's own attribute and codes in its
// comment, "qira:AA:CC,CC" (hex), and import reads that comment first: the
// lines one word was exported as merge back into that word.  A line without
// it takes the code its part-of-speech name maps to, or the default code
// when the name has none.
//
// Verbs and adjectives: the dictionary files them by stem under the code of
// their conjugation class; Mozc, MS-IME and Anthy want the dictionary form
// (SKK the stem and its class's letter).  Export
// adds the class's ending (書 + く), import takes it off again, unless the
// forms are "stored" (words exactly as they stand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/pos_table.h"
#include "listing/plain.h"
#include "platform/fault.h"

// What an import reads: a file's bytes, or a directory by its path.
struct ExchangeSource {
    std::string path;
    bool directory = false;
    std::string bytes;  // a file's whole content (empty for a directory)
};

struct ExchangeOptions {
    bool stored_forms = false;   // --forms stored: no ending added or taken off
    uint8_t default_code = 0x20; // --default-code: a name with no code, and skk words
    // --rank-with FILE...: smaller dictionaries of the format whose words an
    // import writes first, those of an earlier one before a later one's.
    std::vector<ExchangeSource> rank_with;
    // --encoding: "utf-8" or "euc-jp" for a format written in either (skk:
    // EUC-JP by default, anthy: UTF-8); "" the format's default.
    std::string encoding;
    // Export: every note kept in the report's notes (what --notes writes);
    // false keeps the tallies whole but may leave notes out.
    bool every_note = true;
    // Export: where the text goes piece by piece, in order, as it is made
    // (while the rest is still being made); none: into the pieces.
    std::function<void(const std::string& piece)> emit;
};

// One thing an export or import left out (skipped) or took in changed
// (noted): the reason, the kind within it (which character, which name; ""
// none) and where: the file within a directory source ("" the source
// itself), its line (0 for a dictionary word) and the text of that line.
struct ExchangeNote {
    bool skipped;
    std::string reason;
    std::string kind;
    std::string file;
    int line;
    std::string text;  // the source line or listing line, UTF-8
};

// The examples a tally keeps.
constexpr size_t EXCHANGE_EXAMPLES = 3;

// The notes of one reason counted, with the first few and a count by kind.
struct ExchangeTally {
    std::string reason;
    size_t count = 0;
    std::vector<ExchangeNote> examples;
    std::vector<std::pair<std::string, size_t>> kinds;  // in the order first seen
    size_t lines = 0;       // the source lines they concern
    int last_line = 0;      // the last of them, with its file
    std::string last_file;
};

struct ExchangeReport {
    size_t lines = 0;   // source lines read (import) or words read (export)
    size_t words = 0;   // words written (import: listing lines; export: lines)
    std::vector<ExchangeTally> skipped;
    std::vector<ExchangeTally> noted;
    std::vector<ExchangeNote> notes;  // every one, in the order made
    // Whether notes keeps every note; without it (no notes file wanted)
    // only the tallies, with their examples, are kept.
    bool keep_notes = true;
};

// One row of the table of formats.  A reader or writer the format lacks is
// nullptr.
struct ExchangeFormat {
    const char* name;  // as --format names it
    // Whether a source is in this format, for an import without --format;
    // nullptr: only when named.
    bool (*recognises)(const ExchangeSource& source);
    // The plain listing of the source's words; false with the reason when
    // the source cannot be read at all (what a line lacks is in the report).
    bool (*read)(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
                 std::string* listing, ExchangeReport* report, Fault* fault);
    // The format's text for the words: the bytes to write, in its encoding,
    // as pieces to be written one after the other.
    void (*write)(const ExchangeFormat& format, const DicWordLists& words, const ExchangeOptions& options,
                  std::vector<std::string>* pieces, ExchangeReport* report);
    PosSystem pos;     // its column of part-of-speech names
    bool directory;    // it reads a directory, not a file
    bool ranks;        // its reader takes --rank-with files
};

// The formats, the first the one export writes and import falls back to.
extern const ExchangeFormat EXCHANGE_FORMATS[];
extern const size_t EXCHANGE_FORMAT_COUNT;

// The format named by its command-line name; nullptr when none.
const ExchangeFormat* exchange_format_named(const std::string& name);
// The format of a source read without --format: the first row that
// recognises it, else the first row.
const ExchangeFormat& guess_exchange_format(const ExchangeSource& source);
// The names of the formats that import (or export), as "a, b or c".
std::string exchange_format_names(bool import);

// Whether an export in the format writes EUC-JP, whose tables of the units'
// forms are worked out from the character tables as the words want them;
// export_tables_fill works out now those most dictionaries want, so that it
// can be done on a thread of its own while the dictionary is read.
bool export_writes_euc_jp(const ExchangeFormat& format, const ExchangeOptions& options);
void export_tables_fill(const ExchangeFormat& format, const ExchangeOptions& options);

// Export and import through a format's row (its writer and reader must be
// there).
void export_words(const std::vector<DicWord>& words, const ExchangeFormat& format, const ExchangeOptions& options,
                  std::string* out, ExchangeReport* report);
// The same for lists of words, the text as pieces to be written one after
// the other.
void export_word_lists(const DicWordLists& words, const ExchangeFormat& format, const ExchangeOptions& options,
                       std::vector<std::string>* pieces, ExchangeReport* report);
bool import_words(const ExchangeSource& source, const ExchangeFormat& format, const ExchangeOptions& options,
                  std::string* listing, ExchangeReport* report, Fault* fault);

// Counts a word or line left out (skip) or changed (note) under its reason
// and keeps the note; the tally keeps the first few as examples.
void exchange_skip(ExchangeReport* report, std::string_view reason, int line, std::string_view text,
                   std::string_view kind = "", std::string_view file = "");
void exchange_note(ExchangeReport* report, std::string_view reason, int line, std::string_view text,
                   std::string_view kind = "", std::string_view file = "");

// The report as lines for standard error: "qiradic: SOURCE: ..." with each
// tally's count by kind, and the examples as "qiradic: SOURCE:LINE: TEXT".
std::string exchange_report_text(const ExchangeReport& report, const std::string& source, bool import);
// Every note, one a line: "SOURCE:LINE: skipped: REASON (KIND): TEXT".
std::string exchange_notes_text(const ExchangeReport& report, const std::string& source);
// A source line as it may reach a terminal or a notes file: a tab as \t,
// other control characters and bytes that are no character as '?'; at most
// limit bytes (0: no limit), cut at a character and marked "...".
std::string exchange_shown(const std::string& text, size_t limit);

// The fields of a line between the separators (an empty field kept).
std::vector<std::string> split_at(const std::string& s, char sep);
