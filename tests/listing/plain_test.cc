// qiradic's listings: parse, build, dump and check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "dic/dic.h"
#include "tests/support/fixtures.h"
#include "tests/support/raw_dic.h"
#include "text/convert.h"
#include "ops/dic_tools.h"
#include "listing/plain.h"

namespace {

using namespace std::string_literals;

bool builds(const std::string& listing, Fault* err, std::vector<uint8_t>* file = nullptr) {
    std::vector<DicWord> words;
    std::vector<uint8_t> f;
    BuildStats stats;
    return parse_listing(listing, &words, err) && build_dictionary(words, file ? file : &f, err, &stats);
}

std::string dump(const std::string& path) {
    std::string out;
    Fault err;
    EXPECT_TRUE(dump_dictionary(path.c_str(), &out, &err)) << err.reason;
    return out;
}

TEST(Listing, RefusesWhatCannotBeEncoded) {
    std::string hundred_one;
    for (int i = 0; i < 101; ++i) hundred_one += "かな\t仮名\t00\n";
    std::string huge_record;
    for (int i = 0; i < 40; ++i) huge_record += "かな\t" + std::string("仮名仮名仮名仮名仮名仮名仮名仮名") + "\t00 " + "20 21 22 23 24 25 26 27 28\n";
    struct Case {
        std::string listing;
        int line;
        const char* reason_part;
    } cases[] = {
        {"# only a comment\n\n", 0, "no word"},
        {"かな\t仮名\n", 1, "expected"},
        {"\nカナ\t仮名\t00\n", 2, "no reading code"},
        {"かな\t仮名\t80\n", 1, "attribute"},
        {"かな\t仮名\t00\t00\n", 1, "code"},
        {"かな\t仮名\t00\t020\n", 1, "code"},  // one or two digits; "2" is 02
        {"かな\t仮名\t00" + std::string(30 * 3, ' ').replace(0, 90, " 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20") + "\n", 1, "29"},
        {std::string(33 * 3, 'x').replace(0, 99, "あああああああああああああああああああああああああああああああああ") + "\t@hira\t00\n", 1, "32 codes"},
        {"かな\t仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮\t00\n", 1, "32 characters"},
        {"かな\t\xF0\x9F\x98\x80\t00\n", 1, "Shift-JIS"},
        {hundred_one, 101, "100 words"},
        {huge_record, 1, "one block"},
        {"かな\t\\[00FF]\t00\n", 1, "escape"},
        // Only a record's first word can have no units: a later one's
        // attribute byte would be read as a code of the word before it.
        {"かな\t仮名\t00\nかな\t\\[]\t00\n", 2, "no units"},
        {"かな\t仮名\t00\nさ\t@hira\t00\nかな\t\\[]\t00 20\n", 3, "no units"},
        {"かな\t\\[]\t00\nかな\t\\[]\t05\n", 2, "no units"},
        {"かな\t仮\0名\t00\n"s, 1, "NUL"},
        {"か\xE3\t仮名\t00\n", 1, "no reading code"},  // a character cut at the field's end
        {"かな\t仮\xE5\x90\t00\n", 1, "Shift-JIS"},
        {"かな\t仮名\t00\n# \0\n"s, 2, "NUL"},
    };
    for (const Case& c : cases) {
        Fault err;
        EXPECT_FALSE(builds(c.listing, &err)) << c.reason_part;
        EXPECT_EQ(err.line, c.line) << err.reason;
        EXPECT_NE(err.reason.find(c.reason_part), std::string::npos) << err.reason;
    }
}

// The builder itself refuses what would break a record's layout, whoever
// made the words.
TEST(Listing, BuilderRefusesWordsThatBreakTheLayout) {
    const DicWord good{{0x0C, 0x2B}, "\x89\xBC", 0x00, {0x20}, 7};
    struct Case {
        const char* what;
        DicWord w;
    } cases[] = {
        {"reading code 00", {{0x0C, 0x00}, "\x89\xBC", 0x00, {}, 7}},
        {"unit below 80", {{0x0C}, "\x41\x42", 0x00, {}, 7}},
        {"NUL", {{0x0C}, std::string("\x80\x00", 2), 0x00, {}, 7}},
        {"half a unit", {{0x0C}, "\x89", 0x00, {}, 7}},
        {"attribute 80", {{0x0C}, "\x89\xBC", 0x80, {}, 7}},
        {"code 80", {{0x0C}, "\x89\xBC", 0x00, {0x80}, 7}},
        {"code 00", {{0x0C}, "\x89\xBC", 0x00, {0x00}, 7}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file;
        Fault err;
        BuildStats stats;
        EXPECT_FALSE(build_dictionary({good, c.w}, &file, &err, &stats)) << c.what;
        EXPECT_EQ(err.line, 7) << c.what;
        EXPECT_NE(err.reason.find("cannot be stored"), std::string::npos) << err.reason;
    }
    // A first word of no units is stored, and reads back.
    std::vector<uint8_t> file;
    Fault err;
    ASSERT_TRUE(builds("かな\t\\[]\t01 20\nかな\t仮名\t00\n", &err, &file)) << err.reason;
    const std::string path = write_temp_file(file);
    EXPECT_EQ(dump(path), "かな\t\\[]\t01 20\nかな\t仮名\t00\n");
}

TEST(Listing, IndexBeyondTheHeaderIsRefused) {
    // Long readings that differ only at their end make long index readings.
    std::string listing;
    for (int i = 0; i < 400; ++i) {
        std::string reading(29 * 3, ' ');
        reading = "";
        for (int k = 0; k < 29; ++k) reading += "あ";
        const char* tail[] = {"か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ", "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の"};
        reading += std::string(tail[i / 20]) + tail[i % 20];
        std::string words;
        for (int w = 0; w < 9; ++w) listing += reading + "\t漢字漢字漢字漢字漢字漢字漢字漢字\t00\t20 21 22 23 24 25 26 27 28 29\n";
    }
    Fault err;
    EXPECT_FALSE(builds(listing, &err));
    EXPECT_NE(err.reason.find("header"), std::string::npos) << err.reason;
    EXPECT_GT(err.line, 0);
}

TEST(Listing, SameListingSameBytesAndDumpRoundTrip) {
    const std::string listing =
        "# words\n"
        "かな\t@hira\t00\t01\n"
        "かな\t仮名\t05\t20 21\n"
        "かな\t@kata\t00\n"
        "かな\t@half\t00\t7D\n"
        "ＡＢ\tAB\t00\t20\n"
        "ぱーてぃー\tパーティー\t03\t20 23\n"
        "ヴぁ\tｳﾞｧ\t00\t20\n"
        "えん\t\\[805C]円\t00\t20\n"
        "あ\t\\[8101]\\[8A30]\t00\t20\n"
        "ん\t\\[]\t00\t20\n";
    std::vector<uint8_t> a, b;
    Fault err;
    ASSERT_TRUE(builds(listing, &err, &a)) << err.reason;
    ASSERT_TRUE(builds(listing, &err, &b)) << err.reason;
    EXPECT_EQ(a, b);
    const std::string path = write_temp_file(a);
    const std::string dumped = dump(path);
    std::vector<uint8_t> again;
    ASSERT_TRUE(builds(dumped, &err, &again)) << err.line << ": " << err.reason << "\n" << dumped;
    EXPECT_EQ(again, a);
    EXPECT_NE(dumped.find("かな\t仮名\t05 20 21\n"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("かな\t@half\t00 7D\n"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("ん\t\\[]\t00 20\n"), std::string::npos) << dumped;
    // A byte-order mark that an editor put before the first line is no part
    // of it: the same bytes, from the plain listing and from the dump.
    std::vector<uint8_t> marked;
    ASSERT_TRUE(builds("\xEF\xBB\xBF" + listing, &err, &marked)) << err.line << ": " << err.reason;
    EXPECT_EQ(marked, a);
    ASSERT_TRUE(builds("\xEF\xBB\xBF" + dumped, &err, &marked)) << err.line << ": " << err.reason;
    EXPECT_EQ(marked, a);
}

TEST(Listing, LargeListingsPackManyBlocksWithShortIndexReadings) {
    std::string listing;
    const char* kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ"};
    for (int i = 0; i < 1000; ++i) {
        const std::string reading = std::string(kana[i / 100]) + kana[(i / 10) % 10] + kana[i % 10];
        listing += reading + "\t漢字\t00\t20\n" + reading + "\t@hira\t00\t21 22\n";
    }
    std::vector<uint8_t> file;
    Fault err;
    ASSERT_TRUE(builds(listing, &err, &file)) << err.reason;
    const std::string path = write_temp_file(file);
    DicHandle* dic = dic_open(path.c_str());
    ASSERT_NE(dic, nullptr);
    ASSERT_GT(dic->index_count, 10);
    EXPECT_EQ(file.size(), DIC_HEADER_SIZE + static_cast<size_t>(dic->index_count) * DIC_BLOCK_SIZE);
    for (int i = 1; i < dic->index_count; ++i) {
        EXPECT_LE(strlen(reinterpret_cast<char*>(dic->index[i].index_reading)), 3u);
        EXPECT_LT(strcmp(reinterpret_cast<char*>(dic->index[i - 1].index_reading),
                         reinterpret_cast<char*>(dic->index[i].index_reading)), 0);
    }
    // Every block: used part at most 1022, the rest 0xFF.
    for (int b = 0; b < dic->index_count; ++b) {
        const uint8_t* block = file.data() + DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE;
        const int used = block_used_length(block);
        ASSERT_GE(used, 0);
        EXPECT_LE(used, MAX_USED_WRITTEN);
        for (int k = used; k < DIC_BLOCK_SIZE; ++k) ASSERT_EQ(block[k], 0xFF);
    }
    // Every reading is found where the index sends the lookup.
    static LookupContext ctx;
    for (int i = 0; i < 1000; i += 37) {
        const std::string reading = std::string(kana[i / 100]) + kana[(i / 10) % 10] + kana[i % 10];
        const std::vector<uint8_t> c = codes_of(reading);
        memset(&ctx, 0, sizeof ctx);
        memcpy(ctx.reading, c.data(), c.size());
        EXPECT_EQ(dic_lookup(&ctx, dic), 0) << reading;
        EXPECT_EQ(ctx.entry_count, 2);
    }
    dic_close();
    std::vector<std::string> faults;
    Fault e;
    ASSERT_TRUE(check_dictionary(path.c_str(), &faults, &e));
    EXPECT_TRUE(faults.empty());
}

// Plain kana in the order of their reading codes.
const char* const KANA[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ",
                            "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の", "は", "ひ", "ふ", "へ", "ほ"};

// count readings of the given codes from KANA (readings in code order); the
// word lines of reading i from words(i).
std::string generated_listing(int count, int codes, const std::function<std::string(int)>& words) {
    std::string listing;
    for (int i = 0; i < count; ++i) {
        std::string reading;
        for (int k = codes - 1, v = i; k >= 0; --k, v /= 30) reading = KANA[v % 30] + reading;
        std::string lines = words(i);
        for (size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) lines.insert(at, reading + "\t");
        listing += lines;
    }
    return listing;
}

// The plain dump of a listing given in dump order: ATTRIBUTE and CODE joined.
std::string as_dumped(const std::string& listing) {
    std::string out;
    for (size_t pos = 0; pos < listing.size();) {
        const size_t end = listing.find('\n', pos);
        std::string line = listing.substr(pos, end - pos);
        if (std::count(line.begin(), line.end(), '\t') == 3) line[line.rfind('\t')] = ' ';
        out += line + "\n";
        pos = end + 1;
    }
    return out;
}

TEST(Listing, BuildSpreadsTheRoomOverAsFewBlocksAsPackingNeeds) {
    const std::string long_word = "\t漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字\t00\t20 21 22 23\n";
    struct Case {
        const char* what;
        std::string listing;
        size_t blocks;  // as packing every block to 1022 bytes needs
    } cases[] = {
        // Records of 73 bytes: 14 to a full block, so packed as 14, 14, 1.
        {"29 records of 73 bytes", generated_listing(29, 1, [&](int) { return long_word.substr(1); }), 3},
        {"940 short records", generated_listing(940, 3, [](int) { return "漢字\t00\t20\n@hira\t00\t21 22\n"s; }), 15},
        {"records of 1 to 4 words",
         generated_listing(300, 2, [&](int i) {
             std::string w;
             for (int k = 0; k <= i * 7 % 4; ++k) w += long_word.substr(1);
             return w;
         }),
         57},
        {"two blocks, the second nearly empty", generated_listing(15, 1, [&](int) { return long_word.substr(1); }), 2},
        {"one block", generated_listing(3, 2, [](int) { return "仮名\t00\t20\n"s; }), 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file;
        Fault err;
        ASSERT_TRUE(builds(c.listing, &err, &file)) << c.what << ": " << err.reason;
        const size_t blocks = (file.size() - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE;
        EXPECT_EQ(blocks, c.blocks) << c.what;
        // The room each block has left, and the longest record (its reading whole).
        int least = DIC_BLOCK_SIZE, total = 0, longest = 0;
        for (size_t b = 0; b < blocks; ++b) {
            const uint8_t* block = file.data() + DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE;
            const int used = block_used_length(block);
            ASSERT_GE(used, 0) << c.what;
            for (int p = 0; p < used; p += decode_record_header(block + p).record_len) {
                const RecordHeader rh = decode_record_header(block + p);
                longest = std::max(longest, rh.record_len + rh.prefix_len);
            }
            least = std::min(least, MAX_USED_WRITTEN - used);
            total += MAX_USED_WRITTEN - used;
        }
        // No block is much fuller than the average: none lacks the room of
        // more than one record.
        if (blocks > 1) {
            EXPECT_GE(least, total / static_cast<int>(blocks) - longest) << c.what;
        }
        // Readings, words and their order as the listing gives them.
        const std::string path = write_temp_file(file);
        EXPECT_EQ(dump(path), as_dumped(c.listing)) << c.what;
        std::vector<std::string> faults;
        Fault why;
        EXPECT_TRUE(check_dictionary(path.c_str(), &faults, &why)) << why.reason;
        EXPECT_TRUE(faults.empty()) << c.what << ": " << faults.front();
    }
}

TEST(Listing, ALargeDictionaryDumpsInSharesAsOneWalkDoes) {
    // dump --words lists a large dictionary a share of its index on each of
    // several threads: the same lines as one walk through the file, up to
    // the same first fault.
    const std::string listing = large_listing();
    const std::vector<uint8_t> built = dictionary_bytes(listing);
    const int blocks = static_cast<int>((built.size() - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE);
    ASSERT_GT(blocks, 300);
    const auto code_zero = [](std::vector<uint8_t>* f, int b) {  // the first word's first code becomes 00
        uint8_t* block = f->data() + DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE;
        int at = RECORD_HEADER_SIZE + decode_record_header(block).suffix_len;
        while (block[at] >= 0x80) at += 2;
        block[at + 1] = 0;
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> damage;
    };
    const Case cases[] = {
        {"sound", [](std::vector<uint8_t>*) {}},
        {"a late block damaged", [&](std::vector<uint8_t>* f) { code_zero(f, blocks - 3); }},
        {"an early and a late block damaged", [&](std::vector<uint8_t>* f) { code_zero(f, blocks - 3), code_zero(f, 7); }},
        {"the last blocks cut off", [&](std::vector<uint8_t>* f) { f->resize(f->size() - 3 * DIC_BLOCK_SIZE - 100); }},
        {"a record past its block", [&](std::vector<uint8_t>* f) { (*f)[DIC_HEADER_SIZE + (blocks / 2) * DIC_BLOCK_SIZE] |= 0x3F; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = built;
        c.damage(&f);
        const std::string path = write_temp_file(f);
        std::string out;
        Fault err, walk_err;
        const bool ok = dump_dictionary(path.c_str(), &out, &err);
        std::vector<DicWord> words;
        const bool walk_ok = dictionary_words(path.c_str(), &words, &walk_err);
        std::string walked;
        for (DicWord& w : words) {
            w.reading.push_back(0);
            w.codes.push_back(0);
            walked += listing_line(w.reading.data(), w.units.c_str(), w.attribute, w.codes.data()) + "\n";
        }
        EXPECT_EQ(ok, walk_ok) << c.what;
        EXPECT_EQ(err.reason, walk_err.reason) << c.what;
        EXPECT_EQ(err.kind, walk_err.kind) << c.what;
        EXPECT_TRUE(out == walked) << c.what << ": " << out.size() << " bytes listed, " << walked.size() << " walked";
        if (strcmp(c.what, "sound") == 0) {
            // The listing it was built from, with its codes after the attribute as dump writes them.
            std::string as_dumped = listing;
            for (const char* attribute : {"\t00\t", "\t05\t"}) {
                for (size_t at = 0; (at = as_dumped.find(attribute, at)) != std::string::npos; at += 3) as_dumped[at + 3] = ' ';
            }
            EXPECT_TRUE(ok) << err.reason;
            EXPECT_TRUE(out == as_dumped) << out.substr(0, 200) << "\n" << as_dumped.substr(0, 200);
        } else {
            EXPECT_FALSE(ok) << c.what;
        }
    }
}

TEST(Listing, CheckReportsFaultsWithBlockAndOffset) {
    const std::string kana = "\x0C\x2B";
    const std::string good = raw_record(0, kana, std::string("\x89\xBC\x00\x20", 4));
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* fault_part;
    } cases[] = {
        {"record header damaged", raw_dictionary({{0, "\x0C"}}, {good + std::string("\x00\x00\x00", 3)}), "block 0, byte 9"},
        {"words not decodable", raw_dictionary({{0, "\x0C"}}, {raw_record(0, kana, "\x89\xBC")}), "block 0, byte 0"},
        {"index names a missing block", raw_dictionary({{0, "\x0C"}, {5, "\x10"}}, {good}), "block 5"},
        {"reading outside its range", raw_dictionary({{0, "\x10"}}, {good}), "outside"},
        {"index out of order", raw_dictionary({{0, "\x10"}, {1, "\x0C"}}, {good, good}), "does not sort"},
        {"index past the header", raw_dictionary({}, {good}, 5000), "header"},
    };
    for (const Case& c : cases) {
        const std::string path = write_temp_file(c.file);
        std::vector<std::string> faults;
        Fault err;
        ASSERT_TRUE(check_dictionary(path.c_str(), &faults, &err)) << c.what << ": " << err.reason;
        ASSERT_FALSE(faults.empty()) << c.what;
        bool seen = false;
        for (const std::string& f : faults) seen = seen || f.find(c.fault_part) != std::string::npos;
        EXPECT_TRUE(seen) << c.what << ": " << faults.front();
    }
}

}  // namespace

namespace {

// Check's order of readings (inside the index range, repeated) against the
// plain definition, on random blocks of front-coded readings drawn from three
// codes, so that repeats, readings out of order and readings at both ends of
// the range are common.
TEST(Listing, CheckFindsOrderFaultsAsThePlainDefinitionDoes) {
    std::mt19937 rng(11);
    auto random_reading = [&](size_t max_len) {
        std::string r;
        const size_t n = 1 + rng() % max_len;
        for (size_t i = 0; i < n; ++i) r += static_cast<char>(0x02 + rng() % 3);
        return r;
    };
    int faults_seen = 0;
    for (int t = 0; t < 300; ++t) {
        SCOPED_TRACE(t);
        std::string lo = random_reading(2), hi = random_reading(3);
        if (lo > hi) std::swap(lo, hi);
        if (lo == hi) hi += '\x04';
        const bool two_blocks = rng() % 2 == 0;  // block 0 then has an upper bound
        std::vector<std::string> readings;
        std::string block;
        std::string prev;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 12); i < n; ++i) {
            std::string r = rng() % 4 == 0 && !prev.empty() ? prev : random_reading(5);
            if (rng() % 3 == 0 && i > 0 && r < prev) std::sort(r.begin(), r.end());  // vary the order
            size_t p = 0;
            while (p < prev.size() && p < r.size() - 1 && prev[p] == r[p]) ++p;
            p = rng() % 2 ? p : rng() % (p + 1);  // a prefix shorter than it could be is allowed
            block += raw_record(static_cast<int>(p), r.substr(p), std::string("\x89\xBC\x00\x20", 4));
            readings.push_back(r);
            prev = r;
        }
        std::vector<std::string> expected;
        std::vector<std::string> earlier;
        int pos = 0;
        for (const std::string& r : readings) {
            const bool inside = r >= lo && (!two_blocks || r < hi);
            const std::string shown = listing_reading(reinterpret_cast<const uint8_t*>(r.c_str()));
            if (!inside) expected.push_back("block 0, byte " + std::to_string(pos) + ": reading " + shown + " lies outside its block's index range");
            if (std::find(earlier.begin(), earlier.end(), r) != earlier.end()) {
                expected.push_back("block 0, byte " + std::to_string(pos) + ": reading " + shown + " repeats");
            }
            earlier.push_back(r);
            const size_t p = static_cast<size_t>(decode_record_header(reinterpret_cast<const uint8_t*>(block.data() + pos)).prefix_len);
            pos += static_cast<int>(3 + (r.size() - p) + 4);
        }
        std::vector<RawIndex> index = {{0, lo}};
        std::vector<std::string> blocks = {block};
        if (two_blocks) {
            index.push_back({1, hi});
            blocks.push_back(raw_record(0, hi, std::string("\x89\xBC\x00\x20", 4)));
        }
        const std::string path = write_temp_file(raw_dictionary(index, blocks));
        std::vector<std::string> faults;
        Fault err;
        ASSERT_TRUE(check_dictionary(path.c_str(), &faults, &err)) << err.reason;
        EXPECT_EQ(faults, expected);
        faults_seen += static_cast<int>(expected.size());
    }
    EXPECT_GT(faults_seen, 200);  // the cases do exercise the faults
}

}  // namespace

namespace {

// Each unit's text: the character where it reads back as the same unit,
// otherwise the escape; syntax characters are escaped where they would be
// read as syntax; units a word text cannot start are escaped too.
TEST(Listing, LineShowsEachUnitAsTextOrEscape) {
    const uint8_t reading[] = {0x0C, 0x2B, 0};  // かな
    const uint8_t codes[] = {0x20, 0x21, 0};
    struct Case {
        std::string units;
        const char* shown;
    } cases[] = {
        {sjis("仮名"), "仮名"},
        {bytes_of({0x80, 'A', 0x80, '@'}), "A@"},                 // '@' only first is syntax
        {bytes_of({0x80, '@', 0x80, 'A'}), "\\[8040]A"},
        {bytes_of({0x80, '#'}), "\\[8023]"},
        {bytes_of({0x80, '\\'}), "\\[805C]"},
        {bytes_of({0x80, ' '}), "\\[8020]"},
        {bytes_of({0x80, 0xB6}), "ｶ"},
        {bytes_of({0x85, 0x40}), "\\[8540]"},                     // no character there
        {bytes_of({0x81, 0x01}), "@hira"},
        {bytes_of({0x81, 0x01, 0x81, 0x01}), "\\[8101]\\[8101]"},  // the form only alone
        {bytes_of({0x41, 0x42}), "\\[4142]"},                     // not a unit of the format
        {"", "\\[]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listing_line(reading, c.units.c_str(), 0x05, codes), std::string("かな\t") + c.shown + "\t05 20 21")
            << c.shown;
    }
    const uint8_t odd_reading[] = {0x01, 0x57, 0xA1, 0};  // no character, no character, '!'
    EXPECT_EQ(listing_reading(odd_reading), "\\[01]\\[57]！");
}

// ---- The fast reading of a listing against the general one ----------------

// The packed words as DicWords.
std::vector<DicWord> unpacked(const PackedWords& p) {
    std::vector<DicWord> out;
    for (const PackedWord& w : p.words) {
        DicWord d;
        const char* b = p.bytes.data() + w.at;
        d.reading.assign(b, b + w.reading_len);
        d.units.assign(b + w.reading_len, w.units_len);
        d.attribute = static_cast<uint8_t>(b[w.reading_len + w.units_len]);
        const char* c = b + w.reading_len + w.units_len + 1;
        d.codes.assign(c, c + w.code_count);
        d.line = w.line;
        out.push_back(std::move(d));
    }
    return out;
}

// Both readings of one listing give the same words and the same fault,
// the fast one read in this many shares side by side.
void expect_same_reading(const std::string& listing, int shares = 1) {
    std::vector<DicWord> general;
    PackedWords packed;
    Fault general_err, packed_err;
    const bool general_ok = parse_listing(listing, &general, &general_err);
    const bool packed_ok = parse_listing_packed(listing, &packed, &packed_err, shares);
    ASSERT_EQ(packed_ok, general_ok) << general_err.line << ": " << general_err.reason << " / " << packed_err.reason;
    if (!general_ok) {
        EXPECT_EQ(packed_err.kind, general_err.kind);
        EXPECT_EQ(packed_err.reason, general_err.reason);
        EXPECT_EQ(packed_err.line, general_err.line);
    }
    const std::vector<DicWord> fast = unpacked(packed);
    ASSERT_EQ(fast.size(), general.size());
    for (size_t i = 0; i < fast.size(); ++i) {
        SCOPED_TRACE("word " + std::to_string(i));
        EXPECT_EQ(fast[i].reading, general[i].reading);
        EXPECT_EQ(fast[i].units, general[i].units);
        EXPECT_EQ(fast[i].attribute, general[i].attribute);
        EXPECT_EQ(fast[i].codes, general[i].codes);
        EXPECT_EQ(fast[i].line, general[i].line);
    }
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Lines the fast path reads and lines it must leave to the general path:
// each case is a word line after a good one, so that a fault names line 2.
TEST(ListingFast, ReadsEveryLineAsTheGeneralPathDoes) {
    const std::string good = "かな\t仮名\t00\t20\n";
    const std::string cases[] = {
        // Plain lines, their blanks and line ends.
        "こう\t公\t00 20\n", "こう 公 00 20\n", "  こう\t \t公  00\t\t20 21  \n", "こう\t公\t0\t1 2 7F\n", "こう\t公\t7f\t7e\n",
        "こう\t公\t00\t20\r\n", "こう\t公\t00\r\n", "こう\t公\t00 \r\n", "こう\t公\t00\t20", "こう\t公\t00\r", "\r\n", "\r", " \t \r\n",
        "こう\t公\t00\t20\r\r\n", "こう\t公\t00\t2\r0\n", "こう\r\t公\t00\n", "こう\t公\r\t00\n",
        // Readings: ASCII, full-width ASCII, ヴ, ー, half-width kana and
        // their voicing marks, characters with no code, escapes.
        "abc\tABC\t00\n", "ａｂｃ\t全角\t00\n", "ヴぁー\t@kata\t00\n", "ｶﾞｷﾞ\t@half\t00\n", "ｶ\t@half\t00\n", "ﾞ\tx\t00\n",
        "カナ\t仮名\t00\n", "漢\t漢\t00\n", "\\[01]\\[FF]か\tx\t00\n", "\\[00]\tx\t00\n", "\\[1\tx\t00\n", "\\[12\tx\t00\n", "\\\tx\t00\n",
        "a\\b\tx\t00\n", "×\tx\t00\n", "\xF0\x9F\x98\x80\tx\t00\n",
        // Words: one- and two-byte forms, the three forms of a reading, no
        // units, escapes, characters with no form.
        "かな\tｶﾅ\t00\n", "かな\tabc\t00\n", "かな\t×§¢£¬\t00\n", "かな\t～〜‖−\t00\n", "かな\t@hira\t00\n", "かな\t@\t00\n",
        "かな\t@hiragana\t00\n", "かな\ta@\t00\n", "かな\t\\[]\t00\n", "かな\t\\[]x\t00\n", "かな\t\\[8140]\t00\n",
        "かな\t\\[0040]\t00\n", "かな\t\\[8100]\t00\n", "かな\ta\\b\t00\n", "かな\t\xF0\x9F\x98\x80\t00\n", "かな\t\xC2\x80\t00\n",
        "かな\t\xEF\xBF\xBF\t00\n", "かな\t#\t00\n", "#かな\t仮名\t00\n", " # かな\n", "かな#\t仮名\t00\n",
        // Damaged UTF-8: a lone continuation byte, overlong forms, a
        // surrogate, a character cut by a blank or by the line's end, bytes
        // that start nothing.
        "\x80\tx\t00\n", "かな\t\x80\t00\n", "\xC0\x80\tx\t00\n", "かな\t\xC1\xBF\t00\n", "\xE0\x80\x80\tx\t00\n",
        "かな\t\xE0\x9F\xBF\t00\n", "\xED\xA0\x80\tx\t00\n", "かな\t\xED\xBF\xBF\t00\n", "\xE3\x81\tx\t00\n", "かな\t\xE3\x81\t00\n",
        "かな\t\xE3\t00\n", "か\xE3\n", "かな\t仮名\xE4\t00\n", "\xF5\x80\x80\x80\tx\t00\n", "かな\t\xFF\t00\n",
        "かな\t\xE3\x81\x20\x81\t00\n", "\xE3\x81\x82\x82\tx\t00\n",
        // Control bytes inside fields, NUL bytes anywhere in the line.
        "か\x01な\tx\t00\n", "かな\tx\x1Fy\t00\n", "かな\tx\t0\x01\n", std::string("か\0な\tx\t00\n", 11),
        std::string("かな\tx\0\t00\n", 12), std::string("かな\tx\t00\0\n", 12), std::string("かな\tx\t00 \0 20\n", 15),
        std::string("かな\tx\t00\t20\0", 14), std::string("# a\0b\n", 6), std::string("\0\n", 2), std::string(" \0\n", 3),
        std::string("かな\tx\t00\t20 \0\r\n", 17),
        // Hex fields.
        "かな\tx\n", "かな\n", "かな\tx\t\n", "かな\tx\t80\n", "かな\tx\t000\n", "かな\tx\tg0\n", "かな\tx\t00\t00\n",
        "かな\tx\t00\t80\n", "かな\tx\t00\t020\n", "かな\tx\t00\tzz\n", "かな\tx\t00\t" + repeated("20 ", 29) + "\n",
        "かな\tx\t00\t" + repeated("20 ", 30) + "\n", "かな\tx\t00\t" + repeated("2 ", 40) + "\n",
        "かな\tx\t00\t" + repeated("20 ", 30) + "zz\n",
        // Lengths: 32 and 33 codes, 32 and 33 units, fields that end on and
        // across each place of an eight-byte step.
        repeated("あ", 32) + "\tx\t00\n", repeated("あ", 33) + "\tx\t00\n", repeated("あ", 33) + "\t\x80\t00\n",
        repeated("a", 32) + "\tx\t00\n", repeated("a", 33) + "\tx\t00\n", "かな\t" + repeated("字", 32) + "\t00\n",
        "かな\t" + repeated("字", 33) + "\t00\n", "かな\t" + repeated("x", 32) + "\t00\n", "かな\t" + repeated("x", 33) + "\t00\n",
        "かな\t" + repeated("x", 33) + "\xFF\t00\n", "a\tb\tc\n", "ab\tcd\t1\t2\n", "abcdefg\thijklmn\t01\t02\n",
        "abcdefgh\tijklmnop\t01\t02\n", "abcdefghi\tjklmnopqr\t01\t02 03\n", "abcdefghijklmno\tpqrstuvwxyzabcde\t01\n",
        repeated("\t", 9) + "a" + repeated(" ", 15) + "b" + repeated("\t", 7) + "1\n",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        expect_same_reading(good + c);
        expect_same_reading(good + c + good);
        expect_same_reading("\xEF\xBB\xBF" + c + good);
        // In shares: the line in the first, in the last, in one between.
        for (int shares : {2, 3, 7}) {
            SCOPED_TRACE(shares);
            expect_same_reading(good + c + good, shares);
            expect_same_reading(repeated(good, 9) + c + good, shares);
            expect_same_reading("\xEF\xBB\xBF" + repeated(good, 3) + c + repeated(good, 3), shares);
        }
    }
    for (const char* whole : {"", "\xEF\xBB\xBF", "\n", "\xEF\xBB\xBF\n", "# only\n", "\xEF\xBB\xBF# a\n\n", "かな\tx\t00"}) {
        SCOPED_TRACE(whole);
        expect_same_reading(whole);
    }
}

// Listings made of random pieces, good and bad, read both ways.
TEST(ListingFast, RandomListingsReadAsTheGeneralPathReadsThem) {
    const std::vector<std::string> pieces = {
        "か", "な", "あ", "ヴ", "ー", "a", "Z", "ａ", "ｶ", "ﾞ", "ﾟ", "漢", "字", "×", "～", "\\[", "]", "\\[20]", "\\[8140]", "\\[]",
        "@hira", "@", "#", "0", "7", "F", "f", "g", " ", "\t", " ", "\t", " ", "\t", "\r", "\n", "\n", "\n", "\x80", "\xE3", "\xE3\x81",
        "\xC0\x80", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\x01", std::string("\0", 1), "20", "7F", "80", "00",
    };
    std::mt19937 rng(20261221);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 60);
    const std::string good = "かな\t仮名\t00\t20\n";
    for (int n = 0; n < 3000; ++n) {
        std::string listing = good;
        const int count = length(rng);
        for (int k = 0; k < count; ++k) listing += pieces[pick(rng)];
        if (n % 2 == 0) listing += "\n" + good;
        SCOPED_TRACE(listing);
        expect_same_reading(listing);
        expect_same_reading(listing, 1 + n % 9);
        if (HasFatalFailure()) return;
    }
}

// A large listing of plain lines and a few odd ones, read both ways.
TEST(ListingFast, ALargeListingReadsAsTheGeneralPathReadsIt) {
    const std::string text = large_listing();
    std::string odd = text;
    for (size_t at = 1000; at + 100 < odd.size(); at += 7919) odd.insert(odd.find('\n', at) + 1, "# note\nｶﾞ\t\\[8140]\t0 1\r\n\n");
    // A fault far in: the first one is told, whichever share reads it.
    std::string faulty = odd;
    faulty.insert(faulty.find('\n', faulty.size() * 2 / 3) + 1, "かな\t仮名\t80\n");
    faulty.insert(faulty.find('\n', faulty.size() * 5 / 6) + 1, "かな\n");
    for (int shares : {0, 1, 2, 5, 32}) {
        SCOPED_TRACE(shares);
        expect_same_reading(text, shares);
        expect_same_reading(odd, shares);
        expect_same_reading(faulty, shares);
    }
}

}  // namespace
