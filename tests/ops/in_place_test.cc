// Words added and removed in place on a dictionary's layout: where they go,
// what else changes (the record after, the first index reading), and what is
// refused.
#include <gtest/gtest.h>

#include <cstring>

#include "dic/format.h"
#include "dic/layout.h"
#include "tests/support/fixtures.h"
#include "listing/exact.h"
#include "listing/plain.h"
#include "ops/in_place.h"

namespace {

DicLayout layout_of(const std::vector<uint8_t>& file) {
    DicLayout layout;
    Fault why;
    EXPECT_TRUE(decode_layout(file, &layout, &why)) << why.reason;
    return layout;
}

std::vector<uint8_t> bytes_of_layout(const DicLayout& layout) {
    std::vector<uint8_t> out;
    Fault err;
    EXPECT_TRUE(encode_layout(layout, &out, &err)) << err.line << ": " << err.reason;
    return out;
}

// The plain listing of a layout's words, block by block.
std::string words_text(const DicLayout& layout) {
    std::string out;
    std::vector<DicWord> words;
    for (const LayoutBlock& b : layout.blocks) {
        for (const LayoutRecord& r : b.records) {
            EXPECT_TRUE(split_listing_words(r.words, r.reading, &words));
            for (const DicWord& w : words) {
                std::vector<uint8_t> rd(w.reading), c(w.codes);
                rd.push_back(0);
                c.push_back(0);
                out += listing_line(rd.data(), w.units.c_str(), w.attribute, c.data()) + "\n";
            }
        }
    }
    return out;
}

DicWord word(const std::string& line) {
    std::vector<DicWord> w;
    Fault err;
    EXPECT_TRUE(parse_listing(line, &w, &err)) << err.reason;
    return w.empty() ? DicWord() : w[0];
}

const char* const LISTING =
    "かな\t@hira\t00\t01\n"
    "かな\t仮名\t05\t20 21\n"
    "かなり\t可成り\t00\t22\n"
    "さくら\t桜\t00\t20\n";

TEST(DicEdit, AddThenRemoveGivesBackTheWords) {
    const std::vector<uint8_t> file = dictionary_bytes(LISTING);
    const DicLayout original = layout_of(file);
    struct Case {
        const char* line;
        int number;  // its number under its reading once added
        const char* after;  // the words text must then contain this
    };
    const Case cases[] = {
        {"かな\t金\t00\t20", 3, "かな\t仮名\t05 20 21\nかな\t金\t00 20\nかなり"},  // after the reading's last word
        {"かなで\t奏\t00\t20", 1, "かな\t仮名\t05 20 21\nかなで\t奏\t00 20\nかなり"},  // a new record between two
        {"か\t蚊\t00\t20", 1, "か\t蚊\t00 20\nかな\t@hira"},                       // before the first record
        {"ん\t\\[8140]\t00", 1, "桜\t00 20\nん\t　\t00\n"},                        // after the last
    };
    for (const Case& c : cases) {
        DicLayout layout = original;
        Fault err;
        const DicWord w = word(c.line);
        ASSERT_TRUE(layout_add_word(&layout, w, &err)) << c.line << ": " << err.reason;
        const std::vector<uint8_t> added = bytes_of_layout(layout);
        // The file as a fresh build of the listing with the word would be.
        EXPECT_NE(words_text(layout).find(c.after), std::string::npos) << c.line << "\n" << words_text(layout);
        ASSERT_TRUE(layout_remove_word(&layout, w.reading, c.number, &err)) << c.line << ": " << err.reason;
        EXPECT_EQ(words_text(layout), words_text(original)) << c.line;
        EXPECT_EQ(bytes_of_layout(layout), file) << c.line;
        EXPECT_EQ(changed_ranges(file, added).size(), 1u) << c.line;  // one block, no header
    }
}

TEST(DicEdit, NewRecordReencodesTheOneAfterIt) {
    // かなり followed かな (P = 2); with かなで between them it follows かなで.
    DicLayout layout = layout_of(dictionary_bytes(LISTING));
    Fault err;
    ASSERT_TRUE(layout_add_word(&layout, word("かなで\t奏\t00\t20"), &err)) << err.reason;
    const std::vector<uint8_t> out = bytes_of_layout(layout);
    // Records: かな (2 words), かなで, かなり, さくら; かなり keeps P = 2 against かなで.
    const uint8_t* b = out.data() + DIC_HEADER_SIZE;
    const RecordHeader kana = decode_record_header(b);
    const RecordHeader kanade = decode_record_header(b + kana.record_len);
    const RecordHeader kanari = decode_record_header(b + kana.record_len + kanade.record_len);
    EXPECT_EQ(kanade.prefix_len, 2);
    EXPECT_EQ(kanari.prefix_len, 2);
    EXPECT_EQ(kanari.suffix_len, 1);
    EXPECT_EQ(bytes_of_layout(layout_of(out)), out);
}

TEST(DicEdit, AddBeforeTheFirstIndexReadingLowersIt) {
    // Two blocks: the first index reading is the first block's first reading.
    std::string listing;
    for (int i = 0; i < 30; ++i) listing += "さくら\t桜\t00\t20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20\n";
    for (int i = 0; i < 30; ++i) listing += "たけ\t竹\t00\t20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20\n";
    const std::vector<uint8_t> file = dictionary_bytes(listing);
    DicLayout layout = layout_of(file);
    ASSERT_EQ(layout.index.size(), 2u);
    const std::vector<uint8_t> first = layout.index[0].reading;
    Fault err;
    // あい sorts before さ: index reading 0 becomes あ (one code, as さ was).
    ASSERT_TRUE(layout_add_word(&layout, word("あい\t愛\t00\t20"), &err)) << err.reason;
    EXPECT_EQ(layout.index[0].reading, codes_of("あ"));
    EXPECT_EQ(first.size(), 1u);
    const std::vector<uint8_t> out = bytes_of_layout(layout);
    const std::vector<ByteRange> ranges = changed_ranges(file, out);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].offset, DIC_INDEX_AT + 2);  // the one code of index reading 0
    EXPECT_EQ(ranges[0].bytes.size(), 1u);
    EXPECT_EQ(ranges[1].offset, DIC_HEADER_SIZE);
    // A reading shorter than index reading 0 lowers it to one as long.
    DicLayout two = layout_of(dictionary_bytes("さくら\t桜\t00\t20\n"));
    two.index[0].reading = codes_of("さく");
    ASSERT_TRUE(layout_add_word(&two, word("さ\t差\t00\t20"), &err)) << err.reason;
    EXPECT_EQ(two.index[0].reading.size(), 2u);
    EXPECT_TRUE(two.index[0].reading < codes_of("さ"));
    // Nothing of that length sorts before ぁ (code 0x02)... but \[01] does.
    DicLayout three = layout_of(dictionary_bytes("さくら\t桜\t00\t20\n"));
    three.index[0].reading = codes_of("さく");
    EXPECT_FALSE(layout_add_word(&three, word("\\[01]\t差\t00\t20"), &err));
    EXPECT_NE(err.reason.find("cannot be lowered"), std::string::npos) << err.reason;
}

