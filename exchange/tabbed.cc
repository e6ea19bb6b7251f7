// Mozc's and MS-IME's text dictionaries: one word a line, the fields
// separated by tabs.
//
//   mozc    Mozc / Google Japanese Input: UTF-8 (a byte-order mark passed
//           over), READING TAB WORD TAB POS-NAME [TAB COMMENT]; lines
//           starting with '#' are comments.  Readings in hiragana.
//   msime   MS-IME's text dictionary: header lines starting with '!', then
//           lines as in mozc.  Written as UTF-16LE with a byte-order mark and
//           CRLF line ends; read as UTF-16 when it starts with a mark, else
//           as CP932.
//
// The part-of-speech names are the format's column of the table
// (pos_table.h).
#include <cstring>

#include "exchange/formats.h"
#include "exchange/words.h"
#include "text/convert.h"

namespace {

// What a line starts with to be no word: a comment, or MS-IME's header.
constexpr const char* MOZC_COMMENTS = "#";
constexpr const char* MSIME_COMMENTS = "#!";

// The words of the text (UTF-8 by now) under the names of the column;
// lines starting with one of the comment marks are passed over.
void import_tabbed(const std::string& text, PosSystem system, const char* encoding, const char* comment_marks,
                   const ExchangeOptions& options, ImportedWords* b) {
    char default_note[96];
    snprintf(default_note, sizeof default_note, "words of a part of speech with no code here, given code %02X",
             options.default_code);
    for_each_line(text, [&](int n, const std::string& line) {
        ++b->report->lines;
        if (line.empty() || strchr(comment_marks, line[0]) != nullptr) return;
        if (line.find(REPLACEMENT) != std::string::npos || !valid_utf8(line)) {
            return import_skip(b, std::string("lines that are not ") + encoding, n, line);
        }
        const std::vector<std::string> f = split_at(line, '\t');
        if (f.size() < 3) return import_skip(b, "lines that are not READING, WORD, PART OF SPEECH separated by tabs", n, line);
        std::string reading = f[0], word = f[1];
        const std::string& name = f[2];
        const std::string comment = f.size() > 3 ? f[3] : "";
        uint8_t attribute = 0;
        std::vector<uint8_t> codes;
        const PosRow* form_row = nullptr;  // whose ending the line's form carries
        std::string key;
        if (parse_qira_comment(comment, &attribute, &codes)) {
            key = "q" + codes_text(codes);
            // The row of a code of this name whose form the line is in (one
            // name may stand for a class with an ending and one without).
            for (uint8_t c : codes) {
                const PosRow* r = pos_row_of_code(c);
                if (r == nullptr || name != pos_row_name(*r, system)) continue;
                const std::string end = options.stored_forms ? "" : pos_row_ending(*r, system);
                if (ends_with(reading, end) && ends_with(word, end) && reading.size() > end.size() &&
                    word.size() > end.size()) {
                    form_row = r;
                    break;
                }
            }
            if (form_row == nullptr) form_row = pos_row_of_name(name, system);
        } else {
            if (comment.compare(0, 5, "qira:") == 0) import_note(b, "qira: comments that do not read, ignored", n, line);
            if (name == SUPPRESSED_NAME) return import_skip(b, "words to suppress (抑制単語), not to add", n, line);
            form_row = pos_row_of_name(name, system);
            if (form_row == nullptr) {
                import_note(b, default_note, n, line);
                codes.push_back(options.default_code);
            } else {
                codes.push_back(form_row->code);
            }
        }
        const std::string ending = form_row != nullptr && !options.stored_forms ? pos_row_ending(*form_row, system) : "";
        if (!ending.empty()) {
            if (!ends_with(reading, ending) || !ends_with(word, ending)) {
                return import_skip(b, "verbs and adjectives that do not end as their class does", n, line);
            }
            reading.resize(reading.size() - ending.size());
            word.resize(word.size() - ending.size());
            if (reading.empty() || word.empty()) return import_skip(b, "verbs and adjectives that are only their ending", n, line);
        }
        import_add(b, n, line, reading, word, attribute, codes, key);
    });
}

// The lines of the words under the names of the column, each ended by
// line_end.  A reading that would begin with one of the comment marks is
// written with that mark's full-width form, which both this import and the
// other input method read as the same reading (a reading cannot hold a tab,
// the separator).
void export_tabbed(const std::vector<DicWord>& words, PosSystem system, const char* comment_marks,
                   const ExchangeOptions& options, const char* line_end, std::string* out, ExchangeReport* report) {
    for (const DicWord& w : words) {
        ++report->lines;
        const std::string listed = listed_word(w);
        std::string reading, word;
        if (!reading_text(w.reading, &reading)) {
            exchange_tally(&report->skipped, "words whose reading has a code that stands for no character", 0, listed);
            continue;
        }
        if (!word_text(w.units, w.reading, &word)) {
            exchange_tally(&report->skipped, "words with a unit that stands for no printable character", 0, listed);
            continue;
        }
        if (strchr(comment_marks, reading[0]) != nullptr) {
            std::string full;
            append_utf8(&full, 0xFF01u + static_cast<uint32_t>(reading[0] - '!'));
            reading.replace(0, 1, full);
            exchange_tally(&report->noted, std::string("readings that begin with ") + comment_marks[0] +
                               (comment_marks[1] != 0 ? std::string(" or ") + comment_marks[1] : std::string()) +
                               ", written with its full-width form so that the line is no comment",
                           0, listed);
        }
        const std::string comment = qira_comment(w.attribute, w.codes);
        // One line per distinct name (and form), in the order of the codes.
        std::vector<std::pair<std::string, std::string>> lines;
        for (uint8_t c : w.codes) {
            const PosRow* row = pos_row_of_code(c);
            if (row == nullptr || *pos_row_name(*row, system) == 0) continue;
            const std::pair<std::string, std::string> l{pos_row_name(*row, system),
                                                        options.stored_forms ? "" : pos_row_ending(*row, system)};
            bool seen = false;
            for (const auto& x : lines) seen = seen || x == l;
            if (!seen) lines.push_back(l);
        }
        if (lines.empty()) {
            const PosRow* row = pos_row_of_code(0x20);
            lines.push_back({pos_row_name(*row, system), ""});
            exchange_tally(&report->noted, "words with no code that has a name there, exported as nouns", 0, listed);
        }
        for (const auto& [name, ending] : lines) {
            *out += reading + ending + "\t" + word + ending + "\t" + name + "\t" + comment + line_end;
            ++report->words;
        }
    }
}

}  // namespace

