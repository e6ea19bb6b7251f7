// The exact listing: dictionaries with every freedom of the layout, and
// damaged ones, go to text and back to the same bytes; edits of the text are
// placed where the layout lines say, or refused with their line.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "dic/layout.h"
#include "tests/support/fixtures.h"
#include "tests/support/raw_dic.h"
#include "listing/exact.h"
#include "listing/plain.h"

namespace {

std::string exact_text(const std::vector<uint8_t>& file, std::vector<std::string>* damaged = nullptr) {
    DicLayout layout;
    Fault why;
    EXPECT_TRUE(decode_layout(file, &layout, &why)) << why.reason;
    return print_exact_listing(layout, damaged);
}

// Builds the text; "" with the error as "LINE: reason" in *why.
bool build_text(const std::string& text, std::vector<uint8_t>* file, std::string* why) {
    DicLayout layout;
    Fault perr;
    if (!parse_exact_listing(text, &layout, &perr)) {
        *why = std::to_string(perr.line) + ": " + perr.reason;
        return false;
    }
    Fault lerr;
    if (!encode_layout(layout, file, &lerr)) {
        *why = std::to_string(lerr.line) + ": " + lerr.reason;
        return false;
    }
    return true;
}

// Returns the text (empty when the file does not open).
std::string expect_round_trip(const std::vector<uint8_t>& file, const std::string& what) {
    DicLayout layout;
    Fault why;
    std::string fast;
    std::vector<std::string> fast_damaged;
    const bool fast_ok = print_exact_listing(file, &fast, &fast_damaged, &why);
    if (!decode_layout(file, &layout, &why)) {  // does not open: nothing to keep
        EXPECT_FALSE(fast_ok) << what;
        return "";
    }
    std::vector<std::string> damaged;
    const std::string text = print_exact_listing(layout, &damaged);
    // dump prints from the file's bytes through the walk: the same text.
    EXPECT_TRUE(fast_ok) << what;
    EXPECT_EQ(fast, text) << what;
    EXPECT_EQ(fast_damaged, damaged) << what;
    std::vector<uint8_t> back;
    std::string built_why;
    EXPECT_TRUE(build_text(text, &back, &built_why)) << what << ": " << built_why << "\n" << text;
    EXPECT_EQ(back.size(), file.size()) << what;
    for (size_t i = 0; i < file.size() && i < back.size(); ++i) {
        if (back[i] == file[i]) continue;
        ADD_FAILURE() << what << ": byte " << i << "\n" << text;
        break;
    }
    return text;
}

// A random reading of 1..max codes drawn from a few codes, so that readings
// share prefixes and repeat.
std::vector<uint8_t> random_reading(std::mt19937& rng, int max) {
    static const uint8_t pool[] = {0x02, 0x0C, 0x2B, 0x4B, 0x56, 0xA1, 0xDC, 0x01, 0xFF, 0x60};
    std::vector<uint8_t> r(1 + rng() % max);
    for (uint8_t& c : r) c = pool[rng() % (rng() % 3 == 0 ? 10 : 4)];
    return r;
}

void random_words(std::mt19937& rng, std::string* out) {
    const int kind = static_cast<int>(rng() % 8);
    if (kind == 0) return;  // a record of no words
    if (kind == 1) {        // bytes that do not split into listing words
        const int n = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) out->push_back(static_cast<char>(rng() % 256));
        return;
    }
    const int words = 1 + static_cast<int>(rng() % 4);
    for (int w = 0; w < words; ++w) {
        const int units = (w == 0 && rng() % 10 == 0) ? 0 : 1 + static_cast<int>(rng() % 4);
        for (int u = 0; u < units; ++u) {
            static const char* const sample[] = {"\x81\x01", "\x89\xBC", "\x80\x41", "\x80\xB1", "\x81\x40", "\xFC\xFC", "\x80\x5C", "\x80\x40"};
            out->append(sample[rng() % 8], 2);
        }
        out->push_back(static_cast<char>(rng() % 0x80));
        const int codes = static_cast<int>(rng() % (rng() % 5 == 0 ? 33 : 4));
        for (int c = 0; c < codes; ++c) out->push_back(static_cast<char>(1 + rng() % 0x7F));
    }
}

