// Anthy's private dictionary as `anthy-dic-tool --dump` writes it and
// `--load` reads it: EUC-JP, or UTF-8 with its --utf8, lines starting with
// '#' comments; a word is a line READING FREQUENCY WORD, then its part-of-speech
// parameters, one "NAME = VALUE" a line, then an empty line:
//
//   かく 1 書く
//   品詞 = 動詞
//   活用 = カ行五段
//   連用形の名詞化 = n
//
// The parameters name one of Anthy's word types (its typetab); the
// part-of-speech table's anthy column gives the type of each code
// (pos_table.h), and ANTHY_TYPES below the parameters of each type.  Verbs
// and adjectives are in their dictionary form, as in Mozc's text.  A word
// line may also carry its type itself, as Anthy's own word lists do:
// "よみ #T35*500 単語".
//
// Export writes UTF-8 unless told otherwise: Debian's anthy 0.4 finds the
// type of no word its --load reads as EUC-JP ("Failed to find the type of
// ..."), while it registers the same words from UTF-8 with --utf8.
#include <algorithm>
#include <cstring>
#include <map>

#include "exchange/formats.h"
#include "exchange/words.h"

namespace {

// The parameters of the types the anthy column names, as the dump writes
// them (NAME = VALUE, one a line).
struct AnthyType {
    const char* type;
    const char* params;
};
const AnthyType ANTHY_TYPES[] = {
    {"T35", "品詞 = 名詞\nな接続 = n\nさ接続 = n\nする接続 = n\n語幹のみで文節 = y\n格助詞接続 = y\n"},
    {"T30", "品詞 = 名詞\nな接続 = n\nさ接続 = n\nする接続 = y\n語幹のみで文節 = y\n格助詞接続 = y\n"},
    {"T05", "品詞 = 名詞\nな接続 = y\nさ接続 = y\nする接続 = n\n語幹のみで文節 = y\n格助詞接続 = y\n"},
    {"F14", "品詞 = 副詞\nと接続 = n\nたる接続 = n\nする接続 = n\n語幹のみで文節 = y\n"},
    {"JNM", "品詞 = 人名\n"},
    {"CN", "品詞 = 地名\n"},
    {"KY", "品詞 = 形容詞\n"},
    {"K5", "品詞 = 動詞\n活用 = カ行五段\n連用形の名詞化 = n\n"},
    {"G5", "品詞 = 動詞\n活用 = ガ行五段\n連用形の名詞化 = n\n"},
    {"S5", "品詞 = 動詞\n活用 = サ行五段\n連用形の名詞化 = n\n"},
    {"T5", "品詞 = 動詞\n活用 = タ行五段\n連用形の名詞化 = n\n"},
    {"N5", "品詞 = 動詞\n活用 = ナ行五段\n連用形の名詞化 = n\n"},
    {"B5", "品詞 = 動詞\n活用 = バ行五段\n連用形の名詞化 = n\n"},
    {"M5", "品詞 = 動詞\n活用 = マ行五段\n連用形の名詞化 = n\n"},
    {"R5", "品詞 = 動詞\n活用 = ラ行五段\n連用形の名詞化 = n\n"},
    {"W5", "品詞 = 動詞\n活用 = ワ行五段\n連用形の名詞化 = n\n"},
};

// The type of a word's parameters: the type whose parameters they are, or
// else the nearest the anthy column names (a noun by な接続 and する接続, a
// verb by its 活用, whatever its 連用形の名詞化); "" when none is near.
std::string type_of(const std::map<std::string, std::string>& params) {
    for (const AnthyType& t : ANTHY_TYPES) {
        std::map<std::string, std::string> want;
        for (const std::string& line : split_at(t.params, '\n')) {
            const size_t eq = line.find(" = ");
            if (eq != std::string::npos) want[line.substr(0, eq)] = line.substr(eq + 3);
        }
        if (want == params) return t.type;
    }
    const auto get = [&](const char* name) {
        const auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    };
    const std::string pos = get("品詞");
    if (pos == "名詞") return get("な接続") == "y" ? "T05" : get("する接続") == "y" ? "T30" : "T35";
    if (pos == "副詞") return "F14";
    if (pos == "人名") return "JNM";
    if (pos == "地名") return "CN";
    if (pos == "形容詞") return "KY";
    if (pos == "動詞") {
        for (const AnthyType& t : ANTHY_TYPES) {
            if (strstr(t.params, ("活用 = " + get("活用") + "\n").c_str()) != nullptr && !get("活用").empty()) return t.type;
        }
    }
    return "";
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// One word as read: its line and fields, its parameters.
struct AnthyWord {
    int n = 0;
    std::string line, reading, word, type;
    std::map<std::string, std::string> params;
};

void take(const AnthyWord& w, const ExchangeOptions& options, ImportedWords* b) {
    const std::string type = w.type.empty() ? type_of(w.params) : w.type;
    const PosRow* row = pos_row_of_name(type, PosSystem::ANTHY);
    std::string reading = w.reading, word = w.word;
    uint8_t code = options.default_code;
    if (row != nullptr) {
        code = row->code;
        const std::string ending = options.stored_forms ? "" : pos_row_ending(*row, PosSystem::ANTHY);
        if (!ending.empty()) {
            if (!ends_with(reading, ending) || !ends_with(word, ending)) {
                return import_skip(b, "verbs and adjectives that do not end as their class does", w.n, w.line);
            }
            reading.resize(reading.size() - ending.size());
            word.resize(word.size() - ending.size());
            if (reading.empty() || word.empty()) return import_skip(b, "verbs and adjectives that are only their ending", w.n, w.line);
        }
    }
    if (!import_add(b, w.n, w.line, reading, word, 0x00, {code}, "")) return;
    if (row == nullptr) {
        const auto pos = w.params.find("品詞");
        char reason[128];
        snprintf(reason, sizeof reason, "words of a part of speech with no code here, given code %02X (the name does not come back)",
                 options.default_code);
        import_note(b, reason, w.n, w.line, !w.type.empty() ? w.type : pos != w.params.end() ? pos->second : "?");
    }
}

}  // namespace

bool anthy_recognises(const ExchangeSource& source) { return source.bytes.compare(0, 6, "#anthy") == 0; }

bool anthy_read(const ExchangeFormat&, const ExchangeSource& source, const ExchangeOptions& options,
                std::string* listing, ExchangeReport* report, Fault*) {
    ImportedWords b{};
    b.report = report;
    // UTF-8 when every byte is (what --dump --utf8 writes), else EUC-JP.
    const bool utf8 = valid_utf8(source.bytes);
    const std::string text = utf8 ? source.bytes : decoded(source.bytes, "EUC-JP");
    AnthyWord w;
    for_each_line(text, [&](int n, const std::string& line) {
        ++report->lines;
        if (!line.empty() && line[0] == '#') return;
        if (line.find(REPLACEMENT) != std::string::npos) {
            return import_skip(&b, utf8 ? "lines that are not UTF-8" : "lines that are not EUC-JP", n, line);
        }
        // NAME = VALUE, a name being one blank-free field; a word line has
        // blanks before any '=' of its word.
        size_t eq = line.find('=');
        if (eq != std::string::npos && (trimmed(line.substr(0, eq)).empty() ||
                                        trimmed(line.substr(0, eq)).find_first_of(" \t") != std::string::npos)) {
            eq = std::string::npos;
        }
        if (trimmed(line).empty() || eq == std::string::npos) {
            if (w.n > 0) take(w, options, &b);
            w = AnthyWord{};
        }
        if (trimmed(line).empty()) return;
        if (eq != std::string::npos) {
            if (w.n == 0) return import_skip(&b, "parameter lines with no word line before them", n, line);
            w.params[trimmed(line.substr(0, eq))] = trimmed(line.substr(eq + 1));
            return;
        }
        // READING FREQUENCY WORD, the word being the rest of the line.
        const std::string t = trimmed(line);
        const size_t a = t.find_first_of(" \t");
        const size_t f = a == std::string::npos ? a : t.find_first_not_of(" \t", a);
        const size_t c = f == std::string::npos ? f : t.find_first_of(" \t", f);
        const size_t d = c == std::string::npos ? c : t.find_first_not_of(" \t", c);
        if (d == std::string::npos) return import_skip(&b, "lines that are not READING FREQUENCY WORD", n, line);
        w.n = n;
        w.line = line;
        w.reading = t.substr(0, a);
        w.word = t.substr(d);
        const std::string frequency = t.substr(f, c - f);
        if (frequency[0] == '#') w.type = frequency.substr(1, frequency.find('*') - 1);
    });
    if (w.n > 0) take(w, options, &b);
    *listing = import_listing(b);
    return true;
}

void anthy_write(const ExchangeFormat& format, const DicWordLists& words, const ExchangeOptions& options,
                 std::vector<std::string>* pieces, ExchangeReport* report) {
    const bool utf8 = options.encoding != "euc-jp";
    put_piece(options, pieces,
              std::string("#anthy 0.4\n# From a QIRA dictionary: load it with anthy-dic-tool --load") +
                  (utf8 ? " --utf8\n" : "\n"));
    // Each code's entry: its type's parameters (nullptr for a type with
    // none), in the output's encoding, and the ending its name wants ("" for
    // a code of no type).
    struct Entry {
        const char* type;
        const char* ending;
        const std::string* params;
        const std::string* ending_bytes;
    };
    std::string params[sizeof ANTHY_TYPES / sizeof ANTHY_TYPES[0]];
    std::string endings[256];  // each code's ending, in the output's encoding
    for (size_t t = 0; t < sizeof ANTHY_TYPES / sizeof ANTHY_TYPES[0]; ++t) {
        if (utf8) params[t] = ANTHY_TYPES[t].params;
        else euc_jp_bytes(ANTHY_TYPES[t].params, false, &params[t]);
    }
    Entry of_code[256] = {};
    for (unsigned c = 0; c < 256; ++c) {
        const PosRow* row = pos_row_of_code(static_cast<uint8_t>(c));
        if (row == nullptr || *pos_row_name(*row, format.pos) == 0) continue;
        of_code[c] = Entry{pos_row_name(*row, format.pos), options.stored_forms ? "" : pos_row_ending(*row, format.pos), nullptr, nullptr};
        for (size_t t = 0; t < sizeof ANTHY_TYPES / sizeof ANTHY_TYPES[0]; ++t) {
            if (strcmp(ANTHY_TYPES[t].type, of_code[c].type) == 0) of_code[c].params = &params[t];
        }
        if (utf8) endings[c] = of_code[c].ending;
        else euc_jp_bytes(of_code[c].ending, false, &endings[c]);
        of_code[c].ending_bytes = &endings[c];
    }
    export_in_shares(words, !utf8, options, pieces, report, [&](const DicWordList& list, ExportShare* share) {
        std::string* text_out = &share->text;
        ExchangeReport* share_report = &share->report;
        WordNote cannot_hold{"words Anthy's format cannot hold (a reading starting with # or holding =, a blank in the word)", true};
        WordNote no_type{"words of classes Anthy has no type for (一段 and カ変 verbs, adnominals, conjunctions, "
                         "interjections, counters, affixes)",
                         true};
        WordNote no_euc{"words with a character EUC-JP lacks (--encoding utf-8 keeps them)", true};
        WordNote no_codes{"words written without their attribute and codes (Anthy has no place for them)", false};
        // Kept from word to word.
        ReadingText read;
        std::string word, reading_bytes, word_bytes;
        text_out->reserve(list.words.size() * 160);  // about a word's lines and parameters
        for (size_t i = 0; i < list.words.size(); ++i) {
            const ExportWord w = export_word(list, i);
            ++share_report->lines;
            if (!export_texts(w, share_report, &read, &word)) continue;
            const std::string& reading = read.text;
            bool held = reading[0] != '#';
            for (const char c : reading) held = held && c != '=';
            for (const char c : word) held = held && c != ' ' && c != '\t';
            if (!held) {
                note_word(&cannot_hold, options, share_report, w);
                continue;
            }
            // One entry a type (and form), in the order of the codes.
            const Entry* entries[MAX_POS_CODES + 1];
            size_t count = 0;
            for (size_t k = 0; k < w.code_count; ++k) {
                const Entry* e = &of_code[w.codes[k]];
                if (e->type == nullptr) continue;
                bool seen = false;
                for (size_t j = 0; j < count && !seen; ++j) {
                    seen = entries[j] == e || (strcmp(entries[j]->type, e->type) == 0 && strcmp(entries[j]->ending, e->ending) == 0);
                }
                if (!seen && count < sizeof entries / sizeof entries[0]) entries[count++] = e;
            }
            if (count == 0) {
                note_word(&no_type, options, share_report, w);
                continue;
            }
            // In the output's encoding: a character EUC-JP lacks leaves the
            // word text_out (where it has a line to write).
            bool lines = false;
            for (size_t k = 0; k < count; ++k) lines = lines || entries[k]->params != nullptr;
            if (!utf8 && lines &&
                (!reading_euc_jp(w.reading, w.reading_len, false, &reading_bytes) || !word_euc_jp(w, &word_bytes))) {
                note_word(&no_euc, options, share_report, w);
                continue;
            }
            const std::string& reading_out = utf8 ? reading : reading_bytes;
            const std::string& word_out = utf8 ? word : word_bytes;
            for (size_t k = 0; k < count; ++k) {
                const Entry& e = *entries[k];
                if (e.params == nullptr) continue;
                text_out->append(reading_out).append(*e.ending_bytes).append(" 1 ", 3);
                text_out->append(word_out).append(*e.ending_bytes).append(1, '\n').append(*e.params).append(1, '\n');
            }
            note_word_extensions(share_report, w);
            share_report->words += count;
            note_word(&no_codes, options, share_report, w);
        }
    });
}
