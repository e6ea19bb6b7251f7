// Building as much of a listing as one dictionary holds: the cut, the file's
// bytes and the summary, against building every candidate prefix afresh
// (the way to find the cut that needs nothing but build_dictionary).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "dic/format.h"
#include "listing/plain.h"
#include "ops/build.h"
#include "ops/fit.h"

namespace {

// The words of the first n readings (by first appearance), in listing order.
std::vector<DicWord> first_readings(const std::vector<DicWord>& words, const std::vector<size_t>& rank, size_t n) {
    std::vector<DicWord> out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (rank[i] < n) out.push_back(words[i]);
    }
    return out;
}

// The cut found by building: the whole listing, then halving the number of
// readings kept, each half built whole.
bool fit_by_building(const std::vector<DicWord>& words, std::vector<uint8_t>* file, Fault* err, BuildStats* stats,
                     FitResult* fit, int index_end) {
    *fit = FitResult{};
    fit->total_words = words.size();
    std::unordered_map<std::string, size_t> rank_of;
    std::vector<size_t> rank(words.size());
    std::vector<int> first_line;
    for (size_t i = 0; i < words.size(); ++i) {
        const auto [it, fresh] = rank_of.emplace(std::string(words[i].reading.begin(), words[i].reading.end()), rank_of.size());
        if (fresh) first_line.push_back(words[i].line);
        rank[i] = it->second;
    }
    fit->total_readings = rank_of.size();
    if (build_dictionary(words, file, err, stats, index_end)) {
        fit->readings = fit->total_readings;
        fit->words = words.size();
        return true;
    }
    if (err->kind != FaultKind::TOO_BIG) return false;
    size_t lo = 0, hi = fit->total_readings;
    Fault e;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (build_dictionary(first_readings(words, rank, mid), file, &e, stats, index_end)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (lo == 0) return false;
    const std::vector<DicWord> kept = first_readings(words, rank, lo);
    if (!build_dictionary(kept, file, err, stats, index_end)) return false;
    fit->readings = lo;
    fit->words = kept.size();
    fit->stop_line = first_line[lo];
    return true;
}

// n readings sharing their first `shared` codes (あ), each with `per` words
// of eight kanji and ten codes: long index readings, so that a few hundred
// readings fill the header's index.
std::string long_readings(int n, int shared = 29, int per = 9) {
    const char* tail[] = {"か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ",
                          "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の"};
    std::string listing;
    for (int i = 0; i < n; ++i) {
        std::string reading;
        for (int k = 0; k < shared; ++k) reading += "あ";
        reading += std::string(tail[i / 20 % 20]) + tail[i % 20] + (i >= 400 ? tail[i / 400] : "");
        for (int w = 0; w < per; ++w) listing += reading + "\t漢字漢字漢字漢字漢字漢字漢字漢字\t00\t20 21 22 23 24 25 26 27 28 29\n";
    }
    return listing;
}

// The same readings named in the reverse order, each one's words split in
// two: its first word early, the rest after every other reading's first.
std::string interleaved(int n) {
    const std::string plain = long_readings(n, 29, 4);
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < plain.size();) {
        const size_t end = plain.find('\n', pos);
        lines.push_back(plain.substr(pos, end + 1 - pos));
        pos = end + 1;
    }
    std::string first, rest;
    for (int i = n - 1; i >= 0; --i) {
        first += lines[static_cast<size_t>(4 * i)];
        for (int w = 1; w < 4; ++w) rest += lines[static_cast<size_t>(4 * i + w)];
    }
    return "# comment\n\n" + first + rest;
}

// n readings of three to six kana, each with one word of eight kanji and
// ten codes: more readings than the cut takes two steps of the halving at
// once from.
std::string many_readings(int n) {
    const char* kana[] = {"か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ",
                          "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の"};
    std::string listing;
    for (int i = 0; i < n; ++i) {
        std::string reading = "あ";
        for (int v = i; ; v /= 20) {
            reading += kana[v % 20];
            if (v < 20) break;
        }
        if (i % 3 == 0) reading += "ん";
        listing += reading + "\t漢字漢字漢字漢字\t00\t20 21 22 23 24 25 26 27 28 29\n";
    }
    return listing;
}

