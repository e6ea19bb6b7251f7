// Words to and from Mozc, MS-IME and SKK: tables of lines per format and
// direction, and the part-of-speech table's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "dic/pos_catalogue.h"
#include "dic/writer.h"
#include "text/convert.h"
#include "exchange/exchange.h"
#include "exchange/words.h"
#include "kana/kana.h"
#include "text/sjis.h"
#include "tests/support/fixtures.h"

namespace {

const ExchangeFormat& MOZC = *exchange_format_named("mozc");
const ExchangeFormat& MSIME = *exchange_format_named("msime");
const ExchangeFormat& SKK = *exchange_format_named("skk");
const ExchangeFormat& ANTHY = *exchange_format_named("anthy");
constexpr const char* SKK_HEAD = ";; -*- mode: fundamental; coding: euc-jp -*-\n";

ExchangeSource source_of(const std::string& bytes) {
    ExchangeSource s;
    s.path = "words.txt";
    s.bytes = bytes;
    return s;
}

std::vector<DicWord> words_of(const std::string& listing) {
    std::vector<DicWord> words;
    Fault err;
    EXPECT_TRUE(parse_listing(listing, &words, &err)) << err.line << ": " << err.reason;
    return words;
}

std::string exported(const std::string& listing, const ExchangeFormat& format = MOZC, bool stored = false,
                     ExchangeReport* report = nullptr) {
    ExchangeOptions options;
    options.stored_forms = stored;
    ExchangeReport r;
    std::string out;
    export_words(words_of(listing), format, options, &out, report ? report : &r);
    return out;
}

std::string imported(const std::string& text, const ExchangeFormat& format = MOZC,
                     ExchangeReport* report = nullptr, const ExchangeOptions& options = {}) {
    ExchangeReport r;
    std::string listing;
    Fault fault;
    EXPECT_TRUE(import_words(source_of(text), format, options, &listing, report ? report : &r, &fault)) << fault.reason;
    return listing;
}

std::string convert(const char* to, const char* from, const std::string& in) {
    std::string out;
    EXPECT_TRUE(convert_text(to, from, in, &out));
    return out;
}

size_t tally(const std::vector<ExchangeTally>& tallies, const std::string& part) {
    for (const ExchangeTally& t : tallies) {
        if (t.reason.find(part) != std::string::npos) return t.count;
    }
    return 0;
}

TEST(Exchange, MozcExportLines) {
    const struct {
        const char* listing;
        const char* lines;
    } cases[] = {
        // One line per distinct name, each with the word's attribute and codes.
        {"あい\t愛\t05\t20 23\n", "あい\t愛\t名詞\tqira:05:20,23\nあい\t愛\t名詞サ変\tqira:05:20,23\n"},
        {"あか\t赤\t00\t20 2A\n", "あか\t赤\t名詞\tqira:00:20,2A\n"},
        // Verbs and adjectives in dictionary form; a noun code of the same
        // word keeps its stem.
        {"か\t書\t00\t50\n", "かく\t書く\t動詞カ行五段\tqira:00:50\n"},
        {"たか\t高\t00\t01 20\n", "たかい\t高い\t形容詞\tqira:00:01,20\nたか\t高\t名詞\tqira:00:01,20\n"},
        {"あい\t愛\t00\t69\n", "あいする\t愛する\t動詞サ変\tqira:00:69\n"},
        {"かん\t感\t00\t6B\n", "かんずる\t感ずる\t動詞ザ変\tqira:00:6B\n"},
        {"く\t来\t00\t68\n", "くる\t来る\t動詞カ変\tqira:00:68\n"},
        // Words written as their reading, ヴ, ASCII.
        {"きーぼーど\t@kata\t00\t20\n", "きーぼーど\tキーボード\t名詞\tqira:00:20\n"},
        {"ヴぁいおりん\t@kata\t00\t20\n", "ゔぁいおりん\tヴァイオリン\t名詞\tqira:00:20\n"},
        {"gpl\tGPL\t00\t76\n", "gpl\tGPL\t固有名詞\tqira:00:76\n"},
        {"かな\t@hira\t00\t1E\n", "かな\tかな\t感動詞\tqira:00:1E\n"},
        // No code with a name: a noun, the comment keeping what there was.
        {"あ\t亜\t00\n", "あ\t亜\t名詞\tqira:00:\n"},
        {"あ\t亜\t00\t2B\n", "あ\t亜\t名詞\tqira:00:2B\n"},
        // What has no character is left out.
        {"\\[01]\t亜\t00\t20\n", ""},
        {"あ\t\\[8009]\t00\t20\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(exported(c.listing), c.lines) << c.listing;
    EXPECT_EQ(exported("か\t書\t00\t50\n", MOZC, true), "か\t書\t動詞カ行五段\tqira:00:50\n");
    ExchangeReport r;
    exported("\\[01]\t亜\t00\t20\nあ\t\\[8009]\t00\t20\nあ\t亜\t00\n", MOZC, false, &r);
    EXPECT_EQ(tally(r.skipped, "stands for no character"), 1u);
    EXPECT_EQ(tally(r.skipped, "no printable character"), 1u);
    EXPECT_EQ(tally(r.noted, "as nouns"), 1u);
}

TEST(Exchange, MsimeExportIsUtf16WithItsHeader) {
    const std::string out = exported("あい\t愛\t00\t69\nあき\t安芸\t00\t70\n", MSIME);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(0, 2), "\xFF\xFE");
    // MS-IME files a サ変 verb as the noun that takes する: the stem.
    EXPECT_EQ(convert("UTF-8", "UTF-16LE", out.substr(2)),
              "!Microsoft IME Dictionary Tool\r\n!Version:\r\n!Format:WORDLIST\r\n\r\n"
              "あい\t愛\tさ変名詞\tqira:00:69\r\n"
              "あき\t安芸\t地名その他\tqira:00:70\r\n");
}

TEST(Exchange, MozcImportLines) {
    const struct {
        const char* text;
        const char* listing;
        const char* skipped;  // the reason's part, "" when nothing is skipped
    } cases[] = {
        {"かく\t書く\t動詞カ行五段\n", "か\t書\t00 50\n", ""},
        {"たかい\t高い\t形容詞\tいい言葉\n", "たか\t高\t00 01\n", ""},
        {"あいする\t愛する\t動詞サ変\n", "あい\t愛\t00 69\n", ""},
        {"かんずる\t感ずる\t動詞ザ変\n", "かん\t感\t00 6B\n", ""},
        {"くる\t来る\t動詞カ変\n", "く\t来\t00 68\n", ""},
        // The comment's codes and attribute come first; its code's ending is
        // taken off.
        {"いく\t行く\t動詞カ行五段\tqira:05:52\n", "い\t行\t05 52\n", ""},
        {"あい\t愛\t名詞\tqira:00:20,23\nあい\t愛\t名詞サ変\tqira:00:20,23\n", "あい\t愛\t00 20 23\n", ""},
        // Lines of one word without the comment merge too.
        {"あい\t愛\t名詞\nあい\t愛\t名詞サ変\n", "あい\t愛\t00 20 23\n", ""},
        // Words differing only in their comment's codes stay two.
        {"あい\t愛\t名詞\tqira:00:20\nあい\t愛\t名詞\tqira:00:20,20\n", "あい\t愛\t00 20\nあい\t愛\t00 20 20\n", ""},
        // A comment that does not read is ignored whole: none of its fields
        // stays with the word.
        {"あい\t愛\t名詞\tqira:05:20,\n", "あい\t愛\t00 20\n", ""},
        {"あい\t愛\t名詞\tqira:05:23,zz\n", "あい\t愛\t00 20\n", ""},
        {"あい\t愛\t名詞\tqira:05:23,80\n", "あい\t愛\t00 20\n", ""},
        {"あい\t愛\t名詞\tqira:80:23\n", "あい\t愛\t00 20\n", ""},
        {"あい\t愛\t名詞\tqira:05:20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20\n", "あい\t愛\t00 20\n", ""},
        // Names: the first row of a name decides.
        {"あき\t安芸\t地名\nあき\t明\t名\nうえの\t上野\t姓\n", "あき\t安芸\t00 70\nあき\t明\t00 72\nうえの\t上野\t00 71\n", ""},
        {"しずか\t静か\t名詞形動\n", "しずか\t静か\t00 21\n", ""},
        // Readings in katakana, ゔ, half-width, full-width ASCII.
        {"カナ\t仮名\t名詞\n", "かな\t仮名\t00 20\n", ""},
        {"ゔぁいおりん\tヴァイオリン\t名詞\n", "ヴぁいおりん\t@kata\t00 20\n", ""},
        {"ｶﾞｰﾄﾞ\tガード\t名詞\n", "がーど\t@kata\t00 20\n", ""},
        {"ｇｐｌ\tGPL\t名詞\n", "ｇｐｌ\tGPL\t00 20\n", ""},
        {"く゛るーう゛\tグルーヴ\t名詞\n", "ぐるーヴ\t@kata\t00 20\n", ""},
        {"ほ\xE3\x82\x9A\tポ\t名詞\n", "ぽ\t@kata\t00 20\n", ""},
        // JIS characters that EUC-JP decoders map elsewhere than CP932 does.
        {"なみ\t\xE3\x80\x9C\xE2\x88\x92\t名詞\n", "なみ\t～－\t00 20\n", ""},
        // A word that is its reading; a blank in a word.
        {"かな\tかな\t感動詞\n", "かな\t@hira\t00 1E\n", ""},
        {"にゅーよーく\tNew York\t地名\n", "にゅーよーく\tNew\\[8020]York\t00 70\n", ""},
        // Comments, blank lines.
        {"# a comment\n\nかな\t仮名\t名詞\n", "かな\t仮名\t00 20\n", ""},
        // What the dictionary cannot hold.
        {"ああああああああああああああああああああああああああああああああああ\t亜\t名詞\n", "", "over 32 codes"},
        {"漢\t漢\t名詞\n", "", "no reading code"},
        {"あ゜\t亜\t名詞\n", "", "no reading code"},
        {"かな\t仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮名仮\t名詞\n", "", "over 32 characters"},
        {"かお\t\xF0\x9F\x98\x80\t名詞\n", "", "Shift-JIS lacks"},
        {"かけ\t書け\t動詞カ行五段\n", "", "do not end"},
        {"する\tする\t動詞サ変\n", "", "only their ending"},
        {"かな\t仮名\n", "", "separated by tabs"},
        {"か\xFF\t仮名\t名詞\n", "", "not UTF-8"},
        {"かな\tかな\t抑制単語\n", "", "suppress"},
    };
    for (const auto& c : cases) {
        ExchangeReport r;
        EXPECT_EQ(imported(c.text, MOZC, &r), c.listing) << c.text;
        if (*c.skipped != 0) {
            ASSERT_EQ(r.skipped.size(), 1u) << c.text;
            EXPECT_NE(r.skipped[0].reason.find(c.skipped), std::string::npos) << r.skipped[0].reason;
            EXPECT_EQ(r.skipped[0].examples.at(0).line, 1);
        } else {
            EXPECT_TRUE(r.skipped.empty()) << c.text << r.skipped[0].reason;
        }
    }
}

TEST(Exchange, NamesWithNoCodeTakeTheDefault) {
    ExchangeReport r;
    EXPECT_EQ(imported("かお\t(^^)\t顔文字\nきごう\t※\t記号\n", MOZC, &r),
              "かお\t(^^)\t00 20\nきごう\t※\t00 20\n");
    EXPECT_EQ(tally(r.noted, "given code 20"), 2u);
    ASSERT_EQ(r.noted.size(), 1u);
    EXPECT_EQ(r.noted[0].examples.size(), 2u);
    EXPECT_EQ(r.noted[0].examples[1].line, 2);
    ExchangeOptions options;
    options.default_code = 0x78;
    EXPECT_EQ(imported("かお\t(^^)\t顔文字\n", MOZC, nullptr, options), "かお\t(^^)\t00 78\n");
    options.stored_forms = true;
    EXPECT_EQ(imported("かく\t書く\t動詞カ行五段\n", MOZC, nullptr, options), "かく\t書く\t00 50\n");
}

TEST(Exchange, MsimeImportReadsUtf16AndCp932) {
    const std::string text =
        "!Microsoft IME Dictionary Tool\r\n!Version:\r\n!Format:WORDLIST\r\n\r\n"
        "あい\t愛\tさ変名詞\r\nかく\t書く\tか行五段\tメモ\r\nあいする\t愛する\tさ変名詞\r\n";
    const char* const expected = "あい\t愛\t00 23\nか\t書\t00 50\nあいする\t愛する\t00 23\n";
    EXPECT_EQ(imported("\xFF\xFE" + convert("UTF-16LE", "UTF-8", text), MSIME), expected);
    EXPECT_EQ(imported("\xFE\xFF" + convert("UTF-16BE", "UTF-8", text), MSIME), expected);
    EXPECT_EQ(imported(convert("CP932", "UTF-8", text), MSIME), expected);
    ExchangeReport r;
    EXPECT_EQ(imported("\x82\xA0\t\x88\xA4\t\x96\xBC\x8E\x8C\r\n\x82\t\x88\xA4\t\x96\xBC\x8E\x8C\r\n",
                       MSIME, &r),
              "あ\t愛\t00 20\n");
    EXPECT_EQ(tally(r.skipped, "not CP932"), 1u);
}

// A UTF-16 unit that is no character (a lone surrogate) or a byte left over
// at the end spoils only its own line: the next lines stay in step.
TEST(Exchange, MsimeUtf16DamageStaysInItsLine) {
    const std::string good = "かな\t仮名\t名詞\r\n";
    struct Case {
        const char* name;
        std::string le_first;  // UTF-16LE bytes of a spoiled first line
        std::string tail;      // bytes after the good line
        size_t not_utf16;
    };
    const std::string line = convert("UTF-16LE", "UTF-8", "あい\t愛\t名詞\r\n");
    const Case cases[] = {
        {"lone high surrogate", std::string("\x00\xD8", 2) + line, "", 1},
        {"lone low surrogate", std::string("\x00\xDC", 2) + line, "", 1},
        {"high surrogate then a non-low", std::string("\x00\xD8\x42\x30", 4) + line, "", 1},
        {"odd byte at the end", line, "\x42", 1},
    };
    for (const Case& c : cases) {
        ExchangeReport r;
        const std::string text = "\xFF\xFE" + c.le_first + convert("UTF-16LE", "UTF-8", good) + c.tail;
        const std::string listing = imported(text, MSIME, &r);
        EXPECT_NE(listing.find("かな\t仮名\t00 20\n"), std::string::npos) << c.name << ": " << listing;
        EXPECT_EQ(tally(r.skipped, "not UTF-16"), c.not_utf16) << c.name;
        EXPECT_GE(r.lines, 2u) << c.name;
    }
    // Big-endian the same: a lone surrogate does not shift the next line.
    ExchangeReport r;
    const std::string be = "\xFE\xFF" + std::string("\xD8\x00", 2) + convert("UTF-16BE", "UTF-8", "あい\t愛\t名詞\r\n" + good);
    EXPECT_EQ(imported(be, MSIME, &r), "かな\t仮名\t00 20\n");
    EXPECT_EQ(tally(r.skipped, "not UTF-16"), 1u);
}

TEST(Exchange, ExportThenImportGivesTheWordsBack) {
    const std::string listing =
        "あい\t愛\t05\t20 23\n"
        "あい\t@hira\t00\t1E\n"
        "か\t書\t00\t50 20\n"
        "い\t行\t00\t52\n"
        "あい\t愛\t00\t69\n"
        "かん\t感\t00\t6B 24\n"
        "く\t来\t00\t68\n"
        "たか\t高\t7F\t01 09\n"
        "ヴぁいおりん\t@kata\t00\t20\n"
        "がーど\t@half\t00\t20\n"
        "あ\t亜\t00\n"
        "あ\t阿\t00\t2B 6D\n"
        "あい\t哀\t00\t69 6D\n";
    for (const ExchangeFormat* f : {&MOZC, &MSIME}) {
        for (bool stored : {false, true}) {
            ExchangeOptions options;
            options.stored_forms = stored;
            ExchangeReport r;
            const std::string back = imported(exported(listing, *f, stored), *f, &r, options);
            EXPECT_EQ(back, "あい\t愛\t05 20 23\nあい\t@hira\t00 1E\nか\t書\t00 50 20\nい\t行\t00 52\nあい\t愛\t00 69\n"
                            "かん\t感\t00 6B 24\nく\t来\t00 68\nたか\t高\t7F 01 09\nヴぁいおりん\t@kata\t00 20\n"
                            "がーど\t@half\t00 20\nあ\t亜\t00\nあ\t阿\t00 2B 6D\nあい\t哀\t00 69 6D\n")
                << f->name << " " << stored;
            EXPECT_TRUE(r.skipped.empty());
        }
    }
}

// A reading that would begin a line as a comment (Mozc's #, MS-IME's # and
// !) is written with its full-width form, noted, and read back as the same
// reading; elsewhere in the reading it stays as it is.
TEST(Exchange, ExportWritesNoWordAsAComment) {
    const struct {
        const ExchangeFormat& format;
        const char* listing;
        const char* line;  // the word's line, UTF-8, without its line end
        size_t noted;
    } cases[] = {
        // Listings as a dump writes them: ASCII reading codes full-width.
        {MOZC, "＃ｑつ’\t藍\t00 20\n", "＃qつ'\t藍\t名詞\tqira:00:20", 1},
        {MOZC, "！あ\t亜\t00 20\n", "!あ\t亜\t名詞\tqira:00:20", 0},
        {MOZC, "あ＃\t亜\t00 20\n", "あ#\t亜\t名詞\tqira:00:20", 0},
        {MSIME, "＃ｑつ’\t藍\t00 20\n", "＃qつ'\t藍\t名詞\tqira:00:20", 1},
        {MSIME, "！あ\t亜\t00 20\n", "！あ\t亜\t名詞\tqira:00:20", 1},
    };
    for (const auto& c : cases) {
        ExchangeReport r;
        std::string out = exported(c.listing, c.format, false, &r);
        if (&c.format == &MSIME) out = convert("UTF-8", "UTF-16LE", out.substr(2));
        EXPECT_NE(out.find(std::string(c.line) + (&c.format == &MSIME ? "\r\n" : "\n")), std::string::npos)
            << c.format.name << ": " << out;
        EXPECT_EQ(tally(r.noted, "full-width"), c.noted) << c.format.name << " " << c.listing;
        ExchangeReport back;
        EXPECT_EQ(imported(exported(c.listing, c.format), c.format, &back), c.listing)
            << c.format.name << " " << c.listing;
        EXPECT_TRUE(back.skipped.empty()) << c.format.name;
    }
}

// The notes of a report as "noted|skipped COUNT REASON-PART [KIND COUNT]..."
// lines, to compare whole.
std::string notes_of(const ExchangeReport& r) {
    std::string out;
    for (int pass = 0; pass < 2; ++pass) {
        for (const ExchangeTally& t : pass == 0 ? r.skipped : r.noted) {
            out += (pass == 0 ? "skipped " : "noted ") + std::to_string(t.count) + " " + t.reason;
            for (const auto& [kind, n] : t.kinds) out += " [" + kind + " " + std::to_string(n) + "]";
            out += "\n";
        }
    }
    return out;
}

// Every change an import makes to a word is noted, by kind, and a word left
// out is counted once under one reason; the user's change of a name wins
// over the qira: comment's codes.
TEST(Exchange, ImportNotesEveryChange) {
    const char* const no_code = "words of a part of speech with no code here, given code 20 (the name does not come back)";
    const struct {
        const ExchangeFormat& format;
        const char* text;     // UTF-8; for msime after its header
        const char* listing;
        std::string notes;    // as notes_of gives them
    } cases[] = {
        // Characters in forms other than CP932's, each kind counted.
        {MOZC, "なみ\t\xE3\x80\x9C\xE2\x88\x92\xE3\x80\x9C\t名詞\n", "なみ\t～－～\t00 20\n",
         "noted 3 characters replaced by their Shift-JIS forms [〜 as ～ 2] [− as － 1]\n"},
        // Comments dropped, in both formats; a qira: comment that does not
        // read is counted as such, not twice.
        {MOZC, "あい\t愛\t名詞\tmy word\nあお\t青\t名詞\tqira:zz\n", "あい\t愛\t00 20\nあお\t青\t00 20\n",
         "noted 1 comments dropped (the dictionary keeps none)\nnoted 1 qira: comments that do not read, ignored\n"},
        {MSIME, "あい\t愛\t名詞\tメモ\r\n", "あい\t愛\t00 20\n", "noted 1 comments dropped (the dictionary keeps none)\n"},
        // Names with no code, each with its count.
        {MOZC, "かお\t(^^)\t顔文字\nきごう\t※\t記号\nかお\t(^_^)\t顔文字\n", "かお\t(^^)\t00 20\nきごう\t※\t00 20\nかお\t(^_^)\t00 20\n",
         std::string("noted 3 ") + no_code + " [顔文字 2] [記号 1]\n"},
        // A word left out is counted once: not also as given code 20.
        {MOZC, "かお\t\xF0\x9F\x98\x80\t顔文字\n", "", "skipped 1 words with a character that Shift-JIS lacks\n"},
        // ... and once for all the lines of one word.
        {MOZC, "たかい\t\xF0\x9F\x98\x80い\t形容詞\tqira:00:01,20\nたか\t\xF0\x9F\x98\x80\t名詞\tqira:00:01,20\n", "",
         "skipped 1 words with a character that Shift-JIS lacks\n"},
        // The user's change of a name: the new name's code, the old one's gone.
        {MOZC, "あき\t安芸\t人名\tqira:00:70\n", "あき\t安芸\t00 72\n",
         "noted 1 codes taken off: their part-of-speech name is gone from the word's lines [70 (地名) 1]\n"
         "noted 1 codes given for a part-of-speech name new on the word's lines [人名 as 72 1]\n"},
        // Unchanged names keep the comment's exact codes and attribute.
        {MOZC, "あき\t安芸\t地名\tqira:05:70,27\n", "あき\t安芸\t05 70 27\n", ""},
        {MOZC, "たかい\t高い\t形容詞\tqira:7F:01,09,20\nたか\t高\t名詞\tqira:7F:01,09,20\n", "たか\t高\t7F 01 09 20\n", ""},
        // A line of the word taken away takes its codes with it; a line
        // added gives its name's code.
        {MOZC, "たかい\t高い\t形容詞\tqira:00:01,20\n", "たか\t高\t00 01\n",
         "noted 1 codes taken off: their part-of-speech name is gone from the word's lines [20 (名詞) 1]\n"},
        {MOZC, "あい\t愛\t名詞\tqira:00:20\nあい\t愛\t名詞サ変\tqira:00:20\n", "あい\t愛\t00 20 23\n",
         "noted 1 codes given for a part-of-speech name new on the word's lines [名詞サ変 as 23 1]\n"},
        {MSIME, "あき\t安芸\t人名\tqira:00:70\r\n", "あき\t安芸\t00 72\n",
         "noted 1 codes taken off: their part-of-speech name is gone from the word's lines [70 (地名その他) 1]\n"
         "noted 1 codes given for a part-of-speech name new on the word's lines [人名 as 72 1]\n"},
        // A code that shows no name stays; a new name with no code takes the
        // default.
        {MOZC, "あ\t阿\t人名\tqira:00:2B\n", "あ\t阿\t00 2B 72\n",
         "noted 1 codes given for a part-of-speech name new on the word's lines [人名 as 72 1]\n"},
        {MOZC, "かお\t顔\t顔文字\tqira:00:20\n", "かお\t顔\t00 20\n",
         "noted 1 codes taken off: their part-of-speech name is gone from the word's lines [20 (名詞) 1]\n"
         "noted 1 " + std::string(no_code) + " [顔文字 1]\n"
         "noted 1 codes given for a part-of-speech name new on the word's lines [顔文字 as 20 1]\n"},
        // Characters a PC-98 may not show: IBM extensions, user-defined ones.
        {MOZC, "たか\t髙\t姓\nか\t\xEE\x80\x80\t名詞\n", "たか\t髙\t00 71\nか\t\xEE\x80\x80\t00 20\n",
         "noted 2 characters outside JIS X 0208 and NEC's row 13, which a PC-98 may not show "
         "[髙 FBFC (IBM extension) 1] [U+E000 F040 (user-defined) 1]\n"},
    };
    for (const auto& c : cases) {
        ExchangeReport r;
        std::string text = c.text;
        if (&c.format == &MSIME) text = "\xFF\xFE" + convert("UTF-16LE", "UTF-8", "!Microsoft IME Dictionary Tool\r\n\r\n" + text);
        EXPECT_EQ(imported(text, c.format, &r), c.listing) << c.text;
        EXPECT_EQ(notes_of(r), c.notes) << c.text;
        size_t counted = 0;
        for (const auto* tallies : {&r.skipped, &r.noted}) {
            for (const ExchangeTally& tl : *tallies) counted += tl.count;
        }
        EXPECT_EQ(r.notes.size(), counted) << c.text;
    }
}

// Export keeps IBM extensions and user-defined characters where the code
// page has them, and says so.
TEST(Exchange, ExportNotesCharactersAPc98MayNotShow) {
    ExchangeReport r;
    EXPECT_EQ(exported("たか\t\\[FBFC]\t00\t71\nか\t\\[F040]\t00\t20\nかな\t仮名\t00\t20\n", MOZC, false, &r),
              "たか\t髙\t姓\tqira:00:71\nか\t\xEE\x80\x80\t名詞\tqira:00:20\nかな\t仮名\t名詞\tqira:00:20\n");
    EXPECT_EQ(notes_of(r),
              "noted 2 characters outside JIS X 0208 and NEC's row 13, which a PC-98 may not show "
              "[髙 FBFC (IBM extension) 1] [U+E000 F040 (user-defined) 1]\n"
              "noted 1 user-defined characters, written as the private-use characters CP932 maps them to "
              "[U+E000 F040 (user-defined) 1]\n");
}

// The report shows a tab of a source line as \t, names the lines beyond the
// examples, and the notes text has every note with its line.
TEST(Exchange, ReportAndNotesText) {
    std::string text;
    for (int i = 0; i < 5; ++i) text += "かお\t(^" + std::to_string(i) + ")\t顔文字\n";
    ExchangeReport r;
    imported(text, MOZC, &r);
    const std::string report = exchange_report_text(r, "faces.txt", true);
    EXPECT_NE(report.find("qiradic: faces.txt:1:   かお\\t(^0)\\t顔文字\n"), std::string::npos) << report;
    EXPECT_NE(report.find("qiradic: faces.txt:   and 2 more (--notes FILE lists every one)\n"), std::string::npos) << report;
    const std::string notes = exchange_notes_text(r, "faces.txt");
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 5) << notes;
    EXPECT_NE(notes.find("faces.txt:5: noted: words of a part of speech with no code here, given code 20 (the name does "
                         "not come back) (顔文字): かお\\t(^4)\\t顔文字\n"),
              std::string::npos)
        << notes;
}

TEST(Exchange, SkkImportTakesTheOkuriNasiWords) {
    const std::string text =
        ";; -*- mode: fundamental; coding: euc-jp -*-\n"
        ";; okuri-ari entries.\n"
        "をs /惜/\n"
        "かk /書/\n"
        ";; okuri-nasi entries.\n"
        "あい /愛/藍;indigo/哀/\n"
        "お> /御/\n"
        ">さん /さん/\n"
        "#がつ /#1月/#3月/\n"
        "gnu /(concat \"GNU\\057Linux\")/(concat \"a;b\");annotation/\n"
        "きょう /(skk-current-date)/今日/\n"
        "かぶ /株/(株)/\n"
        "あ /\xF0\x9F\x98\x80/\n"
        "へん /\n";
    // Readings with more candidates first (then shorter ones, then in file
    // order), each reading's candidates in their order.
    const char* const expected =
        "あい\t愛\t00 20\nあい\t藍\t00 20\nあい\t哀\t00 20\n"
        "ｇｎｕ\tGNU/Linux\t00 20\nｇｎｕ\ta;b\t00 20\n"
        "かぶ\t株\t00 20\nかぶ\t(株)\t00 20\nきょう\t今日\t00 20\n";
    ExchangeReport r;
    // The emoji has no EUC-JP form; it stands in the UTF-8 test only.
    std::string euc = convert("EUC-JP", "UTF-8", text.substr(0, text.find("あ /")));
    euc += convert("EUC-JP", "UTF-8", "へん /\n");
    EXPECT_EQ(imported(euc, SKK, &r), expected);
    EXPECT_EQ(tally(r.skipped, "okuri-ari"), 2u);
    EXPECT_EQ(tally(r.skipped, "prefix and suffix"), 2u);
    EXPECT_EQ(tally(r.skipped, "number"), 1u);
    EXPECT_EQ(tally(r.skipped, "Lisp"), 1u);
    EXPECT_EQ(tally(r.skipped, "READING /CANDIDATE"), 0u);
    EXPECT_EQ(tally(r.noted, "annotations dropped"), 2u);  // 藍;indigo and a;b's

    const std::string utf8 = ";; -*- coding: utf-8 -*-\n;; okuri-nasi entries.\n" + text.substr(text.find("あい /"));
    ExchangeOptions options;
    options.default_code = 0x78;
    ExchangeReport u;
    const std::string listing = imported(utf8, SKK, &u, options);
    EXPECT_EQ(listing.substr(0, listing.find('\n') + 1), "あい\t愛\t00 78\n");
    EXPECT_EQ(tally(u.skipped, "Shift-JIS lacks"), 1u);
    EXPECT_EQ(tally(u.skipped, "okuri-ari"), 0u);
    // Bytes that are not EUC-JP refuse their line only.
    ExchangeReport bad;
    EXPECT_EQ(imported(";; okuri-nasi entries.\n\xA4\xA2 /\xFF\xFF/\n" + convert("EUC-JP", "UTF-8", "あ /亜/\n"),
                       SKK, &bad),
              "あ\t亜\t00 20\n");
    EXPECT_EQ(tally(bad.skipped, "not EUC-JP"), 1u);
}

// A reading is a prefix or suffix entry only with '>' at its start or end
// and kana for the rest; readings of ASCII alone are words.  Okuri-ari lines
// are counted in candidates (a [...] block repeats some) and in lines.
TEST(Exchange, SkkAsciiReadingsAndOkuriAriCandidates) {
    const struct {
        const char* line;
        const char* listing;  // "" when the line is skipped
    } readings[] = {
        {"-> /→/", "－＞\t→\t00 20\n"},
        {">= /≧/", "＞＝\t≧\t00 20\n"},
        {"<=> /⇔/", "＜＝＞\t⇔\t00 20\n"},
        {"> /〉/", "＞\t〉\t00 20\n"},
        {">> /≫/", "＞＞\t≫\t00 20\n"},
        {"a> /x/", "ａ＞\tx\t00 20\n"},
        {">かい /会/", ""},
        {"ちょう> /超/", ""},
    };
    for (const auto& c : readings) {
        ExchangeReport r;
        const std::string text = std::string(";; okuri-nasi entries.\n") + c.line + "\n";
        EXPECT_EQ(imported(convert("EUC-JP", "UTF-8", text), SKK, &r), c.listing) << c.line;
        EXPECT_EQ(tally(r.skipped, "prefix and suffix"), *c.listing ? 0u : 1u) << c.line;
    }
    ExchangeReport r;
    imported(convert("EUC-JP", "UTF-8",
                     ";; okuri-ari entries.\nおおk /多/大/[き/大/多/]/[く/多/]/\nかk /書/描/\n;; okuri-nasi entries.\n"),
             SKK, &r);
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0].count, 4u);
    EXPECT_EQ(r.skipped[0].lines, 2u);
    EXPECT_NE(exchange_report_text(r, "S", true).find("skipped 4: candidates of okuri-ari lines (their letter names no "
                                                      "conjugation class) (in 2 lines)\n"),
              std::string::npos);
}

