// SKK-JISYO, SKK's dictionary: EUC-JP, or UTF-8 when the first line says
// "coding: utf-8".  A line is READING SPACE /CAND/CAND/.../, a candidate
// perhaps with ";annotation" after it; lines starting with ';' are comments,
// two of which open the sections ";; okuri-ari entries." and ";; okuri-nasi
// entries.".  Only the okuri-nasi section is taken (an okuri-ari reading's
// last letter names no conjugation class; its candidates are counted);
// every word takes the default code.  Prefix and suffix entries (>かい) and
// number entries (#がつ) are left out; other readings of ASCII are plain.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "exchange/formats.h"
#include "exchange/words.h"
#include "platform/alloc.h"
#include "shares/shares.h"
#include "text/convert.h"

namespace {

// Where a SKK candidate's ";annotation" starts: the first ';' outside a
// Lisp string.
size_t annotation_at(std::string_view c) {
    bool in_string = false;
    for (size_t i = 0; i < c.size(); ++i) {
        if (in_string && c[i] == '\\') ++i;
        else if (c[i] == '"' && c[0] == '(') in_string = !in_string;
        else if (c[i] == ';' && !in_string) return i;
    }
    return std::string_view::npos;
}

// A SKK candidate as Lisp: "(" , an ASCII character, ..., ")".
bool is_lisp(std::string_view c) {
    return c.size() > 2 && c[0] == '(' && static_cast<unsigned char>(c[1]) < 0x80 && c.back() == ')';
}

// The text of (concat "..." "...") with its octal and backslash escapes;
// false for any other form.
bool decode_concat(std::string_view form, std::string* out) {
    out->clear();
    const std::string head = "(concat";
    if (form.compare(0, head.size(), head) != 0) return false;
    size_t i = head.size();
    for (;;) {
        while (i < form.size() && form[i] == ' ') ++i;
        if (i >= form.size()) return false;
        if (form[i] == ')') return i + 1 == form.size();
        if (form[i] != '"') return false;
        for (++i;; ++i) {
            if (i >= form.size()) return false;
            if (form[i] == '"') break;
            if (form[i] != '\\') {
                out->push_back(form[i]);
                continue;
            }
            if (++i >= form.size()) return false;
            if (form[i] >= '0' && form[i] <= '7') {
                unsigned v = 0;
                for (int k = 0; k < 3 && i < form.size() && form[i] >= '0' && form[i] <= '7'; ++k, ++i) {
                    v = v * 8 + static_cast<unsigned>(form[i] - '0');
                }
                --i;
                if (v == 0 || v > 0x7F) return false;
                out->push_back(static_cast<char>(v));
            } else {
                out->push_back(form[i]);
            }
        }
        ++i;
    }
}

// A prefix or suffix entry: '>' at the start or end of a reading whose rest
// is kana (>かい, ちょう>).  A reading of ASCII alone (->, >=, <=>) is a
// plain reading.
bool affix_reading(std::string_view reading) {
    size_t from = 0, to = reading.size();
    if (to == 0) return false;
    if (reading.front() == '>') ++from;
    else if (reading.back() == '>') --to;
    else return false;
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        if (static_cast<unsigned char>(reading[i]) < 0x80) return false;
    }
    return true;
}

}  // namespace

bool skk_recognises(const ExchangeSource& source) {
    const std::string& bytes = source.bytes;
    const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return bytes.compare(start, 2, ";;") == 0;
}

namespace {

// A candidate of the okuri-nasi section, in file order; its reading and
// text are views into the decoded source, or (a decoded (concat ...)) into
// the entries' own store.
struct SkkWord {
    int line;             // its line, from 1
    uint32_t reading;     // the index of its reading, in the order first met
    uint32_t reading_at;  // its reading's text, in the source
    uint32_t reading_len;
    uint32_t word_at, word_len;
    bool stored;          // the text is in SkkEntries::store, not the source
    bool annotated;       // its ;annotation was cut off

    // Left unset until copied into (a file's words are copied into place
    // side by side, their room not written first).
    SkkWord() {}
    SkkWord(int n, uint32_t index, uint32_t r_at, uint32_t r_len, uint32_t w_at, uint32_t w_len, bool annotation)
        : line(n), reading(index), reading_at(r_at), reading_len(r_len), word_at(w_at), word_len(w_len),
          stored(false), annotated(annotation) {}
};

// A source line, in the decoded text; unset until copied into, as a word.
struct SkkLine {
    const char* at;
    size_t len;

