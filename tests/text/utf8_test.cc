// UTF-8: whole well-formed characters only.
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace {

TEST(Utf8, DecodesWholeWellFormedCharactersOnly) {
    struct Case {
        std::string bytes;
        size_t len;  // 0: not a character
        uint32_t cp;
    } cases[] = {
        {"A", 1, 0x41},
        {"\xC2\xA9", 2, 0xA9},
        {"か", 3, 0x304B},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC0\x80", 0, 0},          // overlong NUL
        {"\xE0\x80\x80", 0, 0},      // overlong
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xE3\x81", 0, 0},          // cut short
        {"\xE3\x41\x8B", 0, 0},      // not a continuation byte
        {"\x80", 0, 0},              // a continuation byte alone
        {"\xFF", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        uint32_t cp = 0;
        EXPECT_EQ(utf8_decode(c.bytes.data(), c.bytes.size(), &cp), c.len);
        if (c.len > 0) {
            EXPECT_EQ(cp, c.cp);
            char out[UTF8_MAX_LENGTH];
            ASSERT_EQ(utf8_encode(cp, out), c.len);
            EXPECT_EQ(std::string(out, c.len), c.bytes);
        }
    }
    char out[UTF8_MAX_LENGTH];
    EXPECT_EQ(utf8_encode(0xD800, out), 0u);
    EXPECT_EQ(utf8_encode(0x110000, out), 0u);
    // The sequence length of every lead byte agrees with the decoder: a byte
    // starts a sequence exactly when some continuation makes it a character.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const size_t n = utf8_sequence_length(static_cast<uint8_t>(b));
        bool starts_one = false;
        for (int second = 0x80; second <= 0xBF && !starts_one; ++second) {
            const std::string s{static_cast<char>(b), static_cast<char>(second), '\x80', '\x80'};
            uint32_t cp;
            starts_one = utf8_decode(s.data(), b < 0x80 ? 1 : n == 0 ? 4 : n, &cp) != 0;
        }
        EXPECT_EQ(n != 0, starts_one);
    }
}

}  // namespace