// --rank-with files put their words first, an earlier file's before a later
// one's; the rest follow readings with more candidates first, each reading's
// candidates in their order.
TEST(Exchange, SkkRankWithFilesComeFirst) {
    const auto euc = [](const std::string& text) { return convert("EUC-JP", "UTF-8", ";; okuri-nasi entries.\n" + text); };
    ExchangeOptions options;
    for (const char* rank : {"やま /山/\n", "あい /藍/\nかん /間/\n"}) {
        ExchangeSource s;
        s.bytes = euc(rank);
        options.rank_with.push_back(s);
    }
    const std::string text = euc("あい /愛/藍/\nかん /缶/感/間/\nやま /山/\nうみ /海/\n");
    EXPECT_EQ(imported(text, SKK, nullptr, options),
              "やま\t山\t00 20\nかん\t間\t00 20\nあい\t藍\t00 20\nかん\t缶\t00 20\nかん\t感\t00 20\n"
              "あい\t愛\t00 20\nうみ\t海\t00 20\n");
    // Without them, the file alone decides.
    EXPECT_EQ(imported(text, SKK),
              "かん\t缶\t00 20\nかん\t感\t00 20\nかん\t間\t00 20\nあい\t愛\t00 20\nあい\t藍\t00 20\n"
              "やま\t山\t00 20\nうみ\t海\t00 20\n");
}