    SkkLine() {}
    explicit SkkLine(std::string_view v) : at(v.data()), len(v.size()) {}
    std::string_view view() const { return std::string_view(at, len); }
};

// The okuri-nasi candidates of a SKK-JISYO, with its decoded text and each
// source line (lines[n - 1]).
struct SkkEntries {
    std::unique_ptr<char[]> text;
    size_t text_size = 0;
    std::vector<SkkLine> lines;
    std::vector<SkkWord> words;
    std::vector<size_t> reading_sizes;
    std::string store;
};

std::string_view reading_of(const SkkEntries& e, const SkkWord& w) {
    return std::string_view(e.text.get() + w.reading_at, w.reading_len);
}

std::string_view word_of(const SkkEntries& e, const SkkWord& w) {
    return w.stored ? std::string_view(e.store).substr(w.word_at, w.word_len)
                    : std::string_view(e.text.get() + w.word_at, w.word_len);
}

// A line or candidate left out while a piece of the lines is read: counted
// afterwards, in line order.
struct SkkSkip {
    const char* reason;
    size_t line;  // its index among the piece's lines
};

// A piece of a SKK-JISYO's lines, read side by side with the others: its
// bytes decoded, then its lines taken apart.
struct SkkPiece {
    size_t from, to;         // its bytes in the source, whole lines
    std::string text;        // decoded (emptied once copied into the entries' text)
    size_t text_at = 0, text_len = 0;  // its text within SkkEntries::text
    size_t lines = 0;        // lines it holds
    int section = -1;        // the section its last section line opens (1 okuri-ari, 0 okuri-nasi), -1 none
    int first_line = 0;      // the line before its first, from the start
    bool in_okuri_ari = false;  // at its start
    std::vector<std::string_view> line_views;
    std::vector<SkkWord> words;  // their reading indexes counted within the piece
    std::vector<size_t> reading_sizes;
    std::string store;       // their decoded (concat ...) texts
    std::vector<SkkSkip> skips;
};

// Calls visit(line) for each line of the text (without its "\n", a "\r"
// before it kept), as many as the text has: a last one without a line end
// counts.
template <typename Visit>
void for_each_text_line(std::string_view text, Visit visit) {
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        visit(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

// The section a line opens: 1 okuri-ari, 0 okuri-nasi, -1 none.
int section_of(std::string_view line) {
    if (line.compare(0, 21, ";; okuri-ari entries.") == 0) return 1;
    if (line.compare(0, 22, ";; okuri-nasi entries.") == 0) return 0;
    return -1;
}

// The lines of a piece: candidates and what is left out, into the piece.
void read_piece(std::string_view text, bool utf8, SkkPiece* p) {
    bool in_okuri_ari = p->in_okuri_ari;
    const std::string_view piece = text.substr(p->text_at, p->text_len);
    p->line_views.reserve(p->lines);
    for_each_text_line(piece, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t at = p->line_views.size();
        const int n = p->first_line + static_cast<int>(at) + 1;
        p->line_views.push_back(line);
        const auto skip = [&](const char* reason) { p->skips.push_back(SkkSkip{reason, at}); };
        if (line.empty()) return;
        if (line[0] == ';') {
            const int section = section_of(line);
            if (section >= 0) in_okuri_ari = section == 1;
            return;
        }
        if (line.find(REPLACEMENT) != std::string_view::npos || !valid_utf8(line)) {
            skip(utf8 ? "lines that are not UTF-8" : "lines that are not EUC-JP");
            return;
        }
        const size_t space = line.find(' ');
        if (space == std::string_view::npos || space == 0 || line.compare(space + 1, 1, "/") != 0) {
            skip("lines that are not READING /CANDIDATE/.../");
            return;
        }
        // The candidates: the fields between the slashes after the reading.
        const std::string_view rest = line.substr(space + 2);
        const auto for_each_candidate = [&](auto visit) {
            for (size_t from = 0;;) {
                const size_t slash = rest.find('/', from);
                visit(rest.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
                if (slash == std::string_view::npos) return;
                from = slash + 1;
            }
        };
        if (in_okuri_ari) {
            // Counted in candidates, as the user counts words; the
            // [OKURI/.../] blocks repeat candidates of the line.
            bool in_block = false;
            for_each_candidate([&](std::string_view c) {
                if (c.empty()) return;
                if (c[0] == '[') in_block = true;
                else if (c == "]") in_block = false;
                else if (!in_block) skip("candidates of okuri-ari lines (their letter names no conjugation class)");
            });
            return;
        }
        const std::string_view reading = line.substr(0, space);
        if (affix_reading(reading)) {
            skip("prefix and suffix lines (> and kana in the reading)");
            return;
        }
        if (reading.find('#') != std::string_view::npos) {
            skip("number lines (# in the reading)");
            return;
        }
        const auto index = static_cast<uint32_t>(p->reading_sizes.size());
        const auto reading_at = static_cast<uint32_t>(reading.data() - text.data());
        const auto reading_len = static_cast<uint32_t>(reading.size());
        size_t position = 0;
        std::string text_of;
        for_each_candidate([&](std::string_view c) {
            if (c.empty()) return;
            const size_t semi = annotation_at(c);
            if (semi != std::string_view::npos) c = c.substr(0, semi);
            if (c.empty()) return;
            SkkWord w(n, index, reading_at, reading_len, static_cast<uint32_t>(c.data() - text.data()),
                      static_cast<uint32_t>(c.size()), semi != std::string_view::npos);
            // A form cut short or followed by more text is still no word.
            if (is_lisp(c) || c.compare(0, 7, "(concat") == 0) {
                if (!decode_concat(c, &text_of)) {
                    skip("candidates that are Lisp forms other than (concat \"...\")");
                    return;
                }
                w.stored = true;
                w.word_at = static_cast<uint32_t>(p->store.size());
                w.word_len = static_cast<uint32_t>(text_of.size());
                p->store += text_of;
            }
            ++position;
            p->words.push_back(w);
        });
        p->reading_sizes.push_back(position);
    });
}

// Fills the tables euc_jp_to_utf8 reads of every row the bytes may use (a
// row at its first use is filled from iconv), so that threads that decode
// pieces of them only read the tables.
void fill_euc_rows(const std::string& bytes) {
    bool present[256] = {}, after_8f[256] = {};
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size(); ++i) {
        present[p[i]] = true;
        if (p[i] == 0x8F && i + 1 < bytes.size()) after_8f[p[i + 1]] = true;
    }
    std::string out;
    for (int b = 0; b < 256; ++b) {
        const char first[2] = {static_cast<char>(b), static_cast<char>(0xA1)};
        if (present[b] && (b == 0x8E || b >= 0xA1)) euc_jp_to_utf8(std::string(first, 2), &out, "");
        const char triple[3] = {static_cast<char>(0x8F), static_cast<char>(b), static_cast<char>(0xA1)};
        if (after_8f[b]) euc_jp_to_utf8(std::string(triple, 3), &out, "");
    }
}

// The source cut into that many pieces of about the same bytes, each
// ending after a line end (the last at the source's end).
std::vector<SkkPiece> cut_pieces(const std::string& bytes, int pieces) {
    std::vector<SkkPiece> out(static_cast<size_t>(pieces));
    size_t from = 0;
    for (int k = 0; k < pieces; ++k) {
        size_t to = bytes.size();
        if (k + 1 < pieces) {
            to = std::max(from, bytes.size() / static_cast<size_t>(pieces) * static_cast<size_t>(k + 1));
            const size_t end = bytes.find('\n', to);
            to = end == std::string::npos ? bytes.size() : end + 1;
        }
        out[static_cast<size_t>(k)].from = from;
        out[static_cast<size_t>(k)].to = to;
        from = to;
    }
    return out;
}

// Bytes of a SKK-JISYO a piece read side by side holds.
constexpr long SKK_PIECE_BYTES = 32 * 1024;

// The okuri-nasi candidates of a SKK-JISYO (its raw bytes); what is not
// taken is counted in b.  A large one is read in pieces of whole lines side
// by side (a line's bytes decode alone: EUC-JP keeps no state across a line
// end, and a line end never falls inside a character), the pieces' results
// put together in line order.
void read_entries(const std::string& bytes, ImportedWords* b, SkkEntries* e) {
    const std::string first = bytes.substr(0, bytes.find('\n'));
    std::string lower;
    for (char c : first) lower.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    const bool utf8 = lower.find("coding: utf-8") != std::string::npos;
    const int shares = share_count(static_cast<long>(bytes.size()), SKK_PIECE_BYTES);
    shares_coming(shares);
    std::vector<SkkPiece> pieces = cut_pieces(bytes, shares);
    if (!utf8 && shares > 1) fill_euc_rows(bytes);
    // The pieces decoded, with their lines and sections counted.
    run_shares(shares, shares, [&](int, long from, long to) {
        for (long k = from; k < to; ++k) {
            SkkPiece& p = pieces[static_cast<size_t>(k)];
            const std::string raw = bytes.substr(p.from, p.to - p.from);
            p.text = utf8 ? raw : decoded(raw, "EUC-JP");
            for_each_text_line(p.text, [&](std::string_view line) {
                ++p.lines;
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                if (!line.empty() && line[0] == ';' && section_of(line) >= 0) p.section = section_of(line);
            });
        }
    });
    size_t size = 0;
    int lines = 0;
    bool in_okuri_ari = false;
    for (SkkPiece& p : pieces) {
        p.text_at = size;
        p.text_len = p.text.size();
        size += p.text.size();
        p.first_line = lines;
        lines += static_cast<int>(p.lines);
        p.in_okuri_ari = in_okuri_ari;
        if (p.section >= 0) in_okuri_ari = p.section == 1;
    }
    // A source past 4 GiB is no SKK-JISYO: the records count in 32 bits.
    if (size > 0xFFFFFFFFu) return;
    // The pieces' texts put together (each copied into place), their lines
    // taken apart.
    e->text.reset(new char[size + 1]);
    e->text_size = size;
    mem_advise_huge(e->text.get(), size);
    const std::string_view text(e->text.get(), size);
    run_shares(shares, shares, [&](int, long from, long to) {
        for (long k = from; k < to; ++k) {
            SkkPiece& p = pieces[static_cast<size_t>(k)];
            if (p.text_len > 0) memcpy(e->text.get() + p.text_at, p.text.data(), p.text_len);
            std::string().swap(p.text);
            read_piece(text, utf8, &p);
        }
    });
    // What was left out counted in line order; the pieces' words, lines and
    // readings copied into place side by side.
    std::vector<size_t> word_at(pieces.size()), reading_at(pieces.size());
    size_t words = 0, readings = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        SkkPiece& p = pieces[k];
        b->report->lines += p.lines;
        for (const SkkSkip& s : p.skips) {
            import_skip(b, s.reason, p.first_line + static_cast<int>(s.line) + 1, p.line_views[s.line]);
        }
        word_at[k] = words;
        reading_at[k] = readings;
        words += p.words.size();
        readings += p.reading_sizes.size();
    }
    e->words.reserve(words);
    e->lines.reserve(static_cast<size_t>(lines));
    mem_advise_huge(e->words.data(), words * sizeof(SkkWord));
    mem_advise_huge(e->lines.data(), static_cast<size_t>(lines) * sizeof(SkkLine));
    e->words.resize(words);
    e->lines.resize(static_cast<size_t>(lines));
    e->reading_sizes.resize(readings);
    std::vector<uint32_t> store_at(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        store_at[k] = static_cast<uint32_t>(e->store.size());
        e->store += pieces[k].store;
    }
    run_shares(shares, shares, [&](int, long from, long to) {
        for (auto k = static_cast<size_t>(from); k < static_cast<size_t>(to); ++k) {
            const SkkPiece& p = pieces[k];
            for (size_t i = 0; i < p.line_views.size(); ++i) {
                e->lines[static_cast<size_t>(p.first_line) + i] = SkkLine(p.line_views[i]);
            }
            for (size_t i = 0; i < p.words.size(); ++i) {
                SkkWord w = p.words[i];
                w.reading += static_cast<uint32_t>(reading_at[k]);
                if (w.stored) w.word_at += store_at[k];
                e->words[word_at[k] + i] = w;
            }
            std::copy(p.reading_sizes.begin(), p.reading_sizes.end(), e->reading_sizes.begin() + static_cast<long>(reading_at[k]));
        }
    });
}

uint32_t pair_hash(std::string_view a, std::string_view b) {
    uint32_t h = 2166136261u;
    for (char c : a) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    h = (h ^ '\t') * 16777619u;
    for (char c : b) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// The indexes of the words in their import order: by their file (the
// first ranking file that has them, files for none), their reading's
// candidates (more first), their reading's length, then their index.
// Counted into their places when the keys' ranges are small, as in any
// real dictionary; sorted otherwise.
std::vector<uint32_t> skk_order(const std::vector<SkkWord>& all, const std::vector<size_t>& sizes,
                                const std::vector<uint32_t>& file_of, size_t files) {
    std::vector<uint32_t> order(all.size());
    size_t most = 0, longest = 0;
    for (const SkkWord& w : all) {
        most = std::max(most, sizes[w.reading]);
        longest = std::max<size_t>(longest, w.reading_len);
    }
    constexpr size_t MAX_BUCKETS = size_t{1} << 22;
    const size_t per_file = most < MAX_BUCKETS && longest < MAX_BUCKETS ? (most + 1) * (longest + 1) : MAX_BUCKETS + 1;
    if (per_file <= MAX_BUCKETS && files + 1 <= MAX_BUCKETS / per_file) {
        const auto bucket = [&](size_t i) {
            return (file_of[i] * (most + 1) + (most - sizes[all[i].reading])) * (longest + 1) + all[i].reading_len;
        };
        std::vector<uint32_t> at((files + 1) * per_file + 1, 0);
        for (size_t i = 0; i < all.size(); ++i) ++at[bucket(i) + 1];
        for (size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
        for (size_t i = 0; i < all.size(); ++i) order[at[bucket(i)]++] = static_cast<uint32_t>(i);
        return order;
    }
    // Each word's place as one key, its index last; counts too large for
    // their bits cannot occur in a file this size.
    struct Place {
        uint64_t key;
        uint32_t index;
        bool operator<(const Place& o) const { return key != o.key ? key < o.key : index < o.index; }
    };
    std::vector<Place> places(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const uint64_t size = std::min<uint64_t>(sizes[all[i].reading], 0xFFFFFFFF);
        const uint64_t reading_len = std::min<uint64_t>(all[i].reading_len, 0xFFFFFF);
        places[i] = Place{static_cast<uint64_t>(file_of[i]) << 56 | (0xFFFFFFFF - size) << 24 | reading_len,
                          static_cast<uint32_t>(i)};
    }
    std::sort(places.begin(), places.end());
    for (size_t i = 0; i < places.size(); ++i) order[i] = places[i].index;
    return order;
}

// What an import leaves at the end of the run is freed by the exit, not
// word by word: the last import's data is kept here (and freed when
// another import replaces it).
template <typename T>
void keep_until_exit(T&& data) {
    static T* kept = nullptr;
    delete kept;
    kept = new T(std::move(data));
}

}  // namespace

bool skk_read(const ExchangeFormat&, const ExchangeSource& source, const ExchangeOptions& options,
              std::string* listing, ExchangeReport* report, Fault*) {
    ImportedWords words{};
    words.report = report;
    SkkEntries src;
    read_entries(source.bytes, &words, &src);
    const std::vector<SkkWord>& all = src.words;
    const std::vector<size_t>& sizes = src.reading_sizes;

    // The words of the ranking files: each word's first file.  Each file's
    // words go into an open-addressed table of its own (the files side by
    // side), and a word's first file is the first whose table holds it
    // (the words looked up side by side).
    const size_t files = options.rank_with.size();
    std::vector<SkkEntries> rank(files);
    for (size_t f = 0; f < files; ++f) {
        ExchangeReport scratch;
        scratch.keep_notes = false;
        ImportedWords none{};
        none.report = &scratch;
        read_entries(options.rank_with[f].bytes, &none, &rank[f]);
    }
    std::vector<std::vector<uint32_t>> tables(files);  // a file's word index + 1; 0 empty
    // The slot of a reading and word (of hash h) in the file's table: the
    // one that holds it, or an empty one.
    const auto slot_of = [&](size_t f, std::string_view r, std::string_view w, uint32_t h) -> uint32_t* {
        std::vector<uint32_t>& slots = tables[f];
        const size_t mask = slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0) return &slots[i];
            const SkkWord& x = rank[f].words[slots[i] - 1];
            if (reading_of(rank[f], x) == r && word_of(rank[f], x) == w) return &slots[i];
        }
    };
    run_shares(static_cast<int>(files), static_cast<long>(files), [&](int, long from, long to) {
        for (auto f = static_cast<size_t>(from); f < static_cast<size_t>(to); ++f) {
            size_t slot_count = 1024;
            while (slot_count < rank[f].words.size() * 2) slot_count *= 2;
            tables[f].assign(slot_count, 0);
            for (size_t k = 0; k < rank[f].words.size(); ++k) {
                const SkkWord& x = rank[f].words[k];
                const std::string_view r = reading_of(rank[f], x), w = word_of(rank[f], x);
                uint32_t* slot = slot_of(f, r, w, pair_hash(r, w));
                if (*slot == 0) *slot = static_cast<uint32_t>(k + 1);
            }
        }
    });
    // The order: a word of an earlier ranking file first; then readings
    // with more candidates (a sound that many words share is a common one),
    // shorter readings first among those, then the file's order; within a
    // reading, its candidate order.
    std::vector<uint32_t> file_of(all.size(), static_cast<uint32_t>(files));
    if (files > 0) {
        const int shares = share_count(static_cast<long>(all.size()), 4096);
        run_shares(shares, static_cast<long>(all.size()), [&](int, long from, long to) {
            for (auto i = static_cast<size_t>(from); i < static_cast<size_t>(to); ++i) {
                const std::string_view r = reading_of(src, all[i]), w = word_of(src, all[i]);
                const uint32_t h = pair_hash(r, w);
                for (size_t f = 0; f < files; ++f) {
                    if (*slot_of(f, r, w, h) != 0) {
                        file_of[i] = static_cast<uint32_t>(f);
                        break;
                    }
                }
            }
        });
    }
    const std::vector<uint32_t> order = skk_order(all, sizes, file_of, files);
    // The words worked out side by side in the file's order (their texts
    // read in order); then added one after another in their order, what
    // each add reads fetched ahead: its record and word first, then its
    // text, line and table slots.
    PreparedWords prepared;
    import_prepare(&prepared, all.size(), [&](size_t i, std::string_view* reading, std::string_view* word) {
        *reading = reading_of(src, all[i]);
        *word = word_of(src, all[i]);
    }, 0x00, "");
    import_reserve(&words, all.size());
    const std::vector<uint8_t> codes{options.default_code};
    constexpr size_t AHEAD = 8;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k + 2 * AHEAD < order.size()) {
            import_prefetch(words, prepared, order[k + 2 * AHEAD], false);
            __builtin_prefetch(&all[order[k + 2 * AHEAD]]);
        }
        if (k + AHEAD < order.size()) {
            const uint32_t ahead = order[k + AHEAD];
            import_prefetch(words, prepared, ahead, true);
            __builtin_prefetch(&src.lines[static_cast<size_t>(all[ahead].line) - 1]);
        }
        const uint32_t index = order[k];
        const SkkWord& w = all[index];
        const std::string_view line = src.lines[static_cast<size_t>(w.line) - 1].view();
        if (import_add_prepared(&words, prepared, index, w.line, line, reading_of(src, w), word_of(src, w), 0x00,
                                codes, "") &&
            w.annotated) {
            import_note(&words, "annotations dropped (the dictionary keeps none)", w.line, line);
        }
    }
    *listing = import_listing(words);
    keep_until_exit(std::move(words));
    keep_until_exit(std::move(src));
    keep_until_exit(std::move(rank));
    keep_until_exit(std::move(prepared));
    return true;
}

