// The write-back: re-encoding a record in its block, the fit test, and a
// property over generated dictionaries: after any changes written back, the
// dump shows exactly those changes, nothing outside the rewritten blocks
// moved, and the check finds nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "dic/dic.h"
#include "platform/file.h"
#include "tests/support/fixtures.h"
#include "tests/support/raw_dic.h"
#include "text/convert.h"
#include "ops/dic_tools.h"
#include "listing/plain.h"

namespace {

// Exercises store_record against real temporary files. A typical test builds a dictionary byte by
// byte, opens it, looks a reading up, edits the codes of one found word in memory and stores the
// record, then compares the file, the block buffer or a fresh lookup with what is expected. The
// lookup has to come first, because it fills the shared context with the block, the record's
// position and the words that the store works from. The last test repeats this on random
// dictionaries and compares whole dumps instead of single blocks.
class StoreTest : public ::testing::Test {
protected:
    // The open dictionary and the injected faults are global state, so both are reset before and
    // after each test; a test that stops at a failed assertion then leaves nothing behind for the
    // next.
    void SetUp() override {
        dic_close();
        file_fault_clear();
    }
    void TearDown() override {
        dic_close();
        file_fault_clear();
    }
    // Keeps the path so that tests can read the file behind the handle's back. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    DicHandle* open(const std::vector<uint8_t>& bytes) {
        path = write_temp_file(bytes);
        DicHandle* dic = dic_open(path.c_str());
        EXPECT_NE(dic, nullptr);
        return dic;
    }
    // Takes internal reading codes, not kana text, and copies their closing NUL too. Returns 0
    // when the reading is found. The context is wiped first, so edits that were not stored are
    // lost with each call.
    int16_t find(DicHandle* dic, const std::string& codes) {
        memset(&ctx, 0, sizeof ctx);
        memcpy(ctx.reading, codes.c_str(), codes.size() + 1);
        return dic_lookup(&ctx, dic);
    }
    // Changes only the entry in memory; nothing reaches the block before store_record. The whole
    // field is zeroed first, so a shorter list leaves no old codes behind its end. The codes must
    // fit in POS_CODES_SIZE with room for the closing zero.
    void set_codes(int entry, const std::string& codes) {
        memset(ctx.entries[entry].pos_codes, 0, POS_CODES_SIZE);
        memcpy(ctx.entries[entry].pos_codes, codes.data(), codes.size());
    }
    // Reads the file anew each time, so it shows what was really written and not what the context
    // holds.
    std::string block_of_file(int n = 0) {
        const std::vector<uint8_t> f = read_bytes(path);
        return std::string(f.begin() + DIC_HEADER_SIZE + n * DIC_BLOCK_SIZE, f.begin() + DIC_HEADER_SIZE + (n + 1) * DIC_BLOCK_SIZE);
    }
    std::string path;
    LookupContext ctx;
};

const std::string KANA = bytes_of({0x0C, 0x2B});
const std::string KANARI = bytes_of({0x0C, 0x2B, 0x4B});

// かな (2 words) then かなり, the worked example's block.
std::string example_block() {
    // The first record takes 3 header bytes, 2 reading bytes and 11 bytes of words, 16 in all; the
    // second takes 3 + 1 + 8 = 12, so 28 bytes are used. The second stores only 0x4B, since its
    // first two codes are shared with the record before it. In each word one byte below 0x20
    // stands between the text and the codes.
    return raw_record(0, KANA, bytes_of({0x81, 0x01, 0x00, 0x01, 0x89, 0xBC, 0x96, 0xBC, 0x05, 0x20, 0x21})) +
           raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x90, 0xAC, 0x82, 0xE8, 0x00, 0x22}));
}

// Fills the unused rest of the block with 0xFF, as the file is expected to hold it. The used part
// must not be longer than a block.
std::string padded(const std::string& used) { return used + std::string(DIC_BLOCK_SIZE - used.size(), '\xFF'); }

