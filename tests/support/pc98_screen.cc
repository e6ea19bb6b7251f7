/*
 * Plays a Shift-JIS byte stream onto a grid of cells held as UTF-8. feed() cuts the stream into
 * control bytes, escape sequences and characters; csi() moves the cursor, erases or sets the
 * colour, and put() writes a character at the cursor in the current colour. Cursor, colour and an
 * unfinished tail carry over from one feed() to the next, so a stream may be cut anywhere.
 * Sequences outside the model are counted and the play goes on.
 */
#include "tests/support/pc98_screen.h"

#include <cstdlib>
#include <map>

#include "kana/kana.h"
#include "text/convert.h"
#include "ops/dic_tools.h"
#include "listing/plain.h"

Pc98Screen::Pc98Screen() : cells_(ROWS * COLS) {}

void Pc98Screen::put(const std::string& sjis, int width) {
    // A wide character at column 80 needs column 81, so it wraps first. A narrow one fits there
    // and leaves col_ at 81; the wrap comes with the next character.
    if (col_ + width - 1 > COLS) {
        col_ = 1;
        ++row_;
    }
    // The model does not scroll: text past the last row is dropped.
    if (row_ > ROWS) return;
    if (row_ > 20) below20_ = true;
    // Conversions are cached: the fuzz targets play long streams.
    static std::map<std::string, std::string> cache;
    auto it = cache.find(sjis);
    if (it == cache.end()) {
        std::string converted;
        if (!sjis_to_utf8(sjis, &converted) || converted.empty()) converted = "?";
        it = cache.emplace(sjis, converted).first;
    }
    const std::string& u = it->second;
    at(row_, col_).ch = u;
    at(row_, col_).color = color_;
    // The right half holds no text, so text() gives the character once, but has the colour, so
    // color_at() answers for both halves.
    if (width == 2) {
        at(row_, col_ + 1).ch = "";
        at(row_, col_ + 1).color = color_;
    }
    col_ += width;
}

void Pc98Screen::csi(const std::string& p, char final) {
    auto num = [](const std::string& s, int dflt) { return s.empty() ? dflt : atoi(s.c_str()); };
    const size_t semi = p.find(';');
    const std::string a = p.substr(0, semi);
    const std::string b = semi == std::string::npos ? "" : p.substr(semi + 1);
    switch (final) {
        case 'H':
            row_ = num(a, 1);
            col_ = num(b, 1);
            if (row_ < 1 || row_ > ROWS || col_ < 1 || col_ > COLS) ++unknown_;
            return;
        case 'K': {
            // 2 clears the whole row, no parameter clears from the cursor on; the cursor stays and
            // cleared cells lose their colour.
            const int from = p == "2" ? 1 : col_;
            if (!p.empty() && p != "2") ++unknown_;
            for (int c = from; c <= COLS; ++c) at(row_, c) = Cell{};
            return;
        }
        case 'D': col_ = std::max(1, col_ - num(p, 1)); return;
        case 'm':
            // The parameter string is compared whole, so a combined one such as 31;43 counts as
            // unknown.
            if (p.empty()) color_ = PC98_NORMAL;
            else if (p == "31") color_ = PC98_RED;
            else if (p == "21") color_ = PC98_YELLOW;
            else if (p == "22") color_ = PC98_CYAN;
            else if (p == "43") color_ = PC98_HIGHLIGHT;
            else ++unknown_;
            return;
        case 'h':
        case 'l':
            if (p == ">3") mode20_ = final == 'h';
            else ++unknown_;
            return;
        default: ++unknown_; return;
    }
}

void Pc98Screen::feed(const std::string& bytes) {
    pending_ += bytes;
    size_t i = 0;
    const std::string& s = pending_;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0x1B) {
            if (i + 1 >= s.size()) break;
            if (s[i + 1] == '*') {
                cells_.assign(ROWS * COLS, Cell{});
                row_ = col_ = 1;
                i += 2;
                continue;
            }
            if (s[i + 1] != '[') {
                ++unknown_;
                // Only the escape byte is skipped; the byte after it is played as itself.
                ++i;
                continue;
            }
            // Parameters run up to the first byte outside 0x20-0x3F, the final one. In ESC [ 5 ; 7
            // H, j stops at i + 5 and csi() gets "5;7" and H.
            size_t j = i + 2;
            while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) <= 0x3F) ++j;
            if (j >= s.size()) break;
            csi(s.substr(i + 2, j - i - 2), s[j]);
            i = j + 1;
            continue;
        }
        if (b == 0x08) {
            col_ = std::max(1, col_ - 1);
        } else if (b == 0x0C) {
            col_ = std::min(COLS, col_ + 1);
        } else if (b == '\r') {
            col_ = 1;
        } else if (b == '\n') {
            ++row_;
        } else if (b < 0x20 || b == 0x7F) {
            ++unknown_;
        } else if (is_sjis_lead(b)) {
            // A lead byte alone waits for its second half in the next feed().
            if (i + 1 >= s.size()) break;
            put(s.substr(i, 2), 2);
            i += 2;
            continue;
        } else {
            put(s.substr(i, 1), 1);
        }
        ++i;
    }
    // s refers to pending_ itself; substr makes a copy before the assignment changes it.
    pending_ = s.substr(i);
}

std::string Pc98Screen::text(int r, int c, int width) const {
    std::string out;
    for (int k = c; k < c + width && k <= COLS; ++k) out += at(r, k).ch;
    return out;
}

std::string Pc98Screen::row(int r) const {
    std::string out = text(r, 1, COLS);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

Pc98Color Pc98Screen::color_at(int r, int c) const { return at(r, c).color; }