namespace {

// The letter an okuri-ari reading ends in, by the dictionary form's ending
// of the word's class (書 + く: かk).
struct OkuriLetter {
    const char* ending;
    char letter;
};
constexpr OkuriLetter OKURI_LETTERS[] = {
    {"い", 'i'}, {"く", 'k'}, {"ぐ", 'g'}, {"す", 's'}, {"つ", 't'}, {"ぬ", 'n'},
    {"ぶ", 'b'}, {"む", 'm'}, {"る", 'r'}, {"う", 'w'}, {"する", 's'}, {"ずる", 'z'},
};

// The okuri letter of a code: 0 for a code filed okuri-nasi, '?' for a
// conjugating class with no SKK form (its dictionary form is not known).
char okuri_letter(uint8_t code) {
    const PosRow* row = pos_row_of_code(code);
    if (row != nullptr && *row->ending != 0) {
        for (const OkuriLetter& l : OKURI_LETTERS) {
            if (strcmp(l.ending, row->ending) == 0) return l.letter;
        }
    }
    return (code >= 0x01 && code <= 0x09) || (code >= 0x50 && code <= 0x6D) ? '?' : 0;
}

// A candidate as SKK reads it back: a word holding '/' or ';', or one that
// would read as Lisp, as (concat "...") with those escaped in octal: the
// word itself, or the escaped form made in *out (its room kept from word to
// word).
const std::string& candidate_text(const std::string& word, std::string* out) {
    const bool lisp = word.size() > 2 && word[0] == '(' && static_cast<unsigned char>(word[1]) < 0x80 && word.back() == ')';
    bool escaped = false;  // a '/' or ';' in it
    for (const char c : word) escaped = escaped || c == '/' || c == ';';
    const bool concat = word.size() >= 7 && memcmp(word.data(), "(concat", 7) == 0;
    if (!escaped && !lisp && !concat) return word;
    out->assign("(concat \"");
    for (char c : word) {
        if (c == '/') out->append("\\057");
        else if (c == ';') out->append("\\073");
        else if (c == '"' || c == '\\') out->append(1, '\\').append(1, c);
        else out->push_back(c);
    }
    out->append("\")");
    return *out;
}

// The entries of one section: each a reading with its candidates, both in
// the output's encoding and held in one store of bytes (no allocation a
// word).  A word whose reading is not the last entry's makes a new entry:
// the words of a reading mostly come together, and entries of the same
// reading are merged once sorted.
struct SkkCandidate {
    uint32_t at, len;
    uint32_t hash;
    uint32_t next;  // the entry's next candidate + 1, 0 for none
};
struct SkkEntry {
    uint32_t at, len;      // the reading
    uint32_t first, last;  // its candidates + 1
    uint64_t head;         // its first 8 bytes, big-endian (0 past its end), for the sort
};

// The first 8 bytes of a reading, big-endian, 0 past its end.
uint64_t reading_head(const char* p, size_t n) {
    uint8_t first[8] = {};
    memcpy(first, p, n < sizeof first ? n : sizeof first);
    uint64_t head = 0;
    for (const uint8_t b : first) head = head << 8 | b;
    return head;
}
struct SkkSection {
    std::vector<SkkEntry> entries;
    std::vector<SkkCandidate> candidates;
};
// The sections of a share of the words, or of all of them.
struct SkkText {
    SkkSection ari, nasi;
    std::string store;
};

uint32_t bytes_hash(const char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(p[i])) * 16777619u;
    return h;
}