// ipadic: every word written, ranked by its place in its own class weighed
// by the class (not by the raw cost, which only compares within a class);
// pronouns are nouns and, with the other closed classes, come first.  The
// first of each class share a place (the lower cost first); 水 (cost 7385)
// comes before the second organisation name (3100).
TEST(Exchange, IpadicRanksWithinEachClass) {
    const std::string dir = temp_dir() + "/ipadic";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir " + dir).c_str()), 0);
    const auto csv = [&](const char* name, const std::string& lines) {
        std::ofstream(dir + "/" + name, std::ios::binary) << convert("EUC-JP", "UTF-8", lines);
    };
    csv("Noun.csv", "水,1285,1285,7385,名詞,一般,*,*,*,*,水,ミズ,ミズ\n本,1285,1285,4000,名詞,一般,*,*,*,*,本,ホン,ホン\n");
    csv("Noun.org.csv",
        "甲社,1292,1292,3000,名詞,固有名詞,組織,*,*,*,甲社,コウシャ,コーシャ\n"
        "乙社,1292,1292,3100,名詞,固有名詞,組織,*,*,*,乙社,オツシャ,オツシャ\n"
        "丙社,1292,1292,3200,名詞,固有名詞,組織,*,*,*,丙社,ヘイシャ,ヘイシャ\n");
    csv("Noun.proper.csv", "彼,1306,1306,5559,名詞,代名詞,一般,*,*,*,彼,カレ,カレ\n");
    csv("Verb.csv",
        "書く,679,679,7325,動詞,自立,*,*,五段・カ行イ音便,基本形,書く,カク,カク\n"
        "書か,679,679,7325,動詞,自立,*,*,五段・カ行イ音便,未然形,書く,カカ,カカ\n");
    ExchangeSource s;
    s.path = dir;
    s.directory = true;
    std::string listing;
    ExchangeReport r;
    Fault fault;
    ASSERT_TRUE(import_words(s, *exchange_format_named("ipadic"), {}, &listing, &r, &fault)) << fault.reason;
    EXPECT_EQ(listing.substr(listing.find('\n') + 1),
              "かれ\t彼\t00 20\nこうしゃ\t甲社\t00 74\nほん\t本\t00 20\nか\t書\t00 50\nみず\t水\t00 20\n"
              "おつしゃ\t乙社\t00 74\nへいしゃ\t丙社\t00 74\n");
    EXPECT_EQ(r.words, 7u);
    EXPECT_EQ(tally(r.skipped, "base forms"), 1u);
}

