// sjis_source IN OUT: copies a C++ source written in UTF-8, turning every
// non-ASCII character inside a string or character literal into the octal
// escapes of its Shift-JIS (code page 932) bytes.  Comments and code outside
// literals are copied unchanged.  Octal escapes take at most three digits, so
// a digit that follows one stays a character of its own.
//
// A character that has no Shift-JIS form is an error: the build stops.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "text/convert.h"
#include "text/utf8.h"

namespace {

bool to_sjis(iconv_t cd, const std::string& ch, std::string* out) {
    char buf[8];
    size_t len = sizeof buf;
    if (!convert_piece(cd, ch.data(), ch.size(), buf, &len)) return false;
    for (const char* p = buf; p < buf + len; ++p) {
        char esc[8];
        snprintf(esc, sizeof esc, "\\%03o", static_cast<unsigned char>(*p));
        *out += esc;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sjis_source IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "sjis_source: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string src = ss.str();
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == NO_ICONV) {
        std::cerr << "sjis_source: no CP932 converter\n";
        return 1;
    }
    enum { CODE, STRING, CHAR, LINE_COMMENT, BLOCK_COMMENT } state = CODE;
    std::string out;
    int line = 1;
    for (size_t i = 0; i < src.size();) {
        const char c = src[i];
        const char next = i + 1 < src.size() ? src[i + 1] : 0;
        if (c == '\n') ++line;
        switch (state) {
            case CODE:
                if (c == '"') state = STRING;
                else if (c == '\'') state = CHAR;
                else if (c == '/' && next == '/') state = LINE_COMMENT;
                else if (c == '/' && next == '*') state = BLOCK_COMMENT;
                out += c;
                ++i;
                continue;
            case LINE_COMMENT:
                if (c == '\n') state = CODE;
                out += c;
                ++i;
                continue;
            case BLOCK_COMMENT:
                if (c == '*' && next == '/') {
                    out += "*/";
                    i += 2;
                    state = CODE;
                    continue;
                }
                out += c;
                ++i;
                continue;
            case STRING:
            case CHAR: {
                if (c == '\\') {
                    out += c;
                    out += next;
                    i += 2;
                    continue;
                }
                if ((state == STRING && c == '"') || (state == CHAR && c == '\'')) state = CODE;
                const size_t n = utf8_sequence_length(static_cast<uint8_t>(c));
                if (n <= 1 || i + n > src.size()) {
                    out += c;
                    ++i;
                    continue;
                }
                if (!to_sjis(cd, src.substr(i, n), &out)) {
                    std::cerr << argv[1] << ":" << line << ": character without a Shift-JIS form\n";
                    return 1;
                }
                i += n;
                continue;
            }
        }
    }
    iconv_close(cd);
    std::ofstream o(argv[2], std::ios::binary);
    o << "// Generated from " << argv[1] << " by sjis_source: edit that file.\n";
    o << "#line 1 \"" << argv[1] << "\"\n";
    o << out;
    return o ? 0 : 1;
}
