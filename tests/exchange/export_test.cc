// Export's own machinery against what it replaces: the EUC-JP forms of
// readings and words against iconv over the text they stand for, and the
// words written a share each on a few threads against the same words
// written as one list, text, report and notes alike.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dic/writer.h"
#include "exchange/exchange.h"
#include "exchange/words.h"
#include "text/convert.h"
#include "text/sjis.h"

namespace {

// EUC-JP as export wrote it through iconv: CP932's forms of JIS X 0208
// characters in EUC-JP's, ゔ as う゛ when asked, the whole text at once.
bool iconv_euc_jp(const std::string& utf8, bool voiced_mark, std::string* out) {
    std::string jis;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        if (!next_code_point(utf8, &i, &cp)) return false;
        if (cp == 0x3094 && voiced_mark) {
            jis += "う゛";
            continue;
        }
        switch (cp) {
            case 0xFF5E: cp = 0x301C; break;
            case 0x2225: cp = 0x2016; break;
            case 0xFF0D: cp = 0x2212; break;
            case 0x2015: cp = 0x2014; break;
            case 0xFFE0: cp = 0x00A2; break;
            case 0xFFE1: cp = 0x00A3; break;
            case 0xFFE2: cp = 0x00AC; break;
            default: break;
        }
        append_utf8(&jis, cp);
    }
    return convert_text("EUC-JP", "UTF-8", jis, out);
}

// A word of no codes (a skip lists it, so its codes point somewhere).
ExportWord word_of(const std::vector<uint8_t>& reading, const std::string& units) {
    static const uint8_t NO_CODES[1] = {};
    return ExportWord{reading.data(), reading.size(), units.data(), units.size(), NO_CODES, 0, 0};
}

// Every reading code alone and after ゔ, both with and without the voiced
// mark: the table's bytes are iconv's, and a code that stands for no
// character has none.
TEST(Export, ReadingEucJpIsIconvs) {
    for (int voiced = 0; voiced < 2; ++voiced) {
        for (int c = 0; c < 256; ++c) {
            for (const std::vector<uint8_t>& r : {std::vector<uint8_t>{static_cast<uint8_t>(c)},
                                                  std::vector<uint8_t>{0x55, static_cast<uint8_t>(c), 0x56}}) {
                std::string text, want, got;
                const bool has_text = reading_text(r.data(), r.size(), &text);
                const bool has = has_text && iconv_euc_jp(text, voiced != 0, &want);
                ASSERT_EQ(reading_euc_jp(r.data(), r.size(), voiced != 0, &got), has) << c;
                if (has) {
                    ASSERT_EQ(got, want) << c;
                }
            }
        }
    }
}

// Every unit of one byte and every Shift-JIS pair, alone and beside others,
// and the renderings of readings (@hira, @kata, @half) of every code: where
// word_text gives the word a text, word_euc_jp gives iconv's form of it.
TEST(Export, WordEucJpIsIconvs) {
    const std::vector<uint8_t> reading{0x0C, 0x55, 0x2A};
    size_t checked = 0, without = 0;
    const auto check = [&](const std::vector<uint8_t>& r, const std::string& units) {
        std::string text, want, got;
        if (!word_text(units.data(), units.size(), r.data(), r.size(), &text)) return;
        const bool has = iconv_euc_jp(text, false, &want);
        ASSERT_EQ(word_euc_jp(word_of(r, units), &got), has) << std::hex << units.size();
        if (has) {
            ASSERT_EQ(got, want);
        }
        ++checked;
        without += !has;
    };
    for (int b = 0; b < 256; ++b) check(reading, std::string{'\x80', static_cast<char>(b)});
    for (int a = 0x81; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            const std::string unit{static_cast<char>(a), static_cast<char>(b)};
            check(reading, unit);
            if (b % 17 == 0) check(reading, "\x88\x9F" + unit + "\x80" "A");
        }
    }
    for (int kind = 1; kind <= 3; ++kind) {
        for (int c = 0; c < 256; ++c) {
            check(std::vector<uint8_t>{static_cast<uint8_t>(c), 0x0C}, std::string{'\x81', static_cast<char>(kind)});
        }
    }
    EXPECT_GT(checked, 9000u);
    EXPECT_GT(without, 0u);  // NEC's row 13, user-defined characters
}