TEST(DicEdit, RefusesWhatCannotBeStored) {
    DicLayout layout = layout_of(dictionary_bytes(full_block_listing()));
    Fault err;
    EXPECT_FALSE(layout_add_word(&layout, word("かな\t金\t00\t20"), &err));
    EXPECT_EQ(err.reason, "reading かな does not fit: block 0 has 0 bytes of room left, 4 bytes too few; the dictionary is unchanged "
                          "(qiradic edit can move words to another block; qiradic build --repack packs every block afresh)");
    EXPECT_EQ(err.kind, FaultKind::TOO_BIG);
    layout = layout_of(dictionary_bytes(LISTING));
    EXPECT_FALSE(layout_add_word(&layout, word("かな\t金\t00\t1F"), &err));
    EXPECT_EQ(err.reason, "code 1F has no label");
    EXPECT_FALSE(layout_remove_word(&layout, codes_of("かな"), 3, &err));
    EXPECT_EQ(err.reason, "reading かな has 2 words, no word 3");
    EXPECT_FALSE(layout_remove_word(&layout, codes_of("かに"), 1, &err));
    EXPECT_EQ(err.reason, "reading かに is not in the dictionary");
}

TEST(DicEdit, SummaryOfWordChanges) {
    const DicLayout before = layout_of(dictionary_bytes(LISTING));
    const DicLayout after = layout_of(dictionary_bytes(
        "かな\t@hira\t00\t01\nかな\t仮名\t05\t20\nかなで\t奏\t00\t20\nさくら\t桜\t00\t20\n"));
    int changes = 0;
    EXPECT_EQ(word_change_summary(before, after, &changes),
              "~ かな\t仮名\t05 20 (was 20 21)\n"
              "+ かなで\t奏\t00 20\n"
              "- かなり\t可成り\t00 22\n"
              "1 word added, 1 removed, 1 with codes changed\n");
    EXPECT_EQ(changes, 3);
}

}  // namespace

