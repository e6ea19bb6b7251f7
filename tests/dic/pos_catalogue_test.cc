// The part-of-speech catalogue's own claims about its data.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "screen/screen.h"
#include "tests/support/fixtures.h"
#include "tests/support/pc98_screen.h"
#include "tests/support/script_port.h"

namespace {

// Holds the part-of-speech labels, the validity test and the printed legend to one another over
// the codes 0x00 to 0x7F. The first test fixes which codes carry a label, and the second demands
// that the legend name exactly those codes. The third plays the legend's output into a simulated
// screen to check rows and colours. Texts are stored as Shift-JIS and turned into UTF-8 for
// comparing, while widths are counted on the Shift-JIS bytes.
std::string without_escapes(const std::string& s) { return std::regex_replace(s, std::regex("\x1b\\[[0-9]*m"), ""); }

TEST(Catalogue, LabelsFollowTheirRule) {
    const std::set<int> unlabelled = {0x00, 0x1F, 0x2B, 0x2C, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x6E, 0x6F, 0x77, 0x7E, 0x7F};
    int labelled = 0;
    for (int c = 0; c < 128; ++c) {
        SCOPED_TRACE(c);
        ASSERT_NE(pos_labels[c], nullptr);
        const std::string label = utf8(pos_labels[c]);
        EXPECT_EQ(pos_code_valid(static_cast<unsigned>(c)), !unlabelled.count(c));
        EXPECT_EQ(pos_label(static_cast<unsigned>(c)), pos_labels[c]);
        if (unlabelled.count(c)) {
            EXPECT_EQ(label, "");
            continue;
        }
        ++labelled;
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", c);
        const bool lenticular = c >= 0x78;
        const std::string open = lenticular ? "【" : "[";
        const std::string close = lenticular ? "】" : "]";
        EXPECT_EQ(label.substr(0, open.size()), open);
        EXPECT_EQ(label.substr(label.size() - close.size()), close);
        EXPECT_EQ(label.substr(label.size() - close.size() - 2, 2), hex);
        // A plain label is 1 + 4 + 2 + 1 = 8 bytes; lenticular brackets take two bytes each, so 2
        // + 4 + 2 + 2 = 10.
        EXPECT_EQ(strlen(pos_labels[c]), lenticular ? 10u : 8u);  // bytes are columns
    }
    EXPECT_EQ(labelled, 113);
    // Codes past the table must give an empty string, not a null pointer.
    for (unsigned c : {0x80u, 0xFFu, 0x1000u}) {
        EXPECT_STREQ(pos_label(c), "");
        EXPECT_FALSE(pos_code_valid(c));
    }
    EXPECT_FALSE(pos_code_valid(0x80));
    EXPECT_EQ(utf8(pos_labels[0x0A]), "[形動0A]");
    EXPECT_EQ(utf8(pos_labels[0x26]), "[形動26]");
    EXPECT_EQ(utf8(pos_labels[0x7D]), "【単漢7D】");
    // The Shift-JIS bytes themselves, as the build made them.
    EXPECT_EQ(std::string(pos_labels[0x01]), "[\x8c\x60\x97\x65" "01]");
}

TEST(Catalogue, LegendListsEachLabelledCodeOnce) {
    const int widths[] = {37, 40, 34, 76, 77, 69, 45, 69, 72, 66, 64, 77, 65};
    // A multiset, so that a code printed twice counts 2 and fails below.
    std::multiset<int> listed;
    int lines = 0;
    for (int i = 0; pos_legend[i] != nullptr; ++i, ++lines) {
        const std::string plain = without_escapes(pos_legend[i]);
        EXPECT_EQ(plain.size(), static_cast<size_t>(widths[i])) << i;  // Shift-JIS bytes are columns
        // Codes stand as two hex digits after '[', ' ' or at a line's start.
        const std::string u = utf8(plain);
        // The lookahead leaves the separator unconsumed, so in "01 02" the one space both ends 01
        // and introduces 02.
        std::regex code("(^|[\\[ ])([0-7][0-9A-F])(?=[\\] (]|$)");
        for (auto it = std::sregex_iterator(u.begin(), u.end(), code); it != std::sregex_iterator(); ++it) {
            listed.insert(std::stoi((*it)[2].str(), nullptr, 16));
        }
    }
    EXPECT_EQ(lines, 13);
    for (int c = 0; c < 128; ++c) {
        EXPECT_EQ(listed.count(c), pos_code_valid(static_cast<unsigned>(c)) ? 1u : 0u) << c;
    }
}

TEST(Catalogue, LegendOnScreen) {
    script_reset();
    show_pos_legend();
    Pc98Screen screen;
    screen.feed(script_output());
    EXPECT_EQ(screen.unknown_sequences(), 0);
    EXPECT_EQ(screen.row(7), "形容詞   [01 02 03 04 05 06 07 08 09]");
    EXPECT_EQ(screen.color_at(7, 1), PC98_CYAN);
    // Columns count from 1: three kanji fill 1 to 6, spaces 7 to 9, the bracket 10, so 01 starts
    // at 11 and 02 at 14.
    EXPECT_EQ(screen.color_at(7, 11), PC98_YELLOW);  // 01
    EXPECT_EQ(screen.color_at(7, 14), PC98_NORMAL);
    // Four half-width kana at three UTF-8 bytes each make the 12.
    EXPECT_EQ(screen.row(19).substr(0, 12), "ﾕｰｻﾞ");
    EXPECT_EQ(screen.row(6), "");
    EXPECT_EQ(screen.row(20), "");
}

}  // namespace