TEST(MoveBytes, OverlapsArriveIntact) {
    // The source is bytes 3 to 8. Targets 0 and 1 overlap it from below, 3 is the source itself, 5
    // and 8 overlap from above. For 5, a plain forward copy would overwrite byte 5 before reading
    // it, so the direction of copying matters.
    for (int dst : {0, 1, 3, 5, 8}) {
        uint8_t buf[16];
        for (int i = 0; i < 16; ++i) buf[i] = static_cast<uint8_t>(i);
        move_bytes(buf, dst, 3, 6);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[dst + i], 3 + i) << dst;
    }
    uint8_t one = 7;
    // A length of zero must touch nothing.
    move_bytes(&one, 0, 0, 0);
    EXPECT_EQ(one, 7);
}

TEST_F(StoreTest, RoadOfOneChange) {
    DicHandle* dic = open(raw_dictionary({{0, "\x0C"}}, {example_block()}));
    ASSERT_EQ(find(dic, KANA), 0);
    set_codes(1, "\x20");  // 仮名 loses its second code
    ASSERT_EQ(store_record(&ctx, dic), 0);
    const std::string expected =
        raw_record(0, KANA, bytes_of({0x81, 0x01, 0x00, 0x01, 0x89, 0xBC, 0x96, 0xBC, 0x05, 0x20})) +
        raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x90, 0xAC, 0x82, 0xE8, 0x00, 0x22}));
    EXPECT_EQ(block_of_file(), padded(expected));  // one byte shorter, the tail moved down, 0xFF freed
    // The buffer in the context must match the file after a store, or a second store from the same
    // context would write back stale bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ctx.block_buf), DIC_BLOCK_SIZE), padded(expected));
}

TEST_F(StoreTest, ReEncodingCases) {
    // The three cases leave the used length at 28, raise it to 30 and lower it to 27, so the
    // record behind stays, moves up and moves down. With its codes emptied, a word still keeps the
    // 0x00 byte after its text.
    struct Case {
        const char* what;
        int entry;
        std::string codes;
        std::string expected_used;
    } cases[] = {
        {"same number of codes", 1, "\x22\x23",
         raw_record(0, KANA, bytes_of({0x81, 0x01, 0x00, 0x01, 0x89, 0xBC, 0x96, 0xBC, 0x05, 0x22, 0x23})) +
             raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x90, 0xAC, 0x82, 0xE8, 0x00, 0x22}))},
        {"codes added", 0, "\x01\x02\x03",
         raw_record(0, KANA, bytes_of({0x81, 0x01, 0x00, 0x01, 0x02, 0x03, 0x89, 0xBC, 0x96, 0xBC, 0x05, 0x20, 0x21})) +
             raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x90, 0xAC, 0x82, 0xE8, 0x00, 0x22}))},
        {"codes emptied", 0, "",
         raw_record(0, KANA, bytes_of({0x81, 0x01, 0x00, 0x89, 0xBC, 0x96, 0xBC, 0x05, 0x20, 0x21})) +
             raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x90, 0xAC, 0x82, 0xE8, 0x00, 0x22}))},
    };
    for (const Case& c : cases) {
        DicHandle* dic = open(raw_dictionary({{0, "\x0C"}}, {example_block()}));
        ASSERT_EQ(find(dic, KANA), 0) << c.what;
        set_codes(c.entry, c.codes);
        // Clearing here restarts the call counts, so the numbers below cover the store alone and
        // not the opening of the file.
        file_fault_clear();
        EXPECT_EQ(store_record(&ctx, dic), 0) << c.what;
        // Written even when nothing moved: the journal, then the block; the
        // journal, its directory, the file, the directory again flushed.
        EXPECT_EQ(file_call_count(FILE_CALL_WRITE), 2) << c.what;
        EXPECT_EQ(file_call_count(FILE_CALL_SYNC), 4) << c.what;
        EXPECT_EQ(block_of_file(), padded(c.expected_used)) << c.what;
        dic_close();
    }
}

TEST_F(StoreTest, LastRecordOfItsBlock) {
    DicHandle* dic = open(raw_dictionary({{0, "\x0C"}}, {example_block()}));
    ASSERT_EQ(find(dic, KANARI), 0);
    // One code becomes three and the block grows from 28 to 30 bytes. No record follows, so just
    // the free space behind has to give way.
    set_codes(0, "\x22\x23\x24");
    ASSERT_EQ(store_record(&ctx, dic), 0);
    const std::string expected =
        raw_record(0, KANA, bytes_of({0x81, 0x01, 0x00, 0x01, 0x89, 0xBC, 0x96, 0xBC, 0x05, 0x20, 0x21})) +
        raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x90, 0xAC, 0x82, 0xE8, 0x00, 0x22, 0x23, 0x24}));
    EXPECT_EQ(block_of_file(), padded(expected));
}

