// Words added and removed in place on a dictionary's layout: where they go,
// what else changes (the record after, the first index reading), and what is
// refused.
#include <gtest/gtest.h>

#include "dic/format.h"
#include "dic/layout.h"
#include "tests/support/fixtures.h"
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
    EXPECT_EQ(err.reason, "reading かな does not fit: block 0 has 0 bytes of room left; the dictionary is unchanged");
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