std::string random_block(std::mt19937& rng) {
    const int kind = static_cast<int>(rng() % 10);
    std::string b;
    if (kind == 0) return b;  // empty
    if (kind == 1) {          // garbage
        for (int i = 0; i < DIC_BLOCK_SIZE; ++i) b.push_back(static_cast<char>(rng() % 256));
        return b;
    }
    std::vector<uint8_t> prev;
    const int records = 1 + static_cast<int>(rng() % 12);
    for (int r = 0; r < records; ++r) {
        std::vector<uint8_t> reading = rng() % 6 == 0 && !prev.empty() ? prev : random_reading(rng, rng() % 4 == 0 ? 32 : 5);
        const int longest = longest_prefix(prev, reading);
        const int p = rng() % 4 == 0 ? static_cast<int>(rng() % (longest + 1)) : longest;
        std::string words;
        random_words(rng, &words);
        const std::string rec = raw_record(p, std::string(reading.begin() + p, reading.end()), words);
        if (b.size() + rec.size() >= 1023) break;
        b += rec;
        prev = reading;
    }
    b.push_back(static_cast<char>(0xFF));
    const int tail = static_cast<int>(rng() % 4);
    while (b.size() < DIC_BLOCK_SIZE) {
        b.push_back(static_cast<char>(tail == 0 ? rng() % 256 : tail == 1 ? 0 : 0xFF));
    }
    return b;
}

std::vector<uint8_t> random_dictionary(std::mt19937& rng) {
    const int blocks = static_cast<int>(rng() % 5);
    std::vector<RawIndex> index;
    const int entries = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < entries; ++i) {
        const std::vector<uint8_t> r = rng() % 8 == 0 ? std::vector<uint8_t>() : random_reading(rng, rng() % 5 == 0 ? 40 : 3);
        index.push_back(RawIndex{static_cast<uint16_t>(rng() % (blocks + 2)), std::string(r.begin(), r.end())});
    }
    std::vector<std::string> bs;
    for (int i = 0; i < blocks; ++i) bs.push_back(random_block(rng));
    std::vector<uint8_t> f = raw_dictionary(index, bs);
    // Header bytes outside the index: zeros, runs of 0xFF, text, noise.
    int index_end = DIC_INDEX_AT;
    for (const RawIndex& e : index) index_end += 3 + static_cast<int>(e.reading.size());
    for (int i = 0; i < DIC_HEADER_SIZE; ++i) {
        if ((i >= DIC_INDEX_COUNT_AT && i < DIC_INDEX_COUNT_AT + 2) || (i >= DIC_INDEX_AT && i < index_end)) continue;
        const int zone = (i / 64) % 4;
        if (zone == 1) f[i] = 0xFF;
        if (zone == 2 && rng() % 3 == 0) f[i] = static_cast<uint8_t>(rng() % 256);
    }
    const int rest = rng() % 3 == 0 ? static_cast<int>(rng() % 1024) : 0;
    for (int i = 0; i < rest; ++i) f.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 256 : 0));
    return f;
}

TEST(ExactListing, RoundTripOfGeneratedDictionaries) {
    std::mt19937 rng(1234);
    std::map<std::string, int> seen;  // every freedom the generator means to make occurs
    const char* const freedoms[] = {"%header", "prefix", "outside", " bytes ", "%raw", "%rest", "spare", "repeats", "\\[]", "@hira"};
    for (int i = 0; i < 400; ++i) {
        const std::string text = expect_round_trip(random_dictionary(rng), "dictionary " + std::to_string(i));
        for (const char* f : freedoms) seen[f] += text.find(f) != std::string::npos;
    }
    for (const char* f : freedoms) EXPECT_GT(seen[f], 5) << f;
}

TEST(ExactListing, RoundTripOfDamagedDictionaries) {
    // Bytes flipped in a dictionary that build made, and in generated ones.
    const std::vector<uint8_t> built = dictionary_bytes(
        "かな\t@hira\t00\t01\nかな\t仮名\t05\t20 21\nかなり\t可成り\t00\t22\nあ\t亜\t00\nん\t\\[]\t00\t20\n");
    std::mt19937 rng(99);
    for (int i = 0; i < 600; ++i) {
        std::vector<uint8_t> f = i % 2 == 0 ? built : random_dictionary(rng);
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < flips; ++k) {
            const size_t at = rng() % 2 == 0 ? DIC_HEADER_SIZE + rng() % 64 : rng() % f.size();
            if (at < f.size()) f[at] = static_cast<uint8_t>(rng() % 256);
        }
        if (rng() % 10 == 0) f.resize(f.size() - rng() % 700);
        expect_round_trip(f, "damaged " + std::to_string(i));
    }
}