bool same_bytes(const std::string& store, uint32_t at, uint32_t len, const char* p, size_t n) {
    return len == n && memcmp(store.data() + at, p, n) == 0;
}

// Adds the candidate (already in the store at at, len) to the entry unless
// the entry has it already.
void add_candidate(SkkSection* s, const std::string& store, SkkEntry* x, uint32_t at, uint32_t len, uint32_t h) {
    for (uint32_t c = x->first; c != 0; c = s->candidates[c - 1].next) {
        const SkkCandidate& y = s->candidates[c - 1];
        if (y.hash == h && same_bytes(store, y.at, y.len, store.data() + at, len)) return;
    }
    s->candidates.push_back(SkkCandidate{at, len, h, 0});
    const auto added = static_cast<uint32_t>(s->candidates.size());
    if (x->last != 0) s->candidates[x->last - 1].next = added;
    else x->first = added;
    x->last = added;
}

// Adds the candidate to the reading's entry: the last one when it is the
// reading's, else a new one.
void skk_add(SkkSection* s, std::string* store, const std::string& reading, const std::string& candidate) {
    if (s->entries.empty() || !same_bytes(*store, s->entries.back().at, s->entries.back().len, reading.data(), reading.size())) {
        SkkEntry x{};
        x.at = static_cast<uint32_t>(store->size());
        x.len = static_cast<uint32_t>(reading.size());
        x.head = reading_head(reading.data(), reading.size());
        store->append(reading);
        s->entries.push_back(x);
    }
    const auto at = static_cast<uint32_t>(store->size());
    const uint32_t h = bytes_hash(candidate.data(), candidate.size());
    const size_t had = s->candidates.size();
    store->append(candidate);
    add_candidate(s, *store, &s->entries.back(), at, static_cast<uint32_t>(candidate.size()), h);
    if (s->candidates.size() == had) store->resize(at);  // the entry has it
}