std::vector<DicWord> words_of(const std::string& text) {
    std::vector<DicWord> words;
    Fault err;
    EXPECT_TRUE(parse_listing(text, &words, &err)) << err.line << ": " << err.reason;
    return words;
}

// The most readings of long_readings that build whole.
int most_that_fit() {
    int lo = 1, hi = 8000;  // lo builds, hi does not
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        std::vector<uint8_t> file;
        Fault err;
        BuildStats stats;
        (build_dictionary(words_of(long_readings(mid)), &file, &err, &stats) ? lo : hi) = mid;
    }
    return lo;
}

struct FitCase {
    const char* what;
    std::string text;
    int index_end;
    bool cut;  // expected to be cut
};

TEST(Fit, TheCutTheBytesAndTheSummaryAreThoseOfBuildingEachPrefix) {
    const int n = most_that_fit();
    ASSERT_GT(n, 100);
    std::string too_long_first;  // its one reading's words need more than a block
    for (int w = 0; w < 40; ++w) too_long_first += "かな\t漢字漢字漢字漢字漢字漢字漢字漢字\t00\t20 21 22 23 24 25 26 27 28 29\n";
    const FitCase cases[] = {
        {"a listing that just fits", long_readings(n), DIC_HEADER_SIZE, false},
        {"one reading over", long_readings(n + 1), DIC_HEADER_SIZE, true},
        {"far over", long_readings(3 * n), DIC_HEADER_SIZE, true},
        {"a short room for the index (--header-from)", long_readings(n + 1), DIC_INDEX_AT + 200, true},
        {"a room that ends at the index's start", long_readings(2 * n), DIC_INDEX_AT, true},
        {"short shared prefixes", long_readings(7000, 3, 6), DIC_HEADER_SIZE, true},
        {"readings named out of order, their words apart", interleaved(4 * n), DIC_HEADER_SIZE, true},
        {"a first reading that cannot fit its block", too_long_first + long_readings(2 * n), DIC_HEADER_SIZE, false},
        {"a word that cannot be stored past the cut", long_readings(2 * n) + "かな\t仮名\t00\nかな\t\\[]\t00\n", DIC_HEADER_SIZE, false},
        {"one word", "かな\t仮名\t00\t20\n", DIC_HEADER_SIZE, false},
        {"many readings, the halving two steps at once", many_readings(60000), DIC_HEADER_SIZE, true},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<DicWord> words = words_of(c.text);
        std::vector<uint8_t> file, want_file;
        Fault err, want_err;
        BuildStats stats, want_stats;
        FitResult fit, want;
        const bool ok = build_fitting(words, &file, &err, &stats, &fit, c.index_end);
        const bool want_ok = fit_by_building(words, &want_file, &want_err, &want_stats, &want, c.index_end);
        ASSERT_EQ(ok, want_ok) << err.reason;
        EXPECT_EQ(fit_summary(fit), fit_summary(want));
        EXPECT_EQ(fit.total_words, want.total_words);
        EXPECT_EQ(fit.stop_line > 0, c.cut);
        if (!ok) {
            EXPECT_EQ(err.kind, want_err.kind);
            EXPECT_EQ(err.reason, want_err.reason);
            EXPECT_EQ(err.line, want_err.line);
            continue;
        }
        EXPECT_TRUE(file == want_file);
        EXPECT_EQ(stats.words, want_stats.words);
        EXPECT_EQ(stats.records, want_stats.records);
        EXPECT_EQ(stats.blocks, want_stats.blocks);
    }
}

TEST(Fit, OneReadingOverKeepsAllButTheLast) {
    const int n = most_that_fit();
    std::vector<uint8_t> file;
    Fault err;
    BuildStats stats;
    FitResult fit;
    ASSERT_TRUE(build_fitting(words_of(long_readings(n + 1)), &file, &err, &stats, &fit));
    EXPECT_EQ(fit.readings, static_cast<size_t>(n));
    EXPECT_EQ(fit.total_readings, static_cast<size_t>(n + 1));
    EXPECT_EQ(fit.words, static_cast<size_t>(9 * n));
    EXPECT_EQ(fit.stop_line, 9 * n + 1);
    EXPECT_EQ(stats.records, static_cast<size_t>(n));
}

