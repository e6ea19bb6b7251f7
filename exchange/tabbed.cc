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
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "exchange/formats.h"
#include "exchange/words.h"
#include "text/convert.h"
#include "text/encode.h"

namespace {

// What a line starts with to be no word: a comment, or MS-IME's header.
constexpr const char* MOZC_COMMENTS = "#";
constexpr const char* MSIME_COMMENTS = "#!";

// A source line as read: the word in its stored form, the codes it gives,
// and the notes it makes once its word is taken.
struct TabbedLine {
    int n;
    std::string line;
    std::string reading, word;  // as stored (the ending of its class taken off)
    std::string name;
    uint8_t attribute = 0;
    std::vector<uint8_t> codes;
    std::string comment;  // a qira: comment that reads, else ""
    std::vector<std::pair<std::string, std::string>> notes;  // reason, kind
};

// The name export gives a code in the column: its row's, or the noun's for
// a code whose row has none ("" for a code of no row: it shows no name).
std::string exported_name(uint8_t code, PosSystem system) {
    const PosRow* r = pos_row_of_code(code);
    return r == nullptr ? "" : pos_row_name(*r, system);
}

// The lines of one word (the same reading, word and qira: comment), taken
// together: what the user changed among their names changes the comment's
// codes.  A code whose name is still on one of the lines stays, a name newly
// there adds its code, a code whose name is gone from all of them goes; a
// code that shows no name stays.  Where the names are those export wrote,
// the comment's codes stay exactly.
struct TabbedWord {
    std::vector<std::string> names;  // in the order of the lines
    std::vector<uint8_t> codes;      // the comment's, then what the names made of them
    std::vector<std::pair<std::string, std::string>> notes;
};

void settle_names(TabbedWord* w, PosSystem system, const ExchangeOptions& options, const char* default_note) {
    std::vector<std::string> wrote;  // the names export gives the codes
    for (uint8_t c : w->codes) {
        const std::string name = exported_name(c, system);
        if (!name.empty() && std::find(wrote.begin(), wrote.end(), name) == wrote.end()) wrote.push_back(name);
    }
    if (wrote.empty()) wrote.push_back(exported_name(0x20, system));
    bool same = wrote.size() == w->names.size();
    for (const std::string& n : w->names) same = same && std::find(wrote.begin(), wrote.end(), n) != wrote.end();
    if (same) return;
    std::vector<uint8_t> codes;
    char kind[96];
    for (uint8_t c : w->codes) {
        const std::string name = exported_name(c, system);
        if (name.empty() || std::find(w->names.begin(), w->names.end(), name) != w->names.end()) {
            codes.push_back(c);
            continue;
        }
        snprintf(kind, sizeof kind, "%02X (%s)", c, name.c_str());
        w->notes.emplace_back("codes taken off: their part-of-speech name is gone from the word's lines", kind);
    }
    for (const std::string& n : w->names) {
        bool had = false;
        for (uint8_t c : w->codes) had = had || exported_name(c, system) == n;
        if (had) continue;
        uint8_t code = pos_code_of_name(n, system);
        if (code == 0) {
            code = options.default_code;
            w->notes.emplace_back(default_note, n);
        }
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
        codes.push_back(code);
        snprintf(kind, sizeof kind, "%s as %02X", n.c_str(), code);
        w->notes.emplace_back("codes given for a part-of-speech name new on the word's lines", kind);
    }
    w->codes = codes;
}

// The words of the text (UTF-8 by now) under the names of the column;
// lines starting with one of the comment marks are passed over.
void import_tabbed(const std::string& text, PosSystem system, const char* encoding, const char* comment_marks,
                   const ExchangeOptions& options, ImportedWords* b) {
    char default_note[128];
    snprintf(default_note, sizeof default_note,
             "words of a part of speech with no code here, given code %02X (the name does not come back)",
             options.default_code);
    std::vector<TabbedLine> lines;
    for_each_line(text, [&](int n, const std::string& line) {
        ++b->report->lines;
        if (line.empty() || strchr(comment_marks, line[0]) != nullptr) return;
        if (line.find(REPLACEMENT) != std::string::npos || !valid_utf8(line)) {
            return import_skip(b, std::string("lines that are not ") + encoding, n, line);
        }
        const std::vector<std::string> f = split_at(line, '\t');
        if (f.size() < 3) return import_skip(b, "lines that are not READING, WORD, PART OF SPEECH separated by tabs", n, line);
        TabbedLine l;
        l.n = n;
        l.line = line;
        l.reading = f[0];
        l.word = f[1];
        l.name = f[2];
        const std::string comment = f.size() > 3 ? f[3] : "";
        const PosRow* form_row = nullptr;  // whose ending the line's form carries
        if (parse_qira_comment(comment, &l.attribute, &l.codes)) {
            l.comment = comment;
            // The row of a code of this name whose form the line is in (one
            // name may stand for a class with an ending and one without).
            for (uint8_t c : l.codes) {
                const PosRow* r = pos_row_of_code(c);
                if (r == nullptr || l.name != pos_row_name(*r, system)) continue;
                const std::string end = options.stored_forms ? "" : pos_row_ending(*r, system);
                if (ends_with(l.reading, end) && ends_with(l.word, end) && l.reading.size() > end.size() &&
                    l.word.size() > end.size()) {
                    form_row = r;
                    break;
                }
            }
            if (form_row == nullptr) form_row = pos_row_of_name(l.name, system);
        } else {
            if (comment.compare(0, 5, "qira:") == 0) {
                l.notes.emplace_back("qira: comments that do not read, ignored", "");
            } else if (!comment.empty()) {
                l.notes.emplace_back("comments dropped (the dictionary keeps none)", "");
            }
            if (l.name == SUPPRESSED_NAME) return import_skip(b, "words to suppress (抑制単語), not to add", n, line);
            form_row = pos_row_of_name(l.name, system);
            if (form_row == nullptr) {
                l.notes.emplace_back(default_note, l.name);
                l.codes.push_back(options.default_code);
            } else {
                l.codes.push_back(form_row->code);
            }
        }
        const std::string ending = form_row != nullptr && !options.stored_forms ? pos_row_ending(*form_row, system) : "";
        if (!ending.empty()) {
            if (!ends_with(l.reading, ending) || !ends_with(l.word, ending)) {
                return import_skip(b, "verbs and adjectives that do not end as their class does", n, line);
            }
            l.reading.resize(l.reading.size() - ending.size());
            l.word.resize(l.word.size() - ending.size());
            if (l.reading.empty() || l.word.empty()) {
                return import_skip(b, "verbs and adjectives that are only their ending", n, line);
            }
        }
        lines.push_back(std::move(l));
    });

    // The lines of each word that carries a comment, gathered.
    std::unordered_map<std::string, size_t> word_of;  // reading, word, comment -> index in words
    std::vector<TabbedWord> words;
    std::vector<size_t> first_line;                   // each word's first line, an index in lines
    const auto key_of = [](const TabbedLine& l) { return l.reading + '\t' + l.word + '\t' + l.comment; };
    for (size_t i = 0; i < lines.size(); ++i) {
        const TabbedLine& l = lines[i];
        if (l.comment.empty()) continue;
        const auto [it, added] = word_of.emplace(key_of(l), words.size());
        if (added) {
            words.push_back(TabbedWord{{}, l.codes, {}});
            first_line.push_back(i);
        }
        TabbedWord& w = words[it->second];
        if (l.name == SUPPRESSED_NAME) continue;
        if (std::find(w.names.begin(), w.names.end(), l.name) == w.names.end()) w.names.push_back(l.name);
    }
    for (TabbedWord& w : words) {
        if (!w.names.empty()) settle_names(&w, system, options, default_note);
    }

    for (size_t i = 0; i < lines.size(); ++i) {
        const TabbedLine& l = lines[i];
        const TabbedWord* w = nullptr;
        if (!l.comment.empty()) {
            const size_t at = word_of.at(key_of(l));
            if (first_line[at] != i) continue;  // the word is taken at its first line
            w = &words[at];
            if (w->names.empty()) {
                import_skip(b, "words to suppress (抑制単語), not to add", l.n, l.line);
                continue;
            }
        }
        const std::vector<uint8_t>& codes = w != nullptr ? w->codes : l.codes;
        if (!import_add(b, l.n, l.line, l.reading, l.word, l.attribute, codes, l.comment.empty() ? "" : "q" + l.comment)) {
            continue;
        }
        for (const auto& [reason, kind] : l.notes) import_note(b, reason, l.n, l.line, kind);
        if (w != nullptr) {
            for (const auto& [reason, kind] : w->notes) import_note(b, reason, l.n, l.line, kind);
        }
    }
}

// A code's line: its row's name and the ending that name wants (name
// nullptr for a code whose row has none there).
struct Line {
    const char* name;
    size_t name_len;
    const char* ending;
    size_t ending_len;
};

// The lines of the words of the list.
void export_tabbed_words(const DicWordList& words, const char* comment_marks,
                         const ExchangeOptions& options, const Line* of_code, const Line& noun_line,
                         const char* line_end, size_t end_len, std::string* out, ExchangeReport* report) {
    WordNote no_name{"words with no code that has a name there, exported as nouns", false};
    // Kept from word to word: nothing is allocated for a word unless a note
    // is made (its listing line is written only then).
    ReadingText read;
    std::string marked, word, comment;
    out->reserve(out->size() + words.words.size() * 64);  // about a line a word
    for (size_t i = 0; i < words.words.size(); ++i) {
        const ExportWord w = export_word(words, i);
        ++report->lines;
        if (!export_texts(w, report, &read, &word)) continue;
        note_word_extensions(report, w);
        const std::string* reading = &read.text;
        if (strchr(comment_marks, (*reading)[0]) != nullptr) {
            std::string full;
            append_utf8(&full, 0xFF01u + static_cast<uint32_t>((*reading)[0] - '!'));
            marked.assign(*reading).replace(0, 1, full);
            reading = &marked;
            exchange_note(report, std::string("readings that begin with ") + comment_marks[0] +
                               (comment_marks[1] != 0 ? std::string(" or ") + comment_marks[1] : std::string()) +
                               ", written with its full-width form so that the line is no comment",
                           0, listed_word(w));
        }
        set_qira_comment(&comment, w.attribute, w.codes, w.code_count);
        // One line per distinct name (and form), in the order of the codes.
        const Line* lines[MAX_POS_CODES + 1];
        size_t count = 0;
        for (size_t k = 0; k < w.code_count; ++k) {
            const Line* l = &of_code[w.codes[k]];
            if (l->name == nullptr) continue;
            bool seen = false;
            for (size_t j = 0; j < count && !seen; ++j) {
                seen = lines[j] == l || (strcmp(lines[j]->name, l->name) == 0 && strcmp(lines[j]->ending, l->ending) == 0);
            }
            if (!seen && count < sizeof lines / sizeof lines[0]) lines[count++] = l;
        }
        if (count == 0) {
            lines[count++] = &noun_line;
            note_word(&no_name, options, report, w);
        }
        for (size_t k = 0; k < count; ++k) {
            const Line& l = *lines[k];
            out->append(*reading).append(l.ending, l.ending_len).append(1, '\t');
            out->append(word).append(l.ending, l.ending_len).append(1, '\t');
            out->append(l.name, l.name_len).append(1, '\t').append(comment).append(line_end, end_len);
            ++report->words;
        }
    }
}

// The lines of the words under the names of the column, each ended by
// line_end.  A reading that would begin with one of the comment marks is
// written with that mark's full-width form, which both this import and the
// other input method read as the same reading (a reading cannot hold a tab,
// the separator).
void export_tabbed(const DicWordLists& words, PosSystem system, const char* comment_marks,
                   const ExchangeOptions& options, const char* line_end, bool utf16, std::vector<std::string>* pieces,
                   ExchangeReport* report) {
    Line of_code[256] = {};
    for (unsigned c = 0; c < 256; ++c) {
        const PosRow* row = pos_row_of_code(static_cast<uint8_t>(c));
        if (row == nullptr || *pos_row_name(*row, system) == 0) continue;
        const char* ending = options.stored_forms ? "" : pos_row_ending(*row, system);
        of_code[c] = Line{pos_row_name(*row, system), strlen(pos_row_name(*row, system)), ending, strlen(ending)};
    }
    const PosRow* noun = pos_row_of_code(0x20);
    const Line noun_line{pos_row_name(*noun, system), strlen(pos_row_name(*noun, system)), "", 0};
    const size_t end_len = strlen(line_end);
    export_in_shares(words, false, options, pieces, report, [&](const DicWordList& list, ExportShare* share) {
        std::string* text_out = utf16 ? &share->scratch : &share->text;
        ExchangeReport* share_report = &share->report;
        export_tabbed_words(list, comment_marks, options, of_code, noun_line, line_end, end_len, text_out, share_report);
        if (utf16) {
            share->text.reserve(2 * share->scratch.size());
            append_utf8_as_utf16le(share->scratch.data(), share->scratch.size(), &share->text);
        }
    });
}

}  // namespace

