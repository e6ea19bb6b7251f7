// The gather of many words, whose keys are made and sorted a share at a
// time on the threads: the order of the records and of their words against
// a plain stable sort, and the word named when several are at fault in
// different shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dic/format.h"
#include "dic/writer.h"

namespace {

// Words enough for the gather to run in many shares.
constexpr size_t MANY = 100000;

// Words under readings of 1 to 14 codes drawn from few codes a place, so
// that many readings share their first eight codes, one is often a prefix
// of another, and codes of 80 or more (which sort after the others) occur;
// no reading holds more than 90 words.  Word i comes from line i + 1.
std::vector<DicWord> many_words(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    const uint8_t codes[] = {0x02, 0x03, 0x41, 0x7F, 0x80, 0xA1, 0xFE};
    std::vector<std::vector<uint8_t>> readings(n / 4);
    for (std::vector<uint8_t>& r : readings) {
        const size_t len = 1 + rng() % 14;
        for (size_t k = 0; k < len; ++k) r.push_back(codes[rng() % (k < 3 ? 7 : 2)]);
    }
    std::sort(readings.begin(), readings.end());
    readings.erase(std::unique(readings.begin(), readings.end()), readings.end());
    std::vector<DicWord> words;
    std::vector<int> held(readings.size(), 0);
    while (words.size() < n) {
        const size_t r = rng() % readings.size();
        if (held[r] == 90) continue;
        ++held[r];
        DicWord w;
        w.reading = readings[r];
        w.units = {static_cast<char>(0x88), static_cast<char>(0x9F + words.size() % 0x5D)};
        w.attribute = static_cast<uint8_t>(words.size() % 0x80);
        w.codes = {static_cast<uint8_t>(1 + words.size() % 0x7F)};
        w.line = static_cast<int>(words.size() + 1);
        words.push_back(w);
    }
    return words;
}

// The words' indices by reading, a reading's words in their order: the
// order the gather must give.
std::vector<uint32_t> stable_order(const std::vector<DicWord>& words) {
    std::vector<uint32_t> order(words.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return words[a].reading < words[b].reading; });
    return order;
}

TEST(Gather, SortsManyWordsAsAStableSortByReading) {
    for (const size_t n : {size_t{600}, MANY}) {
        SCOPED_TRACE(n);
        const std::vector<DicWord> words = many_words(n, 7);
        DicRecords records;
        Fault err;
        ASSERT_TRUE(gather_records(words, &records, &err)) << err.line << ": " << err.reason;
        const std::vector<uint32_t> want = stable_order(words);
        ASSERT_EQ(records.order, want);
        // One record a reading, each over its reading's run of the order.
        size_t at = 0;
        for (const DicRecordSpan& r : records.records) {
            ASSERT_EQ(r.first, at);
            ASSERT_GT(r.count, 0u);
            for (size_t k = r.first; k < r.first + r.count; ++k) {
                ASSERT_EQ(words[want[k]].reading, words[want[r.first]].reading);
            }
            if (r.first > 0) {
                ASSERT_LT(words[want[r.first - 1]].reading, words[want[r.first]].reading);
            }
            at += r.count;
        }
        EXPECT_EQ(at, n);
    }
}

// What is done to the many words before they are gathered.
enum class Harm { CODE_80, NO_UNITS_AFTER_FIRST, SAME_READING };
struct HarmAt {
    Harm harm;
    size_t at;  // the word harmed (for SAME_READING, the first of 101 words given word 0's reading)
};

void harm(std::vector<DicWord>* words, const HarmAt& h) {
    std::vector<DicWord>& w = *words;
    switch (h.harm) {
    case Harm::CODE_80:
        w[h.at].codes = {0x20, 0x80};
        break;
    case Harm::NO_UNITS_AFTER_FIRST:
        w[h.at].reading = w[0].reading;
        w[h.at].units.clear();
        break;
    case Harm::SAME_READING:
        for (size_t k = h.at; k < h.at + 101; ++k) w[k].reading = {0x01, 0x01, 0x01};
        break;
    }
}

TEST(Gather, NamesTheFirstWordAtFaultWhateverShareHoldsIt) {
    const char* const code_80 = "cannot be stored: a code outside 01..7F";
    const char* const no_units = "a word of no units (\\[]) can only be the first under its reading";
    const char* const past_100 = "more than 100 words under one reading";
    struct Case {
        const char* name;
        std::vector<HarmAt> harms;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"a fault in a late share", {{Harm::CODE_80, 90000}}, 90001, code_80},
        {"two faults, the first in the first share", {{Harm::CODE_80, 80000}, {Harm::CODE_80, 5}}, 6, code_80},
        {"two faults in middle shares", {{Harm::CODE_80, 71000}, {Harm::CODE_80, 33000}}, 33001, code_80},
        {"a word of no units before a word at fault", {{Harm::CODE_80, 80000}, {Harm::NO_UNITS_AFTER_FIRST, 20000}}, 20001, no_units},
        {"a word at fault before a word of no units", {{Harm::CODE_80, 30000}, {Harm::NO_UNITS_AFTER_FIRST, 90000}}, 30001, code_80},
        {"a 101st word before a word at fault", {{Harm::CODE_80, 50000}, {Harm::SAME_READING, 40000}}, 40101, past_100},
        {"a word at fault before a 101st word", {{Harm::CODE_80, 10000}, {Harm::SAME_READING, 60000}}, 10001, code_80},
        {"the last word at fault", {{Harm::CODE_80, MANY - 1}}, static_cast<int>(MANY), code_80},
    };
    const std::vector<DicWord> base = many_words(MANY, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DicWord> words = base;
        for (const HarmAt& h : c.harms) harm(&words, h);
        DicRecords records;
        Fault err;
        ASSERT_FALSE(gather_records(words, &records, &err));
        EXPECT_EQ(err.kind, FaultKind::REFUSED);
        EXPECT_EQ(err.line, c.line);
        EXPECT_EQ(err.reason, c.reason);
    }
}

}  // namespace