// An entry of a share's section by its reading's first 8 bytes
// (big-endian, 0 past its end), the share and its index there.
struct SkkKey {
    uint64_t head;
    uint32_t share, entry;
};

// The bytes of a candidate or an entry's reading.
const char* text_of(const std::vector<SkkText>& texts, uint32_t share, uint32_t at) {
    return texts[share].store.data() + at;
}

const SkkSection& section_of(const std::vector<SkkText>& texts, uint32_t share, bool ari) {
    return ari ? texts[share].ari : texts[share].nasi;
}

// The entries of every share's section by their readings' bytes, ascending
// or descending; entries of the same reading in the order made (share by
// share).  The entries come mostly in order already (the dictionary's order
// of codes is nearly that of their bytes): those that keep the order are
// kept where they are, the few others sorted apart and merged in.
std::vector<SkkKey> sorted_entries(const std::vector<SkkText>& texts, bool ari, bool descending) {
    size_t n = 0;
    for (const SkkText& t : texts) n += (ari ? t.ari : t.nasi).entries.size();
    const auto before = [&](const SkkKey& a, const SkkKey& b) {
        if (a.head != b.head) return a.head < b.head;
        const SkkEntry& x = section_of(texts, a.share, ari).entries[a.entry];
        const SkkEntry& y = section_of(texts, b.share, ari).entries[b.entry];
        const int c = memcmp(text_of(texts, a.share, x.at), text_of(texts, b.share, y.at), x.len < y.len ? x.len : y.len);
        return descending ? (c != 0 ? c > 0 : x.len > y.len) : (c != 0 ? c < 0 : x.len < y.len);
    };
    // In order made: each entry that does not come before the last one kept
    // is kept, the others set apart (an entry equal to one kept comes after
    // it either way); those set apart go sorted after the kept ones, and the
    // two runs are merged in place.
    std::vector<SkkKey> keys, apart;
    keys.reserve(n);
    for (size_t sh = 0; sh < texts.size(); ++sh) {
        const SkkSection& s = section_of(texts, static_cast<uint32_t>(sh), ari);
        for (size_t e = 0; e < s.entries.size(); ++e) {
            const SkkEntry& x = s.entries[e];
            const SkkKey key{descending ? ~x.head : x.head, static_cast<uint32_t>(sh), static_cast<uint32_t>(e)};
            if (keys.empty() || !before(key, keys.back())) keys.push_back(key);
            else apart.push_back(key);
        }
    }
    if (apart.empty()) return keys;
    std::stable_sort(apart.begin(), apart.end(), before);
    const auto kept = static_cast<std::ptrdiff_t>(keys.size());
    keys.insert(keys.end(), apart.begin(), apart.end());
    std::inplace_merge(keys.begin(), keys.begin() + kept, keys.end(), before);
    return keys;
}