// A block whose used part is `used` bytes: かな (one word), then a filler
// record that makes up the rest.
std::string block_with_used(int used) {
    const std::string first = raw_record(0, KANA, bytes_of({0x89, 0xBC, 0x00, 0x20}));  // 9 bytes
    // The 4 is the filler's header and its one reading byte. For 1021 used bytes this gives 1021 -
    // 9 - 4 = 1008, of which 3 are the word and its 0x00 and 1005 are codes. `used` must be at
    // least 16, or the count of codes would go negative.
    const int filler_words = used - static_cast<int>(first.size()) - 4;
    return first + raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x00}) + std::string(static_cast<size_t>(filler_words - 3), '\x20'));
}

TEST_F(StoreTest, FitTestAt1022And1023) {
    // The rule is that the used length after the change may be at most 1022. It is the new length
    // that counts, so a block already at 1023 refuses even a change of equal length. In the last
    // case 29 codes replace one, and 1000 + 28 = 1028 is too long.
    struct Case {
        int used_before;
        std::string new_codes;  // for かな, whose old codes are one byte
        int16_t result;
    } cases[] = {
        {1021, "\x20\x21", 0},       // grows to 1022
        {1022, "\x20\x21", 1},       // would be 1023
        {1022, "\x21", 0},           // same length at 1022
        {1023, "\x21", 1},           // a full block refuses any rewrite that does not shrink
        {1023, "", 0},               // ... but shrinking fits
        {1000, std::string(29, '\x20'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used_before);
        const std::string block = block_with_used(c.used_before);
        // Confirms that the built block has the length the case names, since one byte more or less
        // would test the wrong side of the limit.
        ASSERT_EQ(block_used_length(reinterpret_cast<const uint8_t*>(padded(block).data())), c.used_before);
        DicHandle* dic = open(raw_dictionary({{0, "\x0C"}}, {block}));
        ASSERT_EQ(find(dic, KANA), 0);
        const std::vector<uint8_t> before = read_bytes(path);
        const std::string buf_before(reinterpret_cast<char*>(ctx.block_buf), DIC_BLOCK_SIZE);
        set_codes(0, c.new_codes);
        EXPECT_EQ(store_record(&ctx, dic), c.result);
        // Result 1 means the change did not fit. Neither the file nor the block buffer may have
        // changed by then, so the test for room has to come before any byte is moved.
        if (c.result == 1) {
            EXPECT_EQ(read_bytes(path), before);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(ctx.block_buf), DIC_BLOCK_SIZE), buf_before);
        } else {
            // Looks the reading up again, so the codes compared come from the stored record and
            // not from the edit made above.
            EXPECT_EQ(find(dic, KANA), 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(ctx.entries[0].pos_codes)), c.new_codes);
        }
        dic_close();
    }
}