namespace {

// One change made by the commands' path on a file (add_words_in_place, or
// remove_word_in_place as many times as said), and the same change made on
// the file's whole decoded layout: the bytes the file must then hold.
struct FileChange {
    const char* what;
    std::vector<std::string> added;  // listing lines added as one change
    const char* removed_reading;     // or the reading of a word removed
    int removed_number;
    int times;    // removals, one after the other
    int ranges;   // ranges written by the last change
    bool header;  // the first range that differs is the header's
};

std::vector<uint8_t> whole_layout_change(const std::vector<uint8_t>& file, const FileChange& c) {
    DicLayout layout = layout_of(file);
    Fault err;
    for (const std::string& line : c.added) EXPECT_TRUE(layout_add_word(&layout, word(line), &err)) << c.what << ": " << err.reason;
    for (int i = 0; c.removed_reading != nullptr && i < c.times; ++i) {
        EXPECT_TRUE(layout_remove_word(&layout, codes_of(c.removed_reading), c.removed_number, &err)) << c.what << ": " << err.reason;
    }
    return bytes_of_layout(layout);
}

}  // namespace

TEST(InPlaceFile, ChangesOnlyTheBlocksItReaches) {
    // Over 300 blocks; block 7 does not decode (a record runs to its end).
    std::vector<uint8_t> file = dictionary_bytes(large_listing());
    ASSERT_GT(layout_of(file).blocks.size(), 300u);
    const size_t damaged_at = DIC_HEADER_SIZE + 7 * DIC_BLOCK_SIZE;
    file[damaged_at] = 0x3F;
    file[damaged_at + 1] = 0xFF;
    const FileChange cases[] = {
        {"a word after a reading's last, in a middle block", {"うかかか\t金\t00\t20"}, nullptr, 0, 0, 1, false},
        {"a new record between two (the one after encoded again)", {"うかかかい\t金\t00\t20"}, nullptr, 0, 0, 1, false},
        {"after the last reading of the last block", {"たたたたた\t多\t00\t20"}, nullptr, 0, 0, 1, false},
        {"before the first index reading (lowered)", {"ぁ\t亜\t00\t20"}, nullptr, 0, 0, 2, true},
        {"a listing over three blocks, one of them twice",
         {"ああああい\t愛\t00\t20", "たたたたた\t多\t00", "いししし\t詩\t00\t20", "たたたたち\t多\t00"}, nullptr, 0, 0, 3, false},
        {"word 2 of a reading in a middle block", {}, "うけけけ", 2, 1, 1, false},
        {"the last word of a record, the next encoded again", {}, "うこここ", 1, 2, 1, false},
    };
    for (const FileChange& c : cases) {
        const std::string path = write_temp_file(file);
        int ranges = 0, refused = -2;
        Fault err;
        if (c.removed_reading != nullptr) {
            for (int i = 0; i < c.times; ++i) {
                std::string removed;
                ASSERT_TRUE(remove_word_in_place(path.c_str(), codes_of(c.removed_reading), c.removed_number, &removed, &ranges, &err))
                    << c.what << ": " << err.reason;
                EXPECT_EQ(removed.substr(0, 2 + strlen(c.removed_reading)), std::string("- ") + c.removed_reading) << c.what;
            }
        } else {
            std::vector<DicWord> words;
            for (const std::string& line : c.added) words.push_back(word(line));
            ASSERT_TRUE(add_words_in_place(path.c_str(), words, &ranges, &refused, &err)) << c.what << ": " << err.reason;
            EXPECT_EQ(refused, -1) << c.what;
        }
        const std::vector<uint8_t> now = read_bytes(path);
        EXPECT_EQ(now, whole_layout_change(file, c)) << c.what;
        EXPECT_EQ(ranges, c.ranges) << c.what;
        const std::vector<ByteRange> differ = changed_ranges(file, now);
        EXPECT_EQ(static_cast<int>(differ.size()), c.ranges) << c.what;
        ASSERT_FALSE(differ.empty()) << c.what;
        EXPECT_EQ(differ[0].offset < DIC_HEADER_SIZE, c.header) << c.what;
        // The damaged block is never rewritten.
        EXPECT_EQ(0, memcmp(now.data() + damaged_at, file.data() + damaged_at, DIC_BLOCK_SIZE)) << c.what;
    }
}