bool same_reading(const std::vector<SkkText>& texts, bool ari, const SkkKey& a, const SkkKey& b) {
    if (a.head != b.head) return false;
    const SkkEntry& x = section_of(texts, a.share, ari).entries[a.entry];
    const SkkEntry& y = section_of(texts, b.share, ari).entries[b.entry];
    return x.len == y.len && memcmp(text_of(texts, a.share, x.at), text_of(texts, b.share, y.at), x.len) == 0;
}

// The lines of the sorted entries [from, to), which begin and end a
// reading's: each reading once, with the candidates of its entries in the
// order made, each once.  Returns the lines written.
size_t write_entries(const std::vector<SkkText>& texts, bool ari, const std::vector<SkkKey>& keys, size_t from,
                     size_t to, std::string* out) {
    size_t lines = 0;
    TextOut text(out);
    for (size_t i = from; i < to;) {
        const SkkKey& k = keys[i];
        const SkkEntry& x = section_of(texts, k.share, ari).entries[k.entry];
        text.put(text_of(texts, k.share, x.at), x.len);
        text.put(" /", 2);
        size_t j = i;
        for (; j < to && (j == i || same_reading(texts, ari, keys[i], keys[j])); ++j) {
            const SkkSection& s = section_of(texts, keys[j].share, ari);
            for (uint32_t c = s.entries[keys[j].entry].first; c != 0; c = s.candidates[c - 1].next) {
                const SkkCandidate& cand = s.candidates[c - 1];
                const char* bytes = text_of(texts, keys[j].share, cand.at);
                // Written already by an entry of the reading before this one?
                bool had = false;
                for (size_t e = i; e < j && !had; ++e) {
                    const SkkSection& es = section_of(texts, keys[e].share, ari);
                    for (uint32_t d = es.entries[keys[e].entry].first; d != 0 && !had; d = es.candidates[d - 1].next) {
                        const SkkCandidate& y = es.candidates[d - 1];
                        had = y.hash == cand.hash && y.len == cand.len &&
                              memcmp(text_of(texts, keys[e].share, y.at), bytes, cand.len) == 0;
                    }
                }
                if (!had) {
                    text.put(bytes, cand.len);
                    text.put('/');
                }
            }
        }
        text.put('\n');
        ++lines;
        i = j;
    }
    return lines;
}