// SKK export: nouns and other words okuri-nasi, verbs and adjectives
// okuri-ari from their stem and class's letter, what SKK would read as
// something else escaped or skipped; okuri-ari readings descending,
// okuri-nasi ascending, in EUC-JP bytes.
TEST(Exchange, SkkExportLines) {
    const struct {
        const char* listing;
        const char* ari;   // the okuri-ari lines
        const char* nasi;  // the okuri-nasi lines
        const char* skipped;  // the reason's part, "" none
    } cases[] = {
        {"あい\t愛\t05\t20 23\nあい\t藍\t00\t20\n", "", "あい /愛/藍/\n", ""},
        {"か\t書\t00\t50 20\n", "かk /書/\n", "か /書/\n", ""},
        {"たか\t高\t00\t01\nか\t買\t00\t64\nあい\t愛\t00\t69\nかん\t感\t00\t6B\nく\t来\t00\t68\nたべ\t食べ\t00\t66\n",
         "たべr /食べ/\nたかi /高/\nくr /来/\nかんz /感/\nかw /買/\nあいs /愛/\n", "", ""},
        // Readings sort by their EUC-JP bytes: ASCII first, then kana.
        {"かな\t仮名\t00\t20\ngpl\tGPL\t00\t76\nあ\t亜\t00\n", "", "gpl /GPL/\nあ /亜/\nかな /仮名/\n", ""},
        // A word SKK would read otherwise is written as (concat "...").
        {"あ\ta/b;c\t00\t20\nか\t(x)\t00\t20\n", "", "あ /(concat \"a\\057b\\073c\")/\nか /(concat \"(x)\")/\n", ""},
        // ゔ as う゛; 〜 in the form EUC-JP has.
        {"ヴぁ\t@kata\t00\t20\nなみ\t～\t00\t20\n", "", "う゛ぁ /ヴァ/\nなみ /〜/\n", ""},
        // What SKK cannot take.
        {"＃かい\t会\t00\t20\n", "", "", "a number or an affix"},
        {"＞かい\t会\t00\t20\n", "", "", "a number or an affix"},
        {"；あ\t亜\t00\t20\n", "", "", "a number or an affix"},
        {"あ\t\\[8740]\t00\t20\n", "", "", "EUC-JP lacks"},
        {"あい\t哀\t00\t6D\n", "", "", "no SKK form"},
    };
    for (const auto& c : cases) {
        ExchangeReport r;
        const std::string out = exported(c.listing, SKK, false, &r);
        EXPECT_EQ(convert("UTF-8", "EUC-JP", out),
                  std::string(SKK_HEAD) + ";; okuri-ari entries.\n" + c.ari + ";; okuri-nasi entries.\n" + c.nasi)
            << c.listing;
        EXPECT_EQ(tally(r.skipped, c.skipped), *c.skipped ? 1u : 0u) << c.listing;
        if (!*c.skipped) {
            EXPECT_TRUE(r.skipped.empty()) << c.listing;
        }
    }
    // UTF-8 keeps what EUC-JP lacks; import reads the okuri-nasi words back.
    ExchangeOptions options;
    options.encoding = "utf-8";
    std::string out;
    ExchangeReport r;
    export_words(words_of("あ\t\\[8740]\t00\t20\nか\t書\t00\t50 20\nかな\t仮名\t00\t20\n"), SKK, options, &out, &r);
    EXPECT_EQ(out, ";; -*- mode: fundamental; coding: utf-8 -*-\n;; okuri-ari entries.\nかk /書/\n"
                   ";; okuri-nasi entries.\nあ /①/\nか /書/\nかな /仮名/\n");
    EXPECT_TRUE(r.skipped.empty());
    EXPECT_EQ(imported(out, SKK), "あ\t①\t00 20\nか\t書\t00 20\nかな\t仮名\t00 20\n");
}