TEST(ExactListing, ALargeDictionaryPrintsInSharesAsTheLayoutDoes) {
    // Enough blocks that dump prints them a share each on several threads:
    // damaged blocks in different shares, an index record naming the block
    // of the one before, a spare block that holds bytes, bytes after it.
    std::vector<uint8_t> f = dictionary_bytes(large_listing());
    const int blocks = static_cast<int>((f.size() - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE);
    ASSERT_GT(blocks, 300);
    for (int b : {2, blocks / 3, blocks / 2 + 1, blocks - 2}) {
        uint8_t* block = f.data() + DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE;
        block[0] |= 0x3F;  // the first record runs past the block
    }
    std::vector<LayoutIndexSpan> index;
    Fault why;
    ASSERT_TRUE(decode_layout_index(f, &index, &why)) << why.reason;
    const size_t at = static_cast<size_t>(index[41].reading - f.data()) - 2;  // its block number
    f[at] = static_cast<uint8_t>(index[40].block_no & 0xFF);  // names the block of the record before
    f[at + 1] = static_cast<uint8_t>(index[40].block_no >> 8);
    std::vector<uint8_t> spare(DIC_BLOCK_SIZE, 0xFF);
    spare[17] = 0x42;
    f.insert(f.end(), spare.begin(), spare.end());
    f.insert(f.end(), {0x01, 0x02, 0x03});
    const std::string text = expect_round_trip(f, "large");
    EXPECT_NE(text.find("%block 41  # spare"), std::string::npos);
    EXPECT_NE(text.find("%block " + std::to_string(blocks) + "  # spare"), std::string::npos);
    std::vector<std::string> pieces, damaged;
    ASSERT_TRUE(print_exact_listing_pieces(f, &pieces, &damaged, &why)) << why.reason;
    EXPECT_GT(pieces.size(), 2u);  // it was printed in shares
    std::string joined;
    for (const std::string& p : pieces) joined += p;
    EXPECT_EQ(joined, text);
    EXPECT_EQ(damaged.size(), 4u);
}

TEST(ExactListing, SaysWhatAPlainListingCannot) {
    // Block 0: かな with P = 0 after か (shorter than the shared prefix), かり
    // with no words, かな again, then a tail of zeros.  Block 1 is named by no
    // index record; block 2 does not decode.
    const std::string k = bytes_of({0x0C}), kana = bytes_of({0x0C, 0x2B});
    std::string b0 = raw_record(0, k, bytes_of({0x89, 0xBC, 0x00})) + raw_record(0, kana, bytes_of({0x81, 0x01, 0x00, 0x01})) +
                     raw_record(1, bytes_of({0x4B}), "") + raw_record(1, bytes_of({0x2B}), bytes_of({0x89, 0xBC, 0x05, 0x20}));
    b0.push_back(static_cast<char>(0xFF));
    b0.resize(1024, '\0');
    const std::string b1 = raw_record(0, kana, bytes_of({0x89, 0xBC, 0x00}));
    const std::string b2 = raw_record(0, kana, bytes_of({0x89, 0xBC, 0x00}), 1100);
    std::vector<uint8_t> f = raw_dictionary({{0, bytes_of({0x02})}, {2, bytes_of({0x40})}}, {b0, b1, b2});
    memcpy(f.data(), "QIRA", 4);
    f.insert(f.end(), {0x1A, 0x00, 0x00});
    std::vector<std::string> damaged;
    const std::string text = exact_text(f, &damaged);
    EXPECT_NE(text.find("%header 0 51 49 52 41\n"), std::string::npos) << text;
    EXPECT_NE(text.find("%index 0 ぁ\n%index 2 み\n"), std::string::npos) << text;
    EXPECT_NE(text.find("%block 0\nか\t仮\t00\n%record かな prefix 0\nかな\t@hira\t00 01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("%record かり\n%record かな  # repeats a reading above\nかな\t仮\t05 20\n"), std::string::npos) << text;
    EXPECT_NE(text.find("%end 28 FF\n%end 29 00*995\n"), std::string::npos) << text;
    EXPECT_NE(text.find("%block 1  # spare: no index record names it\nかな\t仮\t00\n%end 8 FF*1016\n"), std::string::npos) << text;
    EXPECT_NE(text.find("%block 2  # does not decode: byte 0: record runs to the block's end, leaving no room for the end byte\n%raw 0 "), std::string::npos)
        << text;
    EXPECT_NE(text.find("%rest 0 1A 00 00\n"), std::string::npos) << text;
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0], "block 2, byte 0: record runs to the block's end, leaving no room for the end byte");
    expect_round_trip(f, "odd layout");
    EXPECT_FALSE(listing_has_layout("かな\t仮名\t00\n# %block 0\n"));
    EXPECT_TRUE(listing_has_layout("かな\t仮名\t00\n  %block 0\n"));
}

TEST(ExactListing, EditsArePlacedOrRefusedWithTheirLine) {
    const std::vector<uint8_t> built = dictionary_bytes("かな\t仮名\t05\t20 21\nかなり\t可成り\t00\t22\n");
    const std::string text = exact_text(built);
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from << "\n" << text;
        if (at == std::string::npos) return t;
        return t.replace(at, from.size(), to);
    };
    std::vector<uint8_t> out;
    std::string why;
    // A code more: the block is laid out afresh, the rest of it 0xFF.
    ASSERT_TRUE(build_text(edited("05 20 21", "05 20 21 23"), &out, &why)) << why;
    EXPECT_EQ(out, dictionary_bytes("かな\t仮名\t05\t20 21 23\nかなり\t可成り\t00\t22\n"));
    // A word whose reading lies before the block's index reading.
    const int word_line = 5;  // three comment lines, %index, %block
    EXPECT_FALSE(build_text(edited("かなり\t", "あ\t"), &out, &why));
    EXPECT_EQ(why, std::to_string(word_line + 2) + ": block 0: the reading lies outside the block's range in the index");
    // A changed block that no longer fits in 1022 bytes, and one that still
    // keeps its up to 1023 bytes untouched.
    std::string big = text;
    std::string many;
    for (int i = 0; i < 45; ++i) many += "かなり\t可成り\t00\t22 22 22 22 22 22 22 22 22 22 22 22 22 22 22 22 22 22\n";
    big.insert(big.find("%end"), many);
    EXPECT_FALSE(build_text(big, &out, &why));
    EXPECT_NE(why.find("block 0: 1149 used bytes, more than the 1022 a changed block may hold"), std::string::npos) << why;
    EXPECT_FALSE(build_text(edited("%index 0 か", "%index 0 か\n%header 256 01"), &out, &why));
    EXPECT_NE(why.find("header byte 256 (said at line"), std::string::npos) << why;
    EXPECT_FALSE(build_text(edited("%block 0", "%block 1"), &out, &why));
    EXPECT_EQ(why, "5: block 0 is missing (blocks are numbered from 0 without gaps)");
    EXPECT_FALSE(build_text(edited("%end 24 FF*1000", "%end 24 FF*999"), &out, &why));
    EXPECT_NE(why.find("fill the block"), std::string::npos) << why;
}