bool mozc_read(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
               std::string* listing, ExchangeReport* report, Fault*) {
    ImportedWords b{report, {}, {}, {}};
    const std::string& bytes = source.bytes;
    const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    import_tabbed(bom ? bytes.substr(3) : bytes, format.pos, "UTF-8", MOZC_COMMENTS, options, &b);
    *listing = import_listing(b);
    return true;
}

void mozc_write(const ExchangeFormat& format, const std::vector<DicWord>& words, const ExchangeOptions& options,
                std::string* out, ExchangeReport* report) {
    export_tabbed(words, format.pos, MOZC_COMMENTS, options, "\n", out, report);
}

bool msime_recognises(const ExchangeSource& source) {
    const std::string& bytes = source.bytes;
    if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) return true;
    const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return bytes.compare(start, 14, "!Microsoft IME") == 0;
}

bool msime_read(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
                std::string* listing, ExchangeReport* report, Fault*) {
    ImportedWords b{report, {}, {}, {}};
    const std::string& bytes = source.bytes;
    const bool le = bytes.compare(0, 2, "\xFF\xFE") == 0;
    const bool be = bytes.compare(0, 2, "\xFE\xFF") == 0;
    const std::string text = le || be ? utf16_decoded(bytes.substr(2), be) : decoded(bytes, "CP932");
    import_tabbed(text, format.pos, le || be ? "UTF-16" : "CP932", MSIME_COMMENTS, options, &b);
    *listing = import_listing(b);
    return true;
}

void msime_write(const ExchangeFormat& format, const std::vector<DicWord>& words, const ExchangeOptions& options,
                 std::string* out, ExchangeReport* report) {
    std::string text = "!Microsoft IME Dictionary Tool\r\n!Version:\r\n!Format:WORDLIST\r\n\r\n";
    export_tabbed(words, format.pos, MSIME_COMMENTS, options, "\r\n", &text, report);
    std::string utf16;
    convert_text("UTF-16LE", "UTF-8", text, &utf16);
    *out = "\xFF\xFE" + utf16;
}