// The words of the list as entries of the sections.
void skk_words(const DicWordList& words, const ExchangeOptions& options, const char* letters, SkkText* text,
               ExchangeReport* report) {
    const bool utf8 = options.encoding == "utf-8";
    WordNote odd_reading{"words whose reading SKK reads as a comment, a number or an affix (;, #, > with kana)", true};
    WordNote no_euc{"words with a character EUC-JP lacks (--encoding utf-8 keeps them)", true};
    WordNote no_form{"verbs whose class has no SKK form (their dictionary form is not known)", true};
    WordNote formless_codes{"codes of a class with no SKK form left out of the word's lines", false};
    WordNote no_codes{"words written without their attribute and codes (SKK has no place for them)", false};
    const size_t n = words.words.size();
    text->store.reserve(n * 16);
    // About a reading to two words, but a share may have more readings:
    // room never written costs no memory, where growing copies.
    text->nasi.entries.reserve(n);
    text->nasi.candidates.reserve(n);
    // Kept from word to word.
    ReadingText read;
    std::string word, candidate, reading_bytes, escaped, ari_reading;
    const uint8_t* bytes_of = nullptr;  // the codes of reading_bytes, kept as read's are
    size_t bytes_len = 0;
    bool bytes_ok = false;
    for (size_t i = 0; i < n; ++i) {
        const ExportWord w = export_word(words, i);
        ++report->lines;
        // The word's UTF-8 text is written only in UTF-8, its EUC-JP text
        // made straight from its units otherwise.
        bool word_euc = true;
        if (utf8 ? !export_texts(w, report, &read, &word) : !export_texts_euc_jp(w, report, &read, &candidate, &word_euc)) {
            continue;
        }
        if (!utf8 && (w.reading != bytes_of || w.reading_len != bytes_len)) {
            bytes_of = w.reading;
            bytes_len = w.reading_len;
            bytes_ok = reading_euc_jp(w.reading, w.reading_len, true, &reading_bytes);
            // Without EUC-JP bytes the reading is judged by its UTF-8 text.
            if (!bytes_ok) reading_text(w.reading, w.reading_len, &read.text);
        }
        // Judged in the output's bytes: ASCII is the same in both, and every
        // other character's bytes lie past it.
        const std::string& reading = utf8 || !bytes_ok ? read.text : reading_bytes;
        // A reading SKK would read otherwise: a comment, a number entry, a
        // prefix or suffix entry.
        if (reading[0] == ';' || reading.find('#') != std::string::npos || affix_reading(reading)) {
            note_word(&odd_reading, options, report, w);
            continue;
        }
        // In the output's encoding (the escapes are ASCII, the same in
        // both): a character EUC-JP lacks leaves the word out.
        const std::string* word_bytes = nullptr;
        if (utf8) {
            reading_bytes.assign(reading);
            word_bytes = &candidate_text(word, &escaped);
        } else {
            if (!bytes_ok || !word_euc) {
                note_word(&no_euc, options, report, w);
                continue;
            }
            word_bytes = &candidate_text(candidate, &escaped);
        }
        note_word_extensions(report, w);
        bool nasi_line = w.code_count == 0, ari_line = false, formless = false;
        for (size_t k = 0; k < w.code_count; ++k) {
            const char letter = letters[w.codes[k]];
            if (letter == 0) {
                nasi_line = true;
            } else if (letter == '?') {
                formless = true;
            } else if (static_cast<unsigned char>(reading.back()) < 0x80) {
                formless = true;  // an okuri-ari reading is kana before its letter
            } else {
                ari_reading.assign(reading_bytes).push_back(letter);
                skk_add(&text->ari, &text->store, ari_reading, *word_bytes);
                ari_line = true;
            }
        }
        if (nasi_line) skk_add(&text->nasi, &text->store, reading_bytes, *word_bytes);
        if (!nasi_line && !ari_line) {
            note_word(&no_form, options, report, w);
            continue;
        }
        if (formless) note_word(&formless_codes, options, report, w);
        note_word(&no_codes, options, report, w);
    }
}

}  // namespace