// Anthy: a word a type (and form) with the type's parameters; what Anthy
// has no type for is skipped and counted.  Import reads the parameters, the
// compact "#TYPE*FREQUENCY" form and EUC-JP as well as UTF-8.
TEST(Exchange, AnthyExportAndImport) {
    const std::string noun = "品詞 = 名詞\nな接続 = n\nさ接続 = n\nする接続 = n\n語幹のみで文節 = y\n格助詞接続 = y\n\n";
    const struct {
        const char* listing;
        std::string text;  // after the header's two lines
        const char* skipped;
        const char* back;  // the export imported again (the attribute is lost)
    } exports[] = {
        {"あい\t愛\t05\t20 23\n", "あい 1 愛\n" + noun + "あい 1 愛\n品詞 = 名詞\nな接続 = n\nさ接続 = n\nする接続 = y\n語幹のみで文節 = y\n格助詞接続 = y\n\n", "", "あい\t愛\t00 20 23\n"},
        {"か\t書\t00\t50\n", "かく 1 書く\n品詞 = 動詞\n活用 = カ行五段\n連用形の名詞化 = n\n\n", "", "か\t書\t00 50\n"},
        {"たか\t高\t00\t01\n", "たかい 1 高い\n品詞 = 形容詞\n\n", "", "たか\t高\t00 01\n"},
        {"やまだ\t山田\t00\t71\nあき\t安芸\t00\t70\n", "やまだ 1 山田\n品詞 = 人名\n\nあき 1 安芸\n品詞 = 地名\n\n", "",
         "やまだ\t山田\t00 72\nあき\t安芸\t00 70\n"},
        {"たべ\t食べ\t00\t66\nこの\t@hira\t00\t1B\n", "", "Anthy has no type for", ""},
        {"にゅーよーく\tNew\\[8020]York\t00\t70\n", "", "cannot hold", ""},
        // An = in the word is no parameter line; one in the reading cannot be told from it.
        {"ｇｎｕ\t=NU\t00\t20\n", "gnu 1 =NU\n" + noun, "", "ｇｎｕ\t=NU\t00 20\n"},
        {"ａ＝ｂ\t亜\t00\t20\n", "", "cannot hold", ""},
    };
    for (const auto& c : exports) {
        ExchangeReport r;
        const std::string out = exported(c.listing, ANTHY, false, &r);
        ASSERT_EQ(out.compare(0, 11, "#anthy 0.4\n"), 0) << out;
        EXPECT_EQ(out.substr(out.find('\n', 11) + 1), c.text) << c.listing;
        if (*c.skipped != 0) {
            const std::string l = c.listing;
            EXPECT_EQ(tally(r.skipped, c.skipped), static_cast<size_t>(std::count(l.begin(), l.end(), '\n'))) << notes_of(r);
        } else {
            EXPECT_TRUE(r.skipped.empty()) << notes_of(r);
        }
        EXPECT_EQ(imported(out, ANTHY), c.back) << c.listing;
    }
    const struct {
        std::string text;
        const char* listing;
        const char* noted;
    } imports[] = {
        {"#anthy 0.4\nかく 1 書く\n活用\t=\tカ行五段\n連用形の名詞化\t=\ty\n品詞\t=\t動詞\n\n", "か\t書\t00 50\n", ""},
        {"しずか 3 静か\n品詞 = 名詞\nな接続 = y\nさ接続 = y\nする接続 = y\n語幹のみで文節 = y\n格助詞接続 = y\n", "しずか\t静か\t00 21\n", ""},
        {"よみ #T30*500 読み\nたかい #KY*10 高い\n", "よみ\t読み\t00 23\nたか\t高\t00 01\n", ""},
        {"かお 1 顔\n品詞 = 顔文字\n\n", "かお\t顔\t00 20\n", "[顔文字 1]"},
        {convert("EUC-JP", "UTF-8", "あい 1 愛\n" + noun), "あい\t愛\t00 20\n", ""},
    };
    for (const auto& c : imports) {
        ExchangeReport r;
        EXPECT_EQ(imported(c.text, ANTHY, &r), c.listing) << c.text;
        EXPECT_EQ(notes_of(r).find(c.noted) != std::string::npos, true) << notes_of(r);
        EXPECT_TRUE(r.skipped.empty()) << notes_of(r);
    }
    EXPECT_STREQ(guess_exchange_format(source_of("#anthy 0.4\n")).name, "anthy");
    // Every type the table's anthy column names is written with its
    // parameters and read back as a code of that type.
    for (unsigned code = 1; code < 0x80; ++code) {
        const char* type = pos_name_of_code(static_cast<uint8_t>(code), PosSystem::ANTHY);
        if (type == nullptr || *type == 0) continue;
        char listing[32];
        snprintf(listing, sizeof listing, "あ\t亜\t00\t%02X\n", code);
        ExchangeReport r;
        const std::string back = imported(exported(listing, ANTHY, false, &r), ANTHY);
        ASSERT_EQ(back.size() > 12, true) << std::hex << code << ": " << notes_of(r);
        const uint8_t read = static_cast<uint8_t>(strtoul(back.substr(back.rfind(' ') + 1).c_str(), nullptr, 16));
        EXPECT_STREQ(pos_name_of_code(read, PosSystem::ANTHY), type) << std::hex << code;
    }
}

