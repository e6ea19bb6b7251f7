// The encoders into EUC-JP and UTF-16LE against iconv itself: every code
// point alone, the batch of many at once, and text with bytes that are no
// character.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/convert.h"
#include "text/encode.h"
#include "text/utf8.h"

namespace {

// What iconv gives for one code point: its EUC-JP bytes, or "" with false.
bool iconv_euc_jp(iconv_t cd, uint32_t cp, std::string* out) {
    char utf8[UTF8_MAX_LENGTH];
    const size_t n = utf8_encode(cp, utf8);
    char buf[16];
    size_t len = sizeof buf;
    out->clear();
    if (n == 0 || !convert_piece(cd, utf8, n, buf, &len)) return false;
    out->assign(buf, len);
    return true;
}

// Every code point up to U+10FFFF, surrogates and all, alone and in
// batches that mix those with a form and those without.
TEST(Encode, EucJpFormOfEveryCodePointIsIconvs) {
    iconv_t cd = iconv_open("EUC-JP", "UTF-8");
    ASSERT_NE(cd, NO_ICONV);
    std::vector<uint32_t> batch;
    std::vector<std::string> want;
    size_t with_form = 0;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        std::string expected;
        const bool has = iconv_euc_jp(cd, cp, &expected);
        const EucJpForm f = euc_jp_form(cp);
        ASSERT_EQ(std::string(f.bytes, f.len), expected) << std::hex << cp;
        ASSERT_EQ(f.len != 0, has && !expected.empty()) << std::hex << cp;
        with_form += f.len != 0;
        // The batches: each plane's first pages, the kana and CJK rows whole,
        // and the surrogates among the characters about them.
        if (cp < 0x3400 || (cp >= 0x4E00 && cp < 0xA000) || (cp >= 0xFF00 && cp < 0x10100) ||
            (cp >= 0xD780 && cp < 0xE080 && cp % 3 == 0) || cp >= 0x10FF80) {
            batch.push_back(cp);
            want.push_back(expected);
        }
    }
    EXPECT_GT(with_form, 12000u);  // JIS X 0208, 0212, half-width katakana, ASCII
    iconv_close(cd);
    std::vector<EucJpForm> forms(batch.size());
    euc_jp_forms(batch.data(), batch.size(), forms.data());
    for (size_t i = 0; i < batch.size(); ++i) {
        ASSERT_EQ(std::string(forms[i].bytes, forms[i].len), want[i]) << std::hex << batch[i];
    }
    // A batch of only refused code points, and an empty one.
    const uint32_t none[] = {0xD800, 0x110000, 0xE000, 0x1F600};
    EucJpForm f[4];
    euc_jp_forms(none, 4, f);
    for (const EucJpForm& x : f) EXPECT_EQ(x.len, 0);
    euc_jp_forms(none, 0, f);
    // Past U+10FFFF and surrogates between characters with a form.
    const uint32_t mixed[] = {0x3042, 0x110000, 0x4E9C, 0xDC00, 0x41, 0xFFFFFFFF, 0x3044};
    EucJpForm m[7];
    euc_jp_forms(mixed, 7, m);
    for (size_t i = 0; i < 7; ++i) {
        std::string expected;
        iconv_t one = iconv_open("EUC-JP", "UTF-8");
        iconv_euc_jp(one, mixed[i], &expected);
        iconv_close(one);
        EXPECT_EQ(std::string(m[i].bytes, m[i].len), expected) << std::hex << mixed[i];
        EXPECT_EQ(m[i].len != 0, i % 2 == 0) << std::hex << mixed[i];
    }
}

std::string iconv_utf16le(const std::string& in, bool* whole) {
    std::string out;
    *whole = convert_text("UTF-16LE", "UTF-8", in, &out);
    return out;
}

// Text of every code point (a page at a time), text with supplementary
// characters, and text broken at random places: the same bytes as iconv,
// and the same answer whether every byte was a character.
TEST(Encode, Utf16leIsIconvs) {
    std::vector<std::string> texts;
    for (uint32_t page = 0; page < 0x110000; page += 0x100) {
        std::string t;
        for (uint32_t cp = page; cp < page + 0x100; ++cp) {
            char b[UTF8_MAX_LENGTH];
            t.append(b, utf8_encode(cp, b));
        }
        texts.push_back(t);
    }
    texts.push_back("あい\tqira:00:20\r\n!Microsoft IME\r\n");
    texts.push_back("\xF0\x9F\x98\x80\xE4\xB8\x80z");
    // Bytes that start no whole character: a lone continuation, a lead cut
    // short, an overlong form, a surrogate, a code point past U+10FFFF.
    const std::vector<std::string> broken = {"\x80", "\xE3\x81", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                             "\xFF", "\xE3", "\xF0\x9F\x98"};
    std::mt19937 rng(5);
    for (int t = 0; t < 2000; ++t) {
        std::string s;
        for (int k = 0, n = static_cast<int>(rng() % 6); k < n; ++k) {
            s += rng() % 2 ? broken[rng() % broken.size()] : std::string("かa\xF0\x9F\x98\x80");
        }
        texts.push_back(s);
    }
    for (const std::string& t : texts) {
        bool whole = false;
        const std::string expected = iconv_utf16le(t, &whole);
        std::string got = "\xFF\xFE";
        EXPECT_EQ(append_utf8_as_utf16le(t.data(), t.size(), &got), whole);
        ASSERT_EQ(got, "\xFF\xFE" + expected) << t.size();
    }
}

}  // namespace