// A plain build of a listing too big says how much fits, and --fit builds
// exactly what a plain build of that part builds, with the header kept or not.
TEST(Fit, TheCutIsWhatAPlainBuildOfTheKeptPartBuilds) {
    const int n = most_that_fit();
    const std::string text = interleaved(4 * n);
    KeptHeader kept;
    kept.bytes.assign(DIC_HEADER_SIZE, 0x5A);
    kept.index_end = DIC_HEADER_SIZE - 16;
    kept.whose = "OLD.DIC";
    for (const KeptHeader* header : {static_cast<const KeptHeader*>(nullptr), static_cast<const KeptHeader*>(&kept)}) {
        SCOPED_TRACE(header != nullptr ? "--header-from" : "own header");
        BuildRequest rq;
        rq.text = &text;
        rq.kept = header;
        BuildResult refused;
        Fault fault;
        EXPECT_FALSE(build_from_listing(rq, &refused, &fault));
        EXPECT_TRUE(refused.cut);
        EXPECT_EQ(fault.kind, FaultKind::TOO_BIG);
        ASSERT_GT(refused.fit.stop_line, 0);
        EXPECT_EQ(fault.reason, "the words need more than one dictionary: " + fit_summary(refused.fit));

        rq.fit = true;
        BuildResult fitted;
        ASSERT_TRUE(build_from_listing(rq, &fitted, &fault)) << fault.reason;
        EXPECT_EQ(fit_summary(fitted.fit), fit_summary(refused.fit));

        // The kept part: the lines of the readings kept, in listing order.
        std::unordered_map<int, const DicWord*> word_on;
        const std::vector<DicWord> words = words_of(text);
        for (const DicWord& w : words) word_on[w.line] = &w;
        std::unordered_map<std::string, size_t> rank;
        std::string part;
        size_t pos = 0;
        int line_no = 0;
        std::string line;
        while (next_text_line(text, &pos, &line)) {
            const auto w = word_on.find(++line_no);
            if (w == word_on.end()) continue;
            const auto it = rank.emplace(std::string(w->second->reading.begin(), w->second->reading.end()), rank.size()).first;
            if (it->second < fitted.fit.readings) part += line + "\n";
        }
        BuildRequest plain;
        plain.text = &part;
        plain.kept = header;
        BuildResult whole;
        ASSERT_TRUE(build_from_listing(plain, &whole, &fault)) << fault.reason;
        EXPECT_EQ(whole.fit.stop_line, 0);
        EXPECT_EQ(whole.stats.words, fitted.stats.words);
        EXPECT_TRUE(whole.file == fitted.file);
    }
}

// What the halving keeps of the records after a probe that does not fit
// answers every smaller probe as the whole does.
TEST(Fit, EntriesLeftBeforeACountFitAsTheWholeDoes) {
    std::mt19937 rng(1221);
    for (int round = 0; round < 200; ++round) {
        const size_t n = 1 + rng() % 3000;
        std::vector<uint32_t> named(n);
        for (size_t i = 0; i < n; ++i) named[i] = static_cast<uint32_t>(i);
        std::shuffle(named.begin(), named.end(), rng);
        std::vector<DicFitEntry> whole(n);
        for (size_t i = 0; i < n; ++i) {
            // Records of a few bytes up to a block's, sharing up to 32 codes.
            const auto size = static_cast<uint16_t>(round % 2 == 0 ? 5 + rng() % 60 : 5 + rng() % 1017);
            whole[i] = DicFitEntry{named[i], size, static_cast<uint16_t>(i == 0 ? 0 : rng() % 33)};
        }
        std::vector<DicFitEntry> left = whole;
        size_t hi = n;
        for (int step = 0; step < 6 && hi > 1; ++step) {
            hi = 1 + rng() % hi;
            fit_entries_before(&left, hi);
            for (size_t readings = 0; readings <= hi; readings += 1 + hi / 40) {
                ASSERT_EQ(fit_entries_fit(left, readings), fit_entries_fit(whole, readings)) << n << " " << hi << " " << readings;
            }
        }
    }
}

}  // namespace