// A (concat form that is cut short or spoilt is skipped as a Lisp form, never
// filed as its own text; escapes keep Emacs's reading (at most three octal
// digits, none past 0177 or zero).
TEST(Exchange, SkkBrokenConcatFormsAreSkipped) {
    struct Case {
        const char* candidate;
        const char* word;  // nullptr: skipped as a Lisp form
    };
    const Case cases[] = {
        {"(concat \"a\\057b\")", "a/b"},
        {"(concat \"\\1234\")", "S4"},
        {"(concat \"a\\\"b\")", "a\"b"},
        {"(concat \"x\"", nullptr},
        {"(concat \"x", nullptr},
        {"(concat", nullptr},
        {"(concat \"x\") y", nullptr},
        {"(concat \"\\400\")", nullptr},
        {"(concat \"\\0\")", nullptr},
        {"(concat \"\\\")", nullptr},
        {"(concat x)", nullptr},
    };
    for (const Case& c : cases) {
        ExchangeReport r;
        const std::string text = std::string(";; okuri-nasi entries.\nかな /") + c.candidate + "/\n";
        const std::string listing = imported(convert("EUC-JP", "UTF-8", text), SKK, &r);
        EXPECT_EQ(listing, c.word ? std::string("かな\t") + c.word + "\t00 20\n" : "") << c.candidate;
        EXPECT_EQ(tally(r.skipped, "Lisp"), c.word ? 0u : 1u) << c.candidate;
    }
}

TEST(Exchange, ImportKeepsEveryReadingWithinOneRecord) {
    std::string text;
    for (int i = 0; i < 101; ++i) text += "かな\t仮名" + std::to_string(i) + "\t名詞\n";
    ExchangeReport r;
    const std::string listing = imported(text, MOZC, &r);
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 100);
    EXPECT_EQ(tally(r.skipped, "the 100"), 1u);
    // Long words fill the block before 100 of them.
    std::string long_words;
    for (int i = 0; i < 30; ++i) long_words += "かな\t仮名仮名仮名仮名仮名仮名仮名" + std::to_string(1000 + i) + "\t名詞\n";
    ExchangeReport b;
    const std::string l2 = imported(long_words, MOZC, &b);
    std::vector<DicWord> words;
    Fault err;
    std::vector<uint8_t> file;
    BuildStats stats;
    ASSERT_TRUE(parse_listing(l2, &words, &err));
    EXPECT_TRUE(build_dictionary(words, &file, &err, &stats)) << err.reason;
    EXPECT_GT(tally(b.skipped, "one block"), 0u);
}

TEST(Exchange, FormatFromTheFirstBytes) {
    const struct {
        std::string bytes;
        const ExchangeFormat& format;
    } cases[] = {
        {"\xFF\xFE!\0", MSIME},
        {"\xFE\xFF\0!", MSIME},
        {"!Microsoft IME Dictionary Tool\r\n", MSIME},
        {";; -*- mode: fundamental; coding: euc-jp -*-\n", SKK},
        {"\xEF\xBB\xBF;; okuri-ari entries.\n", SKK},
        {"かな\t仮名\t名詞\n", MOZC},
        {"# comment\n", MOZC},
        {"", MOZC},
    };
    for (const auto& c : cases) EXPECT_STREQ(guess_exchange_format(source_of(c.bytes)).name, c.format.name) << c.bytes;
}

// The part-of-speech table: every code with a label has a name in both
// systems; a name read back gives a code of the same name; the verb and
// adjective classes carry their endings.
TEST(Exchange, PartOfSpeechTable) {
    for (unsigned c = 1; c < 0x80; ++c) {
        if (!pos_code_valid(c)) continue;
        for (PosSystem s : {PosSystem::MOZC, PosSystem::MSIME}) {
            const char* name = pos_name_of_code(static_cast<uint8_t>(c), s);
            ASSERT_NE(name, nullptr) << std::hex << c;
            ASSERT_NE(*name, 0) << std::hex << c;
            const uint8_t back = pos_code_of_name(name, s);
            EXPECT_STREQ(pos_name_of_code(back, s), name) << std::hex << c;
        }
    }
    const struct {
        uint8_t first, last;
        const char* ending;
    } endings[] = {
        {0x50, 0x51, "く"}, {0x52, 0x53, "く"}, {0x54, 0x55, "ぐ"}, {0x56, 0x57, "す"}, {0x58, 0x59, "つ"},
        {0x5A, 0x5A, "ぬ"}, {0x5B, 0x5C, "ぶ"}, {0x5D, 0x5E, "む"}, {0x5F, 0x61, "る"}, {0x62, 0x63, "る"},
        {0x64, 0x65, "う"}, {0x66, 0x67, "る"}, {0x68, 0x68, "る"}, {0x69, 0x6A, "する"}, {0x6B, 0x6C, "ずる"},
        {0x01, 0x09, "い"},
    };
    for (const auto& e : endings) {
        for (unsigned c = e.first; c <= e.last; ++c) {
            EXPECT_STREQ(pos_form_ending(static_cast<uint8_t>(c), PosSystem::MOZC), e.ending) << std::hex << c;
        }
    }
    EXPECT_STREQ(pos_form_ending(0x20, PosSystem::MOZC), "");
    EXPECT_STREQ(pos_form_ending(0x69, PosSystem::MSIME), "");
    EXPECT_EQ(pos_code_of_name("名詞", PosSystem::MOZC), 0x20);
    EXPECT_EQ(pos_code_of_name("顔文字", PosSystem::MOZC), 0);
}

}  // namespace

#include "exchange/words.h"