bool mozc_read(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
               std::string* listing, ExchangeReport* report, Fault*) {
    ImportedWords b{};
    b.report = report;
    const std::string& bytes = source.bytes;
    const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    import_tabbed(bom ? bytes.substr(3) : bytes, format.pos, "UTF-8", MOZC_COMMENTS, options, &b);
    *listing = import_listing(b);
    return true;
}

void mozc_write(const ExchangeFormat& format, const DicWordLists& words, const ExchangeOptions& options,
                std::vector<std::string>* pieces, ExchangeReport* report) {
    export_tabbed(words, format.pos, MOZC_COMMENTS, options, "\n", false, pieces, report);
}

bool msime_recognises(const ExchangeSource& source) {
    const std::string& bytes = source.bytes;
    if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) return true;
    const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return bytes.compare(start, 14, "!Microsoft IME") == 0;
}

bool msime_read(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
                std::string* listing, ExchangeReport* report, Fault*) {
    ImportedWords b{};
    b.report = report;
    const std::string& bytes = source.bytes;
    const bool le = bytes.compare(0, 2, "\xFF\xFE") == 0;
    const bool be = bytes.compare(0, 2, "\xFE\xFF") == 0;
    const std::string text = le || be ? utf16_decoded(bytes.substr(2), be) : decoded(bytes, "CP932");
    import_tabbed(text, format.pos, le || be ? "UTF-16" : "CP932", MSIME_COMMENTS, options, &b);
    *listing = import_listing(b);
    return true;
}

void msime_write(const ExchangeFormat& format, const DicWordLists& words, const ExchangeOptions& options,
                 std::vector<std::string>* pieces, ExchangeReport* report) {
    // Written as UTF-16LE share by share: the header, then each share's lines.
    const std::string head = "!Microsoft IME Dictionary Tool\r\n!Version:\r\n!Format:WORDLIST\r\n\r\n";
    std::string bom = "\xFF\xFE";
    append_utf8_as_utf16le(head.data(), head.size(), &bom);
    put_piece(options, pieces, std::move(bom));
    export_tabbed(words, format.pos, MSIME_COMMENTS, options, "\r\n", true, pieces, report);
}