// The EUC-JP text made straight from the units: the same skips, with their
// reasons, as export_texts, and the same bytes and answer as word_euc_jp,
// over every 2-byte unit alone and among others, renderings of readings,
// an empty word and a reading that stands for no text.
TEST(Export, TextsEucJpAreExportTextsAndWordEucJp) {
    size_t skipped = 0, without = 0, with = 0;
    const auto check = [&](const std::vector<uint8_t>& r, const std::string& units) {
        const ExportWord w = word_of(r, units);
        ExchangeReport want_report, got_report;
        ReadingText want_reading, got_reading;
        std::string word, want, got;
        bool has = false;
        const bool want_kept = export_texts(w, &want_report, &want_reading, &word);
        const bool want_has = want_kept && word_euc_jp(w, &want);
        const bool got_kept = export_texts_euc_jp(w, &got_report, &got_reading, &got, &has);
        ASSERT_EQ(got_kept, want_kept) << std::hex << units.size();
        ASSERT_EQ(got_report.skipped.size(), want_report.skipped.size());
        for (size_t i = 0; i < got_report.skipped.size(); ++i) {
            EXPECT_EQ(got_report.skipped[i].reason, want_report.skipped[i].reason);
        }
        if (!want_kept) {
            ++skipped;
            return;
        }
        ASSERT_TRUE(got_reading.ok);
        ASSERT_TRUE(got_reading.text.empty());  // judged, not made
        ASSERT_EQ(has, want_has);
        if (has) {
            ASSERT_EQ(got, want);
        }
        ++(has ? with : without);
    };
    const std::vector<uint8_t> reading{0x0C, 0x55, 0x2A};
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string unit{static_cast<char>(a), static_cast<char>(b)};
            check(reading, unit);
            if (b % 13 == 0) check(reading, "\x88\x9F" + unit + "\x80" "A");
            if (b % 29 == 0) check(reading, unit + "\xF0\x40" "\x88\x9F");
        }
    }
    for (int kind = 1; kind <= 3; ++kind) {
        for (int c = 0; c < 256; ++c) {
            check(std::vector<uint8_t>{static_cast<uint8_t>(c), 0x0C}, std::string{'\x81', static_cast<char>(kind)});
        }
    }
    check(reading, "");
    check(reading, "\x88");
    check(std::vector<uint8_t>{0x0C, 0x00}, "\x88\x9F");
    EXPECT_GT(skipped, 1000u);
    EXPECT_GT(with, 8000u);
    EXPECT_GT(without, 0u);  // NEC's row 13, user-defined characters
}

// UTF-8 text, broken and whole: the same answer as iconv, and its bytes.
TEST(Export, EucJpBytesIsIconvs) {
    std::mt19937 rng(3);
    const std::vector<std::string> pieces = {"か", "ゔ", "～", "―", "¬", "①", "髙", "a", "/", "\xE3\x81", "\x80",
                                             "ｶ", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "丂", "\\", "~"};
    for (int t = 0; t < 5000; ++t) {
        std::string s;
        for (int k = 0, n = static_cast<int>(rng() % 6); k < n; ++k) s += pieces[rng() % pieces.size()];
        for (int voiced = 0; voiced < 2; ++voiced) {
            std::string want, got;
            const bool has = iconv_euc_jp(s, voiced != 0, &want);
            ASSERT_EQ(euc_jp_bytes(s, voiced != 0, &got), has) << s;
            if (has) {
                ASSERT_EQ(got, want) << s;
            }
        }
    }
}

