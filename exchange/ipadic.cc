// mecab-ipadic's word lists, a directory of EUC-JP CSV files, as a plain
// listing of every word one dictionary can file, the most useful first:
// `qiradic build --fit` then keeps as many of the first as one dictionary
// holds.
//
// From each CSV line (surface, left id, right id, cost, part of speech and
// its three subclasses, conjugation type and form, base form, reading, ...):
// the reading comes from the katakana reading field, in hiragana; the word is
// the surface form.  Verbs and adjectives are kept in their base form only
// and stored as their stem (the conjugating ending removed from word and
// reading), with the code of their conjugation class.
//
// The order.  A word's cost in ipadic is comparable only with the costs of
// words of its own class (the connection costs of its left and right ids
// come on top of it: 書く at 7325 is commoner than many nouns at 5000), so a
// word is ranked by its place in its class (part of speech and subclasses),
// lowest cost first, and the places of the classes are weighed against each
// other by how much everyday text a class covers (CLASS_WEIGHTS): the n-th
// general noun comes with the n/2-th verb and the n/8-th proper noun of each
// kind.  The small closed classes (pronouns, adnominals, conjunctions,
// interjections, counters) come first, whole.  Of words with the same
// reading and word the best ranked place counts, with the codes of all its
// classes.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/whole_file.h"
#include "dic/dic.h"
#include "text/convert.h"
#include "text/utf8.h"
#include "exchange/formats.h"
#include "exchange/words.h"
#include "listing/plain.h"