TEST_F(StoreTest, TailWithFFInsideRecordHeaders) {
    // Behind かな: a record of length 255 (0xFF as header byte 1) and one with
    // P = 15, S = 16 (0xFF as header byte 2); both move with the tail.
    std::string r255_words;
    // Ten words of 23 bytes and one of 21 make 251; with the 3 header bytes and one reading byte
    // the record is 255 long.
    for (int i = 0; i < 10; ++i) r255_words += bytes_of({0x89, 0xC2, 0x00}) + std::string(20, '\x20');
    r255_words += bytes_of({0x89, 0xC2, 0x00}) + std::string(18, '\x21');
    const std::string reading16 = std::string(15, '\x03') + std::string(16, '\x05');  // P = 15 from ああ…, S = 16
    const std::string first = raw_record(0, std::string(15, '\x03'), bytes_of({0x89, 0xBC, 0x00, 0x20}));
    const std::string r255 = raw_record(15, bytes_of({0x04}), r255_words);
    // This and the check on the next record guard the test data: without a real 0xFF inside a
    // header the test would prove nothing. Code that took the first 0xFF for the end of the used
    // part would stop in the middle of the tail.
    ASSERT_EQ(static_cast<uint8_t>(r255[1]), 0xFF);
    const std::string rff = raw_record(15, std::string(16, '\x05'), bytes_of({0x89, 0xC2, 0x00, 0x22}));
    ASSERT_EQ(static_cast<uint8_t>(rff[2]), 0xFF);
    DicHandle* dic = open(raw_dictionary({{0, "\x03"}}, {first + r255 + rff}));
    ASSERT_EQ(find(dic, std::string(15, '\x03')), 0);
    set_codes(0, "\x20\x21\x22");
    ASSERT_EQ(store_record(&ctx, dic), 0);
    EXPECT_EQ(find(dic, reading16), 0);
    // The first record grew by two codes, so the last one now starts at 22 + 2 + 255 = 279.
    EXPECT_EQ(ctx.record_pos, static_cast<int>(first.size() + 2 + r255.size()));
    EXPECT_EQ(find(dic, std::string(15, '\x03') + "\x04"), 0);
    ASSERT_EQ(find(dic, std::string(15, '\x03')), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(ctx.entries[0].pos_codes), "\x20\x21\x22");
}

TEST_F(StoreTest, HighBitsOfPrefixAndSuffixSurvive) {
    const std::string base(16, '\x03');
    const std::string first = raw_record(0, base, bytes_of({0x89, 0xBC, 0x00}));
    // A prefix of 16 sets bit 0x80 in the record's first byte, and a suffix of 17, in the third
    // record, sets bit 0x40. If re-encoding dropped either bit, the reading rebuilt from the
    // record would come out wrong and the lookups after each store would miss.
    const std::string second = raw_record(16, std::string(16, '\x07'), bytes_of({0x89, 0xBC, 0x00, 0x20}));  // P=16, S=16
    const std::string third = raw_record(0, std::string(17, '\x09'), bytes_of({0x89, 0xBC, 0x00}));          // S=17
    DicHandle* dic = open(raw_dictionary({{0, "\x03"}}, {first + second + third}));
    ASSERT_EQ(find(dic, base + std::string(16, '\x07')), 0);
    ASSERT_NE(ctx.block_buf[ctx.record_pos] & 0x80, 0);
    set_codes(0, "\x20\x21");
    ASSERT_EQ(store_record(&ctx, dic), 0);
    EXPECT_EQ(find(dic, base + std::string(16, '\x07')), 0);
    // Also moves the context on to the third record, which the next check and the second store
    // work on.
    EXPECT_EQ(find(dic, std::string(17, '\x09')), 0);
    ASSERT_NE(ctx.block_buf[ctx.record_pos] & 0x40, 0);
    set_codes(0, "\x21");
    ASSERT_EQ(store_record(&ctx, dic), 0);
    EXPECT_EQ(find(dic, std::string(17, '\x09')), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(ctx.entries[0].pos_codes), "\x21");
}

TEST_F(StoreTest, NewLengthsWithFFInTheHeader) {
    for (int target : {255, 511, 767}) {
        // かな: a first word with 22 codes, then words of 32 bytes (29 codes
        // each); one more code on the first word makes the record `target`.
        const int full_words = (target - 5 - 3 - 23) / 32;
        ASSERT_EQ(5 + 3 + 23 + 32 * full_words, target);
        std::string words = bytes_of({0x89, 0xBC, 0x00}) + std::string(22, '\x20');
        for (int i = 0; i < full_words; ++i) words += bytes_of({0x89, 0xBC, 0x00}) + std::string(29, '\x21');
        const std::string block = raw_record(0, KANA, words) + raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x00}));
        DicHandle* dic = open(raw_dictionary({{0, "\x0C"}}, {block}));
        ASSERT_EQ(find(dic, KANA), 0);
        set_codes(0, std::string(23, '\x20'));
        ASSERT_EQ(store_record(&ctx, dic), 0) << target;
        // The record starts at offset 0, so this is its header byte 1, the low byte of the length:
        // 255, 511 and 767 are 0x0FF, 0x1FF and 0x2FF. Before the store it was 0xFE.
        EXPECT_EQ(ctx.block_buf[1], 0xFF) << target;
        EXPECT_EQ(find(dic, KANARI), 0) << target;  // the record behind it is still found
        // The lookup just above filled the context with the other record, so this one has to be
        // found again before its length can be read.
        ASSERT_EQ(find(dic, KANA), 0) << target;
        EXPECT_EQ(ctx.record_len, target);
        dic_close();
    }
}