// Many words of every sort: readings of every code, units across the whole
// Shift-JIS space (some standing for nothing, some without an EUC-JP form),
// every code, readings SKK and Anthy cannot take, the same reading apart.
std::vector<DicWord> many_words() {
    std::mt19937 rng(17);
    std::vector<DicWord> words;
    const std::vector<std::vector<uint8_t>> odd = {{0xBB, 0x02}, {0xA3, 0x0C}, {0xBE, 0x0C, 0x32}, {0x0C, 0xBE},
                                                   {0xBD, 0x02}, {0x01}, {0x55, 0x56}, {0x0C, 0x0C}};
    for (int i = 0; i < 12000; ++i) {
        DicWord w;
        if (i % 50 == 7) {
            w.reading = odd[rng() % odd.size()];
        } else {
            for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
                w.reading.push_back(rng() % 8 == 0 ? static_cast<uint8_t>(0xA1 + rng() % 94) : static_cast<uint8_t>(2 + rng() % 85));
            }
        }
        const int n = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < n; ++k) {
            const auto u = rng() % 10;
            if (u == 0) {
                w.units += std::string{'\x80', static_cast<char>(0x20 + rng() % 0xC0)};
            } else if (u == 1 && k == 0 && n == 1) {
                w.units = std::string{'\x81', static_cast<char>(1 + rng() % 3)};
            } else if (u == 2) {
                w.units += std::string{'\x80', "/;(\")"[rng() % 5]};  // what SKK escapes or reads as Lisp
            } else {
                const auto lead = static_cast<char>(0x81 + rng() % 0x7C);
                w.units += std::string{lead, static_cast<char>(0x40 + rng() % 0xBD)};
            }
        }
        for (int k = 0, c = static_cast<int>(rng() % 4); k < c; ++k) w.codes.push_back(static_cast<uint8_t>(1 + rng() % 0x7F));
        w.attribute = static_cast<uint8_t>(rng() % 3 == 0 ? 5 : 0);
        words.push_back(w);
    }
    return words;
}

// The words as one list, as a small export holds them.
DicWordLists one_list(const std::vector<DicWord>& words) {
    DicWordLists lists(1);
    for (const DicWord& w : words) {
        DicWordRef r{};
        r.reading_at = static_cast<uint32_t>(lists[0].bytes.size());
        lists[0].bytes.insert(lists[0].bytes.end(), w.reading.begin(), w.reading.end());
        r.at = static_cast<uint32_t>(lists[0].bytes.size());
        lists[0].bytes.insert(lists[0].bytes.end(), w.units.begin(), w.units.end());
        lists[0].bytes.push_back(w.attribute);
        lists[0].bytes.insert(lists[0].bytes.end(), w.codes.begin(), w.codes.end());
        r.reading_len = static_cast<uint16_t>(w.reading.size());
        r.units_len = static_cast<uint16_t>(w.units.size());
        r.code_count = static_cast<uint16_t>(w.codes.size());
        r.attribute = w.attribute;
        lists[0].words.push_back(r);
    }
    return lists;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& p : pieces) out += p;
    return out;
}

TEST(Export, SharesWriteWhatOneListWrites) {
    const std::vector<DicWord> words = many_words();
    const DicWordLists shares = word_lists_of(words);
    ASSERT_GT(shares.size(), 1u);
    const DicWordLists one = one_list(words);
    for (const char* name : {"mozc", "msime", "skk", "anthy"}) {
        for (const char* encoding : {"", "utf-8", "euc-jp"}) {
            for (int every = 0; every < 2; ++every) {
                ExchangeOptions options;
                options.encoding = encoding;
                options.every_note = every != 0;
                options.stored_forms = every != 0;
                const ExchangeFormat& format = *exchange_format_named(name);
                std::vector<std::string> a, b;
                ExchangeReport ra, rb;
                export_word_lists(shares, format, options, &a, &ra);
                export_word_lists(one, format, options, &b, &rb);
                const std::string what = std::string(name) + " " + encoding + (every ? " every note" : "");
                ASSERT_TRUE(joined(a) == joined(b)) << what;
                // Handed out piece by piece as it is made, the same text.
                std::string emitted;
                ExchangeOptions streamed = options;
                streamed.emit = [&emitted](const std::string& piece) { emitted += piece; };
                std::vector<std::string> none;
                ExchangeReport rc;
                export_word_lists(shares, format, streamed, &none, &rc);
                EXPECT_TRUE(none.empty()) << what;
                ASSERT_TRUE(emitted == joined(b)) << what;
                EXPECT_EQ(exchange_report_text(rc, "W", false), exchange_report_text(rb, "W", false)) << what;
                EXPECT_EQ(exchange_report_text(ra, "W", false), exchange_report_text(rb, "W", false)) << what;
                EXPECT_FALSE(ra.skipped.empty()) << what;
                // Every note, in the order made, where they are all kept.
                if (every != 0) {
                    EXPECT_GT(ra.notes.size(), 100u) << what;
                    EXPECT_TRUE(exchange_notes_text(ra, "W") == exchange_notes_text(rb, "W")) << what;
                }
            }
        }
    }
}

}  // namespace