TEST(InPlaceFile, RefusesAndLeavesTheFileAsItWas) {
    std::vector<uint8_t> file = dictionary_bytes(large_listing());
    const DicLayout opened = layout_of(file);
    const int damaged_block = opened.index[7].block_no;
    const std::vector<uint8_t> in_damaged = opened.index[7].reading;
    file[DIC_HEADER_SIZE + static_cast<size_t>(damaged_block) * DIC_BLOCK_SIZE] = 0x3F;
    file[DIC_HEADER_SIZE + static_cast<size_t>(damaged_block) * DIC_BLOCK_SIZE + 1] = 0xFF;
    std::vector<uint8_t> z(in_damaged);
    z.push_back(0);
    const std::string damaged_reading = listing_reading(z.data());
    struct Case {
        std::vector<std::string> added;
        const char* removed;  // a reading, word 1
        FaultKind kind;
        std::string reason;
        int refused;  // the word refused (-1: none)
    };
    const Case cases[] = {
        {{}, "ああああい", FaultKind::NOT_FOUND, "reading ああああい is not in the dictionary", -1},
        {{damaged_reading + "\t金\t00\t20"}, nullptr, FaultKind::DAMAGED,
         "reading " + damaged_reading + " belongs to block " + std::to_string(damaged_block) +
             ", which does not decode (byte 0: record runs to the block's end, leaving no room for the end byte)",
         0},
        {{}, damaged_reading.c_str(), FaultKind::DAMAGED,
         "reading " + damaged_reading + " belongs to block " + std::to_string(damaged_block) +
             ", which does not decode (byte 0: record runs to the block's end, leaving no room for the end byte)",
         -1},
        // All or none: the first word's block is left as it was.
        {{"うかかか\t金\t00\t20", "ああああ\t金\t00\t1F"}, nullptr, FaultKind::REFUSED, "code 1F has no label", 1},
    };
    for (const Case& c : cases) {
        const std::string path = write_temp_file(file);
        int ranges = -1, refused = -2;
        Fault err;
        std::string removed;
        if (c.removed != nullptr) {
            std::vector<uint8_t> r;
            ASSERT_TRUE(parse_listing_reading(c.removed, &r, &err)) << err.reason;
            EXPECT_FALSE(remove_word_in_place(path.c_str(), r, 1, &removed, &ranges, &err)) << c.removed;
        } else {
            std::vector<DicWord> words;
            for (const std::string& line : c.added) words.push_back(word(line));
            EXPECT_FALSE(add_words_in_place(path.c_str(), words, &ranges, &refused, &err)) << c.reason;
            EXPECT_EQ(refused, c.refused) << c.reason;
        }
        EXPECT_EQ(err.kind, c.kind) << c.reason;
        EXPECT_EQ(err.reason, c.reason);
        EXPECT_EQ(read_bytes(path), file) << c.reason;
    }
}

TEST(InPlaceFile, RemoveSaysTheWordItTookOut) {
    // Two words of the same text under one reading, with other codes: the
    // line is the word removed, not a change of the other's codes.
    const std::vector<uint8_t> file = dictionary_bytes("かな\t仮名\t00\t20\nかな\t仮名\t00\t21\nかな\t金\t00\t22\nさくら\t桜\t00\t20\n");
    const struct {
        int number;
        const char* line;
    } cases[] = {
        {1, "- かな\t仮名\t00 20\n"},
        {2, "- かな\t仮名\t00 21\n"},
        {3, "- かな\t金\t00 22\n"},
    };
    for (const auto& c : cases) {
        const std::string path = write_temp_file(file);
        std::string removed;
        int ranges = 0;
        Fault err;
        ASSERT_TRUE(remove_word_in_place(path.c_str(), codes_of("かな"), c.number, &removed, &ranges, &err)) << err.reason;
        EXPECT_EQ(removed, c.line);
        EXPECT_EQ(ranges, 1);
    }
}

TEST(InPlaceFile, EditSummarySaysWhatChangedInTheBlocksThatDiffer) {
    const std::vector<uint8_t> file = dictionary_bytes(large_listing());
    const struct {
        std::vector<std::pair<std::string, std::string>> replaced;  // lines of the exact listing
        const char* summary;
        int ranges;
    } cases[] = {
        {{{"うかかか\t@kata\t05 22\n", "うかかか\t@kata\t05 21\n"}},
         "~ うかかか\t@kata\t05 21 (was 22)\n0 words added, 0 removed, 1 with codes changed\n", 1},
        {{{"いししし\t@kata\t05 22\n", ""}, {"おそそそ\t@kata\t05 22\n", "おそそそ\t@kata\t05 22\nおそそそ\t祖\t00\n"}},
         "- いししし\t@kata\t05 22\n+ おそそそ\t祖\t00\n1 word added, 1 removed, 0 with codes changed\n", 2},
    };
    for (const auto& c : cases) {
        const std::string path = write_temp_file(file);
        InPlace dic;
        Fault err;
        ASSERT_TRUE(open_in_place(path.c_str(), &dic, &err)) << err.reason;
        std::string edited = print_exact_listing(dic.layout, nullptr);
        for (const auto& [from, to] : c.replaced) {
            const size_t at = edited.find("\n" + from);
            ASSERT_NE(at, std::string::npos) << from;
            edited.replace(at + 1, from.size(), to);
        }
        std::string summary;
        int ranges = 0;
        const bool applied = apply_edited_listing(dic, edited, &summary, &ranges, &err);
        close_in_place();
        ASSERT_TRUE(applied) << err.reason;
        EXPECT_EQ(summary, c.summary);
        EXPECT_EQ(ranges, c.ranges);
        // The same as the words of the two whole files compared.
        EXPECT_EQ(summary, word_change_summary(layout_of(file), layout_of(read_bytes(path)), nullptr));
    }
}