TEST_F(StoreTest, WriteFailureIsNeverSuccess) {
    for (FileCall call : {FILE_CALL_SEEK, FILE_CALL_WRITE, FILE_CALL_SYNC}) {
        DicHandle* dic = open(raw_dictionary({{0, "\x0C"}}, {example_block()}));
        ASSERT_EQ(find(dic, KANA), 0);
        set_codes(1, "\x20");
        // Set only after the lookup, so that the fault strikes the store and not the reading that
        // leads up to it.
        file_fault_set(call, 1, FILE_FAULT_FAIL);
        EXPECT_EQ(store_record(&ctx, dic), -1);
        // A failed flush is reported as a write error, the same as a failed write; a failed seek
        // has a code of its own.
        EXPECT_EQ(dic_error, call == FILE_CALL_SEEK ? DIC_ERR_SEEK : DIC_ERR_WRITE);
        file_fault_clear();
        dic_close();
    }
}

TEST_F(StoreTest, DamagedTailIsNeverRewritten) {
    DicHandle* dic = open(raw_dictionary({{0, "\x0C"}}, {example_block()}));
    ASSERT_EQ(find(dic, KANA), 0);
    const std::vector<uint8_t> before = read_bytes(path);
    // The block in memory loses its end byte behind the record.
    memset(ctx.block_buf + 28, 0x00, DIC_BLOCK_SIZE - 28);
    // The used part ends at byte 28, and with zeros from there on no 0xFF marks an end. The store
    // must then give the same answer as for a full block, 1, and leave the file alone.
    set_codes(1, "\x20");
    EXPECT_EQ(store_record(&ctx, dic), 1);
    EXPECT_EQ(read_bytes(path), before);
}

// ---- Property over generated dictionaries --------------------------------

std::string random_listing(std::mt19937* rng, std::vector<std::string>* readings) {
    static const char* const kana[] = {"あ", "い", "う", "か", "が", "さ", "た", "な", "は", "ぱ", "ま", "ら", "ん", "ー"};
    static const char* const words[] = {"@hira", "@kata", "@half", "漢", "字", "語", "AB", "ｶﾅ", "表", "ソ"};
    static const int valid[] = {0x01, 0x0B, 0x13, 0x20, 0x21, 0x23, 0x2D, 0x40, 0x50, 0x66, 0x70, 0x78, 0x7D};
    std::uniform_int_distribution<int> pick(0, 1000);
    std::string out;
    std::map<std::string, int> seen;
    // Between 20 and 219 attempts. Repeated readings are skipped, so fewer records may come out,
    // but never none.
    const int records = 20 + pick(*rng) % 200;
    for (int r = 0; r < records; ++r) {
        std::string reading;
        const int len = 1 + pick(*rng) % 6;
        for (int i = 0; i < len; ++i) reading += kana[pick(*rng) % 14];
        // Each reading is used once, so all its lines stand together and with_codes can pick a
        // word by counting them.
        if (seen.count(reading)) continue;
        seen[reading] = 1;
        readings->push_back(reading);
        const int nwords = 1 + pick(*rng) % 8;
        for (int w = 0; w < nwords; ++w) {
            std::string word = words[pick(*rng) % 10];
            // The "@" forms stand alone as the whole word; any other pick gets a second part from
            // items 3 to 9, so 漢 may become 漢字.
            if (word[0] != '@') word += words[3 + pick(*rng) % 7];
            out += reading + "\t" + word + "\t0" + std::to_string(pick(*rng) % 8) + "\t";
            // Zero codes is a wanted outcome: words without codes must survive the trip as well.
            const int ncodes = pick(*rng) % 5;
            for (int c = 0; c < ncodes; ++c) {
                char buf[4];
                snprintf(buf, sizeof buf, "%02X ", valid[pick(*rng) % 13]);
                out += buf;
            }
            out += "\n";
        }
    }
    return out;
}

