// qiradic import --format ipadic DIR: mecab-ipadic's word lists (EUC-JP CSV
// files) as a listing of the most common words (lowest cost first) that one
// dictionary can hold: the largest such prefix whose index still fits the
// header.
//
// From each CSV line (surface, left id, right id, cost, part of speech and
// its subclasses, conjugation type and form, base form, reading, ...): the
// reading comes from the katakana reading field, in hiragana; the word is the
// surface form, or @hira / @kata where it is its own reading.  Verbs and
// adjectives are kept in their base form only and stored as their stem (the
// conjugating ending removed from word and reading), with the code of their
// conjugation class.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/whole_file.h"
#include "dic/dic.h"
#include "text/convert.h"
#include "text/utf8.h"
#include "exchange/formats.h"
#include "listing/plain.h"

namespace {

struct Candidate {
    int cost;
    std::string reading;  // hiragana, UTF-8
    std::string word;     // listing field
    std::vector<std::string> codes;
};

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

// The code of a part of speech, "" when the word is not kept.  For verbs the
// number of characters of the ending is set.
std::string code_of(const std::vector<std::string>& f, int* ending) {
    const std::string& pos = f[4];
    const std::string& sub1 = f[5];
    const std::string& sub2 = f[6];
    const std::string& sub3 = f[7];
    const std::string& type = f[8];
    *ending = 0;
    if (pos == "名詞") {
        if (sub1 == "一般") return "20";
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

bool plain_field(const std::string& s) {
    return !s.empty() && s.find_first_of(" \t\\") == std::string::npos && s[0] != '@' && s[0] != '#';
}

void read_csv(const std::string& path, std::vector<Candidate>* out, ExchangeReport* report) {
    // Only a regular file (or a link to one) is read: a FIFO would block, a
    // device might never end.
    std::string bytes;
    if (!read_regular_file(path.c_str(), true, &bytes)) {
        if (errno == EINVAL || errno == ENOENT) {
            exchange_tally(&report->skipped, "files that are not regular files", 0, path);
        } else {
            exchange_tally(&report->skipped, std::string("files that cannot be read (") + strerror(errno) + ")", 0, path);
        }
        return;
    }
    const char* const replacement = "\xEF\xBF\xBD";  // U+FFFD, for a byte that does not convert
    std::string text;  // the CSV files are EUC-JP
    convert_text("UTF-8", "EUC-JP", bytes, &text, replacement);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        ++report->lines;
        if (line.find(replacement) != std::string::npos) {
            exchange_tally(&report->skipped, "lines that are not EUC-JP", 0, line);
            continue;
        }
        const std::vector<std::string> f = split_at(line, ',');
        if (f.size() < 12) {
            exchange_tally(&report->skipped, "lines of fewer than 12 fields", 0, line);
            continue;
        }
        int ending = 0;
        const std::string code = code_of(f, &ending);
        if (code.empty()) {
            exchange_tally(&report->skipped, "a part of speech or form not taken (only base forms of verbs and adjectives)", 0, line);
            continue;
        }
        std::vector<uint32_t> surface = code_points(f[0]);
        std::vector<uint32_t> kata = code_points(f[11]);
        if (static_cast<int>(surface.size()) <= ending || static_cast<int>(kata.size()) <= ending) {
            exchange_tally(&report->skipped, "nothing left once the ending is taken off", 0, line);
            continue;
        }
        surface.resize(surface.size() - static_cast<size_t>(ending));
        kata.resize(kata.size() - static_cast<size_t>(ending));
        const std::string reading = utf8_of(hiragana_of(kata));
        std::string word = utf8_of(surface);
        if (!plain_field(word) || !plain_field(reading)) {
            exchange_tally(&report->skipped, "a blank, backslash, @ or # in the word or reading", 0, line);
            continue;
        }
        if (word == reading) word = "@hira";
        else if (word == utf8_of(kata)) word = "@kata";
        out->push_back(Candidate{atoi(f[3].c_str()), reading, word, {code}});
    }
}

std::string listing_of(const std::vector<Candidate>& words, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const Candidate& c = words[i];
        out += c.reading + "\t" + c.word + "\t00";
        for (const std::string& code : c.codes) out += " " + code;
        out += "\n";
    }
    return out;
}

bool fits(const std::vector<Candidate>& words, size_t n, std::vector<uint8_t>* file, BuildStats* stats) {
    std::vector<DicWord> parsed;
    Fault err;
    return parse_listing(listing_of(words, n), &parsed, &err) && build_dictionary(parsed, file, &err, stats);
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
    for (const std::string& f : files) read_csv(dir + "/" + f, &all, report);

    // One line per reading and word, with the codes of all its classes and
    // its lowest cost; a line that cannot be encoded is left out.
    std::map<std::pair<std::string, std::string>, size_t> seen;
    std::vector<Candidate> words;
    for (Candidate& c : all) {
        const auto key = std::make_pair(c.reading, c.word);
        const auto it = seen.find(key);
        if (it != seen.end()) {
            Candidate& w = words[it->second];
            w.cost = std::min(w.cost, c.cost);
            if (std::find(w.codes.begin(), w.codes.end(), c.codes[0]) == w.codes.end() && w.codes.size() < MAX_POS_CODES) {
                w.codes.push_back(c.codes[0]);
            }
            continue;
        }
        std::vector<DicWord> one;
        Fault lerr;
        if (!parse_listing(listing_of({c}, 1), &one, &lerr)) {
            exchange_tally(&report->skipped, "a reading or word the dictionary cannot hold", 0, c.reading + " " + c.word + ": " + lerr.reason);
            continue;
        }
        seen[key] = words.size();
        words.push_back(std::move(c));
    }
    std::stable_sort(words.begin(), words.end(), [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    // A reading holds at most MAX_ENTRIES words: the commonest are kept.
    std::map<std::string, int> per_reading;
    std::vector<Candidate> kept;
    for (Candidate& c : words) {
        if (++per_reading[c.reading] <= MAX_ENTRIES) kept.push_back(std::move(c));
        else exchange_tally(&report->skipped, "more than 100 words under one reading: the less common", 0, c.reading + " " + c.word);
    }

    // The largest prefix (by commonness) whose dictionary fits the header.
    size_t lo = 0, hi = kept.size();
    std::vector<uint8_t> file;
    BuildStats stats;
    if (fits(kept, hi, &file, &stats)) {
        lo = hi;
    } else {
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            if (fits(kept, mid, &file, &stats)) lo = mid;
            else hi = mid;
        }
    }
    if (lo == 0 || !fits(kept, lo, &file, &stats)) return fail(fault, FaultKind::TOO_BIG, "no word fits");
    for (size_t i = lo; i < kept.size(); ++i) {
        exchange_tally(&report->skipped, "less common than the words one dictionary holds", 0, kept[i].reading + " " + kept[i].word);
    }
    *listing = "# From mecab-ipadic (see the README for its licence): the " + std::to_string(lo) + " commonest of " +
               std::to_string(kept.size()) + " words.\n" + listing_of(kept, lo);
    report->words = lo;
    return true;
}
