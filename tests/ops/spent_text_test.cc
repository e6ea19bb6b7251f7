// A build that may let its listing's text go once read (as qiradic build
// does): the same file, fit and refusal as a build that keeps it, on
// listings large enough to be read in shares.
#include <gtest/gtest.h>

#include <string>

#include "listing/plain.h"
#include "ops/build.h"

namespace {

// n lines of readings of two to five kana, a few words each, in the order
// a counter gives them: several megabytes, more than one dictionary holds.
std::string large_listing(int n) {
    const char* kana[] = {"か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ",
                          "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の"};
    std::string listing = "# a large listing\n";
    for (int i = 0; i < n; ++i) {
        std::string reading = "あ";
        for (int v = i / 3;; v /= 20) {
            reading += kana[v % 20];
            if (v < 20) break;
        }
        listing += reading + "\t漢字" + kana[i % 20] + "\t00\t20 21\n";
    }
    return listing;
}

TEST(SpentText, BuildsAsABuildThatKeepsTheText) {
    const std::string big = large_listing(120000);
    ASSERT_GT(big.size(), static_cast<size_t>(8 * LISTING_BYTES_PER_SHARE));
    struct Case {
        const char* name;
        std::string text;
        bool fit;
        bool ok;
        int line;  // of the refusal, 0 for none or none said
    };
    const Case cases[] = {
        {"what fits", big, true, true, 0},
        {"too big without --fit", big, false, false, 0},
        {"a bad line in a late share", big + "か\t仮\tZZ\n" + big.substr(18), true, false, 120002},
        {"a bad line in the first share", "か\t仮\t00 80\n" + big, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildRequest keep;
        keep.text = &c.text;
        keep.fit = c.fit;
        BuildResult kept;
        Fault kept_fault;
        const bool kept_ok = build_from_listing(keep, &kept, &kept_fault);
        ASSERT_EQ(kept_ok, c.ok) << kept_fault.reason;
        EXPECT_EQ(kept_fault.line, c.line);

        std::string text = c.text;
        BuildRequest spend = keep;
        spend.text = &text;
        spend.spent = &text;
        BuildResult spent;
        Fault spent_fault;
        const bool spent_ok = build_from_listing(spend, &spent, &spent_fault);

        EXPECT_TRUE(text.empty());
        ASSERT_EQ(spent_ok, kept_ok);
        EXPECT_EQ(spent_fault.kind, kept_fault.kind);
        EXPECT_EQ(spent_fault.reason, kept_fault.reason);
        EXPECT_EQ(spent_fault.line, kept_fault.line);
        EXPECT_EQ(spent.cut, kept.cut);
        EXPECT_EQ(fit_summary(spent.fit), fit_summary(kept.fit));
        EXPECT_TRUE(spent.file == kept.file);
    }
}

}  // namespace