void skk_write(const ExchangeFormat&, const DicWordLists& words, const ExchangeOptions& options,
               std::vector<std::string>* pieces, ExchangeReport* report) {
    const bool utf8 = options.encoding == "utf-8";
    char letters[256];
    for (unsigned c = 0; c < 256; ++c) letters[c] = okuri_letter(static_cast<uint8_t>(c));
    std::vector<SkkText> texts(words.size());
    // The entries of a share's words are kept by the list's place.
    export_in_shares(words, !utf8, options, pieces, report, [&](const DicWordList& list, ExportShare* share) {
        skk_words(list, options, letters, &texts[static_cast<size_t>(&list - words.data())], &share->report);
    });
    // As SKK's tools sort: okuri-ari readings descending, okuri-nasi
    // ascending, by their bytes.  The lines are written a slice of the sorted
    // entries each on a few threads, a slice ending where a reading does.
    put_piece(options, pieces, std::string(";; -*- mode: fundamental; coding: ") + (utf8 ? "utf-8" : "euc-jp") + " -*-\n");
    for (int section = 0; section < 2; ++section) {
        const bool ari = section == 0;
        put_piece(options, pieces, ari ? ";; okuri-ari entries.\n" : ";; okuri-nasi entries.\n");
        const std::vector<SkkKey> keys = sorted_entries(texts, ari, ari);
        const int slices = share_count(static_cast<long>(keys.size()), 2048);
        std::vector<size_t> starts(static_cast<size_t>(slices) + 1, keys.size());
        for (int p = 0; p < slices; ++p) {
            size_t at = keys.size() * static_cast<size_t>(p) / static_cast<size_t>(slices);
            while (at > 0 && at < keys.size() && same_reading(texts, ari, keys[at - 1], keys[at])) ++at;
            starts[static_cast<size_t>(p)] = p == 0 ? 0 : std::max(at, starts[static_cast<size_t>(p) - 1]);
        }
        std::vector<std::string> texts_out(static_cast<size_t>(slices));
        std::vector<size_t> lines(static_cast<size_t>(slices), 0);
        run_shares(slices, slices, [&](int p, long, long) {
            const auto k = static_cast<size_t>(p);
            texts_out[k].reserve((starts[k + 1] - starts[k]) * 32);
            lines[k] = write_entries(texts, ari, keys, starts[k], starts[k + 1], &texts_out[k]);
        });
        for (size_t p = 0; p < texts_out.size(); ++p) {
            put_piece(options, pieces, std::move(texts_out[p]));
            report->words += lines[p];
        }
    }
}