namespace {

// Words merged on their way to a listing: codes joined past what a word's
// record holds in place, the same word under another key written once, a
// word's 29 codes at most, readings kept apart however their words come.
TEST(ImportedWordsTable, MergesCodesAndWritesEachLineOnce) {
    struct Add {
        const char* reading;
        const char* word;
        std::vector<uint8_t> codes;
        const char* key;
    };
    std::vector<uint8_t> many;
    for (uint8_t c = 0x01; c <= 0x1E; ++c) many.push_back(c);  // 30 codes
    struct Row {
        const char* name;
        std::vector<Add> adds;
        const char* listing;
        size_t notes;  // "codes left out" notes
    };
    const Row ROWS[] = {
        {"joined past four", {{"かな", "仮名", {0x01, 0x02, 0x03}, ""}, {"かな", "仮名", {0x04, 0x05, 0x06}, ""}},
         "かな\t仮名\t00 01 02 03 04 05 06\n", 0},
        {"a long list joined", {{"かな", "仮名", {1, 2, 3, 4, 5, 6}, ""}, {"かな", "仮名", {2, 7}, ""}},
         "かな\t仮名\t00 01 02 03 04 05 06 07\n", 0},
        {"another key, the same line", {{"かな", "仮名", {0x20}, ""}, {"かな", "仮名", {0x20}, "qx"}},
         "かな\t仮名\t00 20\n", 0},
        {"past 29 codes", {{"かな", "仮名", {0x01}, ""}, {"かな", "仮名", many, ""}},
         "かな\t仮名\t00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D\n", 1},
        {"readings apart, interleaved",
         {{"かな", "仮名", {0x20}, ""}, {"かみ", "紙", {0x20}, ""}, {"かな", "金", {0x20}, ""}, {"かみ", "神", {0x21}, ""}},
         "かな\t仮名\t00 20\nかみ\t紙\t00 20\nかな\t金\t00 20\nかみ\t神\t00 21\n", 0},
        {"a word as its reading", {{"かな", "かな", {0x20}, ""}, {"かな", "カナ", {0x20}, ""}},
         "かな\t@hira\t00 20\nかな\t@kata\t00 20\n", 0},
    };
    for (const Row& r : ROWS) {
        ExchangeReport report;
        ImportedWords w{};
        w.report = &report;
        int line = 0;
        for (const Add& a : r.adds) EXPECT_TRUE(import_add(&w, ++line, "line", a.reading, a.word, 0x00, a.codes, a.key)) << r.name;
        EXPECT_EQ(import_listing(w), r.listing) << r.name;
        size_t left_out = 0;
        for (const ExchangeNote& n : report.notes) left_out += n.reason.find("codes left out") == 0 ? 1 : 0;
        EXPECT_EQ(left_out, r.notes) << r.name;
    }
}


// Words enough that an import works on the shares (its words worked out,
// its listing printed, a run of words each).
constexpr size_t MANY_WORDS = 40000;

// The i-th of some thousands of readings, three hiragana.
std::string kana_reading(size_t i) {
    std::string out;
    for (int k = 0; k < 3; ++k) {
        std::string ch;
        const uint32_t cp = 0x3042 + static_cast<uint32_t>(i % 80);
        ch.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        ch.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        ch.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        out = ch + out;
        i /= 80;
    }
    return out;
}

// Where two long texts differ: "" when they are the same, else the line of
// each where they first differ (gtest's diff of whole listings would take
// too long and too much memory).
std::string first_difference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const size_t start = at == 0 ? 0 : std::min(a.rfind('\n', at - 1), b.rfind('\n', at - 1)) + 1;
    const auto line = [&](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
    return "at byte " + std::to_string(at) + ": \"" + line(a) + "\" against \"" + line(b) + "\"";
}

// The i-th (modulo their count) of the 2,914 kanji of JIS X 0208's rows
// 16..46.
std::string jis_kanji(size_t i) {
    static const std::vector<std::string> kanji = [] {
        std::string euc;
        for (int row = 0xB0; row <= 0xCE; ++row) {
            for (int cell = 0xA1; cell <= 0xFE; ++cell) {
                euc.push_back(static_cast<char>(row));
                euc.push_back(static_cast<char>(cell));
            }
        }
        std::string utf8;
        EXPECT_TRUE(convert_text("UTF-8", "EUC-JP", euc, &utf8));
        std::vector<std::string> out;
        for (size_t at = 0; at + 3 <= utf8.size(); at += 3) out.push_back(utf8.substr(at, 3));
        return out;
    }();
    return kanji[i % kanji.size()];
}

// The listing of imported words as one walk prints it: each word's line,
// a line already printed left out.
std::string walked_listing(const ImportedWords& w, size_t* lines) {
    std::string out;
    std::unordered_set<std::string> seen;
    *lines = 0;
    for (const ImportedWord& word : w.words) {
        uint8_t codes[POS_CODES_SIZE] = {};
        const std::vector<uint8_t>* many = word.long_codes >= 0 ? &w.long_codes[static_cast<size_t>(word.long_codes)] : nullptr;
        const size_t n = many != nullptr ? many->size() : word.code_count;
        for (size_t k = 0; k < n && k < MAX_POS_CODES; ++k) codes[k] = many != nullptr ? (*many)[k] : word.codes[k];
        uint8_t reading[MAX_READING_CODES + 1] = {};
        char units[2 * MAX_WORD_UNITS + 1] = {};
        memcpy(reading, w.texts.data() + word.text_at, word.reading_len);
        memcpy(units, w.texts.data() + word.text_at + word.reading_len, word.units_len);
        std::string line;
        append_listing_line(&line, reading, units, word.attribute, codes);
        line += '\n';
        if (!seen.insert(line).second) continue;
        out += line;
        ++*lines;
    }
    return out;
}

// Words worked out ahead on the shares (import_prepare) add as import_add
// adds them one by one: the same listing, skips and notes, for readings and
// words of every kind (those import_add alone works out among them).
TEST(Exchange, PreparedWordsAddAsImportAddDoes) {
    const struct {
        const char* reading;
        const char* word;
    } KINDS[] = {
        {"あい", "愛"}, {"あい", "あい"}, {"あい", "アイ"}, {"あい", "ｱｲ"}, {"アイ", "哀"}, {"ゔぁ", "ヴァ"},
        {"う゛ぁ", "ヴァ"}, {"か゛", "我"}, {"ａｂ", "ＡＢ"}, {"abc", "ABC"}, {"abc", "abc"}, {"ー", "ー"},
        {"から", "〜"}, {"から", "～"}, {"たか", "髙"}, {"すし", "🍣"}, {"あ", ""}, {"", "亜"}, {"あ", "\xFF"},
        {"\xE3\x81", "亜"}, {"ｶﾞ", "画"}, {"あ", "a\tb"}, {"あ", " "}, {"あ", "Ⅰ"}, {"あ", "①"}, {"ら", "¢"},
        {"あ", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二"},
        {"あ", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三"},
        {"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむ", "長"},
        {"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみ", "長"},
    };
    constexpr size_t K = sizeof KINDS / sizeof KINDS[0];
    std::vector<std::string> readings(MANY_WORDS), words(MANY_WORDS);
    for (size_t i = 0; i < MANY_WORDS; ++i) {
        const size_t v = i / K;
        if (i >= 30000 && i < 30150) {
            // One reading's words past the 100 it holds.
            readings[i] = "おおい";
            words[i] = "多" + jis_kanji(i - 30000);
        } else if (v % 5 == 0) {
            // The same words again: they merge.
            readings[i] = KINDS[i % K].reading;
            words[i] = KINDS[i % K].word;
        } else {
            readings[i] = std::string(KINDS[i % K].reading) + kana_reading(v);
            words[i] = std::string(KINDS[i % K].word) + jis_kanji(v);
        }
    }
    const std::vector<uint8_t> codes{0x20};
    ExchangeReport one_report, ahead_report;
    ImportedWords one{}, ahead{};
    one.report = &one_report;
    ahead.report = &ahead_report;
    for (size_t i = 0; i < MANY_WORDS; ++i) {
        import_add(&one, static_cast<int>(i + 1), "line " + std::to_string(i), readings[i], words[i], 0x00, codes, "");
    }
    PreparedWords prepared;
    import_prepare(&prepared, MANY_WORDS, [&](size_t i, std::string_view* r, std::string_view* w) {
        *r = readings[i];
        *w = words[i];
    }, 0x00, "");
    size_t ready = 0;
    for (const PreparedWord& p : prepared.words) ready += p.ready ? 1 : 0;
    EXPECT_GT(ready, MANY_WORDS / 2);
    EXPECT_LT(ready, MANY_WORDS);
    import_reserve(&ahead, MANY_WORDS);
    for (size_t i = 0; i < MANY_WORDS; ++i) {
        if (i + 4 < MANY_WORDS) {
            import_prefetch(ahead, prepared, i + 4, false);
            import_prefetch(ahead, prepared, i + 4, true);
        }
        import_add_prepared(&ahead, prepared, i, static_cast<int>(i + 1), "line " + std::to_string(i), readings[i],
                            words[i], 0x00, codes, "");
    }
    const std::string listing = import_listing(one);
    EXPECT_EQ(first_difference(import_listing(ahead), listing), "");
    EXPECT_EQ(ahead_report.words, one_report.words);
    EXPECT_EQ(first_difference(exchange_notes_text(ahead_report, "S"), exchange_notes_text(one_report, "S")), "");
    EXPECT_EQ(exchange_report_text(ahead_report, "S", true), exchange_report_text(one_report, "S", true));
    // Every kind of outcome is there.
    for (const char* reason : {"past the 100", "over 32 characters", "over 32 codes", "Shift-JIS lacks",
                               "empty words", "Shift-JIS forms", "outside JIS X 0208"}) {
        EXPECT_NE(exchange_report_text(one_report, "S", true).find(reason), std::string::npos) << reason;
    }
    for (const char* line : {"\t@hira\t", "\t@kata\t", "\t@half\t"}) EXPECT_NE(listing.find(line), std::string::npos) << line;
}

// The listing printed a run of words each leaves out a line already
// written, wherever the two are: the lines one walk prints.
TEST(Exchange, ImportListingLeavesOutRepeatedLines) {
    ExchangeReport report;
    ImportedWords w{};
    w.report = &report;
    const std::vector<uint8_t> codes{0x20};
    for (size_t i = 0; i < MANY_WORDS; ++i) {
        // Another key makes another word of the same line: early, late,
        // next to it and far apart.
        const size_t of = i % 3 == 0 ? i / 3 : i;
        const std::string key = i % 3 == 0 ? "k" : (i % 7 == 0 ? "q" : "");
        import_add(&w, static_cast<int>(i + 1), "line", kana_reading(of), jis_kanji(of), 0x00,
                   codes, key);
    }
    size_t lines = 0;
    const std::string walked = walked_listing(w, &lines);
    EXPECT_LT(lines, w.words.size());
    EXPECT_EQ(first_difference(import_listing(w), walked), "");
    EXPECT_EQ(report.words, lines);
}

// Every code's rendering starts with a unit of lead 80..83, which is what
// lets the units of other words (a kanji first) skip the search for one.
TEST(Exchange, RenderingsStartWithKanaLeads) {
    for (int c = 1; c < 256; ++c) {
        const uint8_t reading[2] = {static_cast<uint8_t>(c), 0};
        char text[DISPLAY_TEXT_MAX + 1];
        for (int kind = 1; kind <= 3; ++kind) {
            if (kind == 1) kana_to_hiragana(text, reading);
            else if (kind == 2) kana_to_katakana(text, reading);
            else kana_to_halfwidth(text, reading);
            const auto b = static_cast<uint8_t>(text[0]);
            const uint8_t lead = is_sjis_lead(b) && text[1] != 0 ? b : 0x80;
            EXPECT_TRUE(lead >= 0x80 && lead <= 0x83) << c << " " << kind;
        }
    }
}

// A large SKK-JISYO is read in pieces side by side: the same words, skips
// and notes, at the same line numbers, as its chunks read alone, wherever a
// piece starts (bytes that are not EUC-JP at a line's end, CRLF line ends,
// sections that change, Lisp and annotated candidates).
TEST(Exchange, SkkLargeFileReadsAsItsChunks) {
    constexpr int CHUNKS = 12, LINES = 5000;
    std::vector<std::string> chunks(CHUNKS);
    std::vector<bool> ari_at(CHUNKS);  // the section a chunk starts in
    bool in_ari = false;
    size_t n = 0;
    for (int p = 0; p < CHUNKS; ++p) {
        ari_at[p] = in_ari;
        std::string utf8;
        for (int l = 0; l < LINES; ++l, ++n) {
            const std::string reading = kana_reading(n);
            const std::string word = jis_kanji(n);
            if (n % 997 == 31 || n % 997 == 80) {
                utf8 += n % 997 == 31 ? ";; okuri-ari entries.\n" : ";; okuri-nasi entries.\n";
                in_ari = n % 997 == 31;
                continue;
            }
            switch (n % 97) {
                case 3: utf8 += ";; a comment\n"; break;
                case 5: utf8 += "\n"; break;
                case 7: utf8 += reading + " /" + word + ";annotated/\n"; break;
                case 11: utf8 += reading + " /(concat \"a\\057b" + std::to_string(n) + "\")/\n"; break;
                case 13: utf8 += reading + " /(lisp)/\n"; break;
                case 17: utf8 += reading + " /" + word + "/\r\n"; break;
                case 19: utf8 += "#" + reading + " /#1/\n"; break;
                case 23: utf8 += ">" + reading + " /" + word + "/\n"; break;
                case 29: utf8 += reading + "\n"; break;
                default: utf8 += reading + (in_ari ? "k /" + word + "/[く/" + word + "/]/\n" : " /" + word + "/\n"); break;
            }
        }
        std::string euc = convert("EUC-JP", "UTF-8", utf8);
        // Bytes that are not EUC-JP, some of them just before a line end.
        for (size_t at = 1000; at + 8 < euc.size(); at += 2311) {
            const size_t end = euc.find('\n', at);
            if (end == std::string::npos || end < 3) break;
            const char* bad[] = {"\xA4", "\x8F", "\x8F\xB0", "\xFF", "\x8E"};
            euc.insert(end, bad[(at / 2311) % 5]);
        }
        chunks[static_cast<size_t>(p)] = euc;
    }
    std::string whole = SKK_HEAD;
    for (const std::string& p : chunks) whole += p;
    ASSERT_GT(whole.size(), 400000u);
    ExchangeReport big;
    const std::string listing = imported(whole, SKK, &big);

    // The chunks alone, each after the line that opens its section.
    std::string expected;
    size_t lines = 0, words = 0;
    std::vector<ExchangeNote> read_notes, add_notes;
    const auto of_reading = [](const std::string& reason) {
        for (const char* head : {"lines ", "candidates ", "prefix ", "number "}) {
            if (reason.compare(0, strlen(head), head) == 0) return true;
        }
        return false;
    };
    int offset = 1;  // the head line
    for (int p = 0; p < CHUNKS; ++p) {
        ExchangeReport r;
        expected += imported(std::string(ari_at[p] ? ";; okuri-ari entries.\n" : ";; okuri-nasi entries.\n") +
                                 chunks[static_cast<size_t>(p)],
                             SKK, &r);
        lines += r.lines - 1;
        words += r.words;
        for (ExchangeNote note : r.notes) {
            note.line += offset - 1;
            (of_reading(note.reason) ? read_notes : add_notes).push_back(note);
        }
        offset += static_cast<int>(r.lines) - 1;
    }
    EXPECT_EQ(first_difference(listing, expected), "");
    EXPECT_EQ(big.lines, lines + 1);
    EXPECT_EQ(big.words, words);
    std::vector<ExchangeNote> got_read, got_add;
    for (const ExchangeNote& note : big.notes) (of_reading(note.reason) ? got_read : got_add).push_back(note);
    const auto same = [](const std::vector<ExchangeNote>& a, const std::vector<ExchangeNote>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].reason, b[i].reason) << i;
            EXPECT_EQ(a[i].line, b[i].line) << i << " " << a[i].reason;
            EXPECT_EQ(a[i].text, b[i].text) << i;
        }
    };
    same(got_read, read_notes);
    same(got_add, add_notes);
    EXPECT_GT(tally(big.skipped, "not EUC-JP"), 50u);
    EXPECT_GT(tally(big.skipped, "okuri-ari"), 1000u);
    EXPECT_GT(tally(big.noted, "annotations"), 50u);
    EXPECT_GT(big.words, 4096u * 8);  // enough for the shares

    // Ranked: the ranking file's words first, the rest after, each in the
    // file's order.
    std::string rank_text = ";; okuri-nasi entries.\n", ranked, rest;
    std::unordered_set<std::string> in_rank;
    for (size_t at = 0, k = 0; at < listing.size(); ++k) {
        const size_t end = listing.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = listing.substr(at, end + 1 - at);
        at = end + 1;
        const size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        const std::string r = line.substr(0, tab), w = line.substr(tab + 1, tab2 - tab - 1);
        if (k % 10 == 0 && w[0] != '@' && w.find('/') == std::string::npos) {
            rank_text += r + " /" + w + "/\n";
            ranked += line;
        } else {
            rest += line;
        }
    }
    ExchangeOptions options;
    ExchangeSource rank;
    rank.bytes = convert("EUC-JP", "UTF-8", rank_text);
    options.rank_with.push_back(rank);
    EXPECT_EQ(first_difference(imported(whole, SKK, nullptr, options), ranked + rest), "");
}

}  // namespace