TEST(ExactListing, UntouchedFullBlockKeepsItsBytes) {
    // A block of 1023 used bytes (more than this program writes) comes back as
    // it was; grown by one code it is refused.
    const std::string b = raw_record(0, bytes_of({0x0C}), std::string("\x89\xBC\x00", 3) + std::string(1016, '\x20'));
    ASSERT_EQ(b.size(), 1023u);
    const std::vector<uint8_t> f = raw_dictionary({{0, bytes_of({0x02})}}, {b});
    expect_round_trip(f, "full block");
    std::string text = exact_text(f);
    EXPECT_NE(text.find("%record か bytes 89 BC 00 20*1016\n%end 1023 FF\n"), std::string::npos) << text;
    text.replace(text.find("20*1016"), 7, "20*1017");
    std::vector<uint8_t> out;
    std::string why;
    EXPECT_FALSE(build_text(text, &out, &why));
    EXPECT_NE(why.find("block 0: 1024 used bytes, more than the 1022"), std::string::npos) << why;
}

// A layout line is told in place, as reading the text line by line tells
// it: a '%' and a letter first on a line after blanks only.
TEST(Exact, ALayoutLineIsFoundAsLineByLineReadingFindsIt) {
    const auto line_by_line = [](const std::string& text) {
        size_t pos = 0;
        std::string line;
        while (next_text_line(text, &pos, &line)) {
            const size_t i = line.find_first_not_of(" \t");
            if (i != std::string::npos && line.size() >= i + 2 && line[i] == '%' && isalpha(static_cast<unsigned char>(line[i + 1]))) {
                return true;
            }
        }
        return false;
    };
    const std::string cases[] = {
        "", "%", "%b", "%block 0\n", "\n%b", " \t%Z\n", "a %b\n", "a\n %b", "a\n\t\t%b\r\n", "%1\n", "%%b\n", "% b\n", "%\r\n",
        "\xEF\xBB\xBF%b\n", "\xEF\xBB\xBF %b", "\xEF\xBB\xBF", "\xEF\xBB%b", "x\xEF\xBB\xBF%b", "\r%b\n", "a\r%b\n", "# %b\n",
        "かな\t仮名\t00 %b\n", "かな\t仮名\t00\n\n   \n%", "かな\n%\xC3\xA9\n", "\xBF%b\n", "\n\n\n \t \t%a",
    };
    for (const std::string& c : cases) EXPECT_EQ(listing_has_layout(c), line_by_line(c)) << c;
}

}  // namespace