// The listing with the codes of word n (0-based, in line order among the
// reading's words) of `reading` replaced.
std::string with_codes(const std::string& dump, const std::string& reading, int n, const std::string& codes) {
    std::string out;
    size_t pos = 0;
    int k = 0;
    while (pos < dump.size()) {
        // Each line has to end in a newline, the last one too; without it the search would give
        // npos, and adding 1 would send the walk back to the start.
        const size_t end = dump.find('\n', pos);
        std::string line = dump.substr(pos, end - pos);
        pos = end + 1;
        // The tab belongs to the comparison, so かな does not match a line of かなり. The counter moves
        // only on lines of this reading, because && skips k++ when the first test fails.
        if (line.compare(0, reading.size() + 1, reading + "\t") == 0 && k++ == n) {
            const size_t tab2 = line.find('\t', reading.size() + 1);
            // Keeps the second tab and the two digits after it and drops the old codes. An empty
            // `codes` thus leaves the line ending at the digits.
            line = line.substr(0, tab2 + 3);
            for (unsigned char c : codes) {
                char buf[4];
                snprintf(buf, sizeof buf, " %02X", c);
                line += buf;
            }
        }
        out += line + "\n";
    }
    return out;
}

TEST_F(StoreTest, PropertyChangesShowExactlyInTheDump) {
    // The fixed seed gives the same rounds on each run with the same standard library, so a
    // failing round can be repeated.
    std::mt19937 rng(20261220);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> readings;
        const std::string listing = random_listing(&rng, &readings);
        const std::vector<uint8_t> original = dictionary_bytes(listing);
        path = write_temp_file(original);
        std::string expected;
        Fault err;
        // The expected text starts from a dump of the untouched file, not from the listing, so
        // differences in layout between the two do not count as changes.
        ASSERT_TRUE(dump_dictionary(path.c_str(), &expected, &err)) << err.reason;
        DicHandle* dic = dic_open(path.c_str());
        ASSERT_NE(dic, nullptr);
        std::vector<bool> touched((original.size() - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE, false);
        for (int change = 0; change < 10; ++change) {
            const std::string& reading = readings[rng() % readings.size()];
            const std::vector<uint8_t> c = codes_of(reading);
            memset(&ctx, 0, sizeof ctx);
            memcpy(ctx.reading, c.data(), c.size());
            ASSERT_EQ(dic_lookup(&ctx, dic), 0) << reading;
            // Used both as entry index and as line number in the dump, which holds only while the
            // dump prints a reading's words in the order the lookup returns them.
            const int n = static_cast<int>(rng() % ctx.entry_count);
            std::string codes;
            for (auto k = rng() % 12; k > 0; --k) codes.push_back(static_cast<char>(0x20 + rng() % 12));
            set_codes(n, codes);
            const int16_t r = store_record(&ctx, dic);
            ASSERT_GE(r, 0);
            // A full block may refuse a change. The expected text then stays as it was, so a
            // refused change that left any trace would show up in the final comparison.
            if (r == 0) {
                expected = with_codes(expected, reading, n, codes);
                touched[static_cast<size_t>(ctx.block_no)] = true;
            }
        }
        dic_close();
        std::string after;
        ASSERT_TRUE(dump_dictionary(path.c_str(), &after, &err)) << err.reason;
        EXPECT_EQ(after, expected);
        std::vector<std::string> faults;
        ASSERT_TRUE(check_dictionary(path.c_str(), &faults, &err)) << err.reason;
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(faults.empty()) << faults.front();
        const std::vector<uint8_t> now = read_bytes(path);
        ASSERT_EQ(now.size(), original.size());
        EXPECT_TRUE(std::equal(now.begin(), now.begin() + DIC_HEADER_SIZE, original.begin()));
        // Rewritten blocks are judged by the dump and the check above; all others must equal the
        // original byte for byte.
        for (size_t b = 0; b < touched.size(); ++b) {
            if (touched[b]) continue;
            const auto at = static_cast<long>(DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE);
            EXPECT_TRUE(std::equal(now.begin() + at, now.begin() + at + DIC_BLOCK_SIZE, original.begin() + at)) << b;
        }
    }
}

}  // namespace