namespace {

struct Candidate {
    int cost;
    std::string reading;  // hiragana, UTF-8
    std::string word;     // the surface form (its stem for a verb or adjective)
    uint8_t code;
    std::string word_class;  // part of speech and its subclasses
    std::string file;        // where it was read
    int line;
    std::string text;        // the CSV line
    double place = 0;        // its rank against every other word
};

// How much everyday text a class covers, against the others: a class of
// weight w gives w words for each of a class of weight 1.  0: a small closed
// class, taken whole before the others.  The first row whose prefix the
// class starts with counts.
struct ClassWeight {
    const char* prefix;
    int weight;
};
const ClassWeight CLASS_WEIGHTS[] = {
    {"名詞,代名詞", 0},     {"連体詞", 0},        {"接続詞", 0}, {"感動詞", 0}, {"名詞,接尾,助数詞", 0},
    {"名詞,一般", 8},       {"名詞,サ変接続", 4}, {"動詞", 4},   {"形容詞", 2}, {"名詞,形容動詞語幹", 2},
    {"名詞,固有名詞", 1},   {"", 2},
};

int weight_of(const std::string& word_class) {
    for (const ClassWeight& w : CLASS_WEIGHTS) {
        if (word_class.compare(0, strlen(w.prefix), w.prefix) == 0) return w.weight;
    }
    return 1;
}

// The code points of a UTF-8 text; a byte that starts no character is
// skipped (the text comes from iconv, so none should).
std::vector<uint32_t> code_points(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        const size_t n = utf8_decode(s.data() + i, s.size() - i, &cp);
        if (n == 0) {
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string utf8_of(const std::vector<uint32_t>& cps) {
    std::string s;
    for (uint32_t cp : cps) {
        char buf[UTF8_MAX_LENGTH];
        s.append(buf, utf8_encode(cp, buf));
    }
    return s;
}

// Katakana to hiragana; ヴ and ー stay as they are.
std::vector<uint32_t> hiragana_of(const std::vector<uint32_t>& kata) {
    std::vector<uint32_t> out;
    for (uint32_t cp : kata) out.push_back(cp >= 0x30A1 && cp <= 0x30F3 ? cp - 0x60 : cp);
    return out;
}

// The code of a part of speech, "" when the word is not kept (pronouns and
// the nouns of ナイ形容詞語幹 (問題) file as plain nouns).  For verbs the
// number of characters of the ending is set.
std::string code_of(const std::vector<std::string>& f, int* ending) {
    const std::string& pos = f[4];
    const std::string& sub1 = f[5];
    const std::string& sub2 = f[6];
    const std::string& sub3 = f[7];
    const std::string& type = f[8];
    *ending = 0;
    if (pos == "名詞") {
        if (sub1 == "一般" || sub1 == "代名詞" || sub1 == "ナイ形容詞語幹") return "20";
        if (sub1 == "サ変接続") return "23";
        if (sub1 == "形容動詞語幹") return "21";
        if (sub1 == "副詞可能") return "22";
        if (sub1 == "数") return "2E";
        if (sub1 == "固有名詞") {
            if (sub2 == "地域") return "70";
            if (sub2 == "人名" && sub3 == "姓") return "71";
            if (sub2 == "人名" && sub3 == "名") return "72";
            if (sub2 == "組織") return "74";
            return "76";
        }
        if (sub1 == "接尾") return sub2 == "助数詞" ? "1D" : "2F";
        return "";
    }
    if (pos == "副詞") return "13";
    if (pos == "連体詞") return "1B";
    if (pos == "接続詞") return "1C";
    if (pos == "感動詞") return "1E";
    if (pos == "接頭詞") return "40";
    if (f[9] != "基本形") return "";
    if (pos == "形容詞" && sub1 == "自立") {
        *ending = 1;
        return "01";
    }
    if (pos != "動詞" || sub1 != "自立") return "";
    static const std::map<std::string, std::pair<std::string, int>> verbs = {
        {"五段・カ行イ音便", {"50", 1}}, {"五段・カ行促音便", {"52", 1}}, {"五段・カ行促音便ユク", {"52", 1}},
        {"五段・ガ行", {"54", 1}},       {"五段・サ行", {"56", 1}},       {"五段・タ行", {"58", 1}},
        {"五段・ナ行", {"5A", 1}},       {"五段・バ行", {"5B", 1}},       {"五段・マ行", {"5D", 1}},
        {"五段・ラ行", {"5F", 1}},       {"五段・ラ行特殊", {"62", 1}},   {"五段・ワ行促音便", {"64", 1}},
        {"五段・ワ行ウ音便", {"64", 1}}, {"一段", {"66", 1}},             {"カ変・来ル", {"68", 1}},
        {"カ変・クル", {"68", 1}},       {"サ変・−スル", {"69", 2}},      {"サ変・−ズル", {"6B", 2}},
    };
    const auto it = verbs.find(type);
    if (it == verbs.end()) return "";
    *ending = it->second.second;
    return it->second.first;
}

void read_csv(const std::string& dir, const std::string& name, std::vector<Candidate>* out, ExchangeReport* report) {
    const std::string path = dir + "/" + name;
    // Only a regular file (or a link to one) is read: a FIFO would block, a
    // device might never end.
    std::string bytes;
    if (!read_regular_file(path.c_str(), true, &bytes)) {
        if (errno == EINVAL || errno == ENOENT) {
            exchange_skip(report, "files that are not regular files", 0, path);
        } else {
            exchange_skip(report, std::string("files that cannot be read (") + strerror(errno) + ")", 0, path);
        }
        return;
    }
    const char* const replacement = "\xEF\xBF\xBD";  // U+FFFD, for a byte that does not convert
    std::string text;  // the CSV files are EUC-JP
    convert_text("UTF-8", "EUC-JP", bytes, &text, replacement);
    std::istringstream lines(text);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        ++report->lines;
        ++n;
        if (line.find(replacement) != std::string::npos) {
            exchange_skip(report, "lines that are not EUC-JP", n, line, "", name);
            continue;
        }
        const std::vector<std::string> f = split_at(line, ',');
        if (f.size() < 12) {
            exchange_skip(report, "lines of fewer than 12 fields", n, line, "", name);
            continue;
        }
        int ending = 0;
        const std::string code = code_of(f, &ending);
        if (code.empty()) {
            exchange_skip(report, "a part of speech or form not taken (only base forms of verbs and adjectives)", n, line, "", name);
            continue;
        }
        std::vector<uint32_t> surface = code_points(f[0]);
        std::vector<uint32_t> kata = code_points(f[11]);
        if (static_cast<int>(surface.size()) <= ending || static_cast<int>(kata.size()) <= ending) {
            exchange_skip(report, "nothing left once the ending is taken off", n, line, "", name);
            continue;
        }
        surface.resize(surface.size() - static_cast<size_t>(ending));
        kata.resize(kata.size() - static_cast<size_t>(ending));
        const uint8_t c = static_cast<uint8_t>(strtoul(code.c_str(), nullptr, 16));
        out->push_back(Candidate{atoi(f[3].c_str()), utf8_of(hiragana_of(kata)), utf8_of(surface), c,
                                 f[4] + "," + f[5] + "," + f[6] + "," + f[7], name, n, line});
    }
}

// Each word's place: its rank in its class, lowest cost first, over the
// class's weight; the closed classes before every other (below 0).
void place_words(std::vector<Candidate>* all) {
    std::map<std::string, std::vector<size_t>> classes;
    for (size_t i = 0; i < all->size(); ++i) classes[(*all)[i].word_class].push_back(i);
    for (auto& [name, members] : classes) {
        std::stable_sort(members.begin(), members.end(), [&](size_t a, size_t b) { return (*all)[a].cost < (*all)[b].cost; });
        const int weight = weight_of(name);
        for (size_t rank = 0; rank < members.size(); ++rank) {
            Candidate& c = (*all)[members[rank]];
            c.place = weight == 0 ? -1.0 + static_cast<double>(rank) * 1e-6 : static_cast<double>(rank) / weight;
        }
    }
}

}  // namespace

bool ipadic_recognises(const ExchangeSource& source) { return source.directory; }

bool ipadic_read(const ExchangeFormat&, const ExchangeSource& source, const ExchangeOptions&, std::string* listing,
                 ExchangeReport* report, Fault* fault) {
    const std::string& dir = source.path;
    std::vector<Candidate> all;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return fail(fault, FaultKind::REFUSED, "cannot be read as a directory");
    std::vector<std::string> files;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".csv") files.push_back(name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) read_csv(dir, f, &all, report);

    place_words(&all);
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return all[a].place != all[b].place ? all[a].place < all[b].place : all[a].cost < all[b].cost;
    });
    // Every word the dictionary can file, in that order; a word met again
    // (in another class) adds its code.  A reading keeps its first 100.
    ImportedWords words{};
    words.report = report;
    for (size_t i : order) {
        const Candidate& c = all[i];
        // The example names the file and line within the directory.
        import_add(&words, 0, c.file + ":" + std::to_string(c.line) + ": " + c.text, c.reading, c.word, 0x00, {c.code},
                   "");
    }
    *listing = import_listing(words);
    if (report->words == 0) return fail(fault, FaultKind::REFUSED, "holds no word this dictionary can file");
    *listing = "# From mecab-ipadic (see the README for its licence): " + counted(report->words, "word") +
               ", the most useful first (qiradic build --fit keeps the first that fit).\n" + *listing;
    return true;
}
