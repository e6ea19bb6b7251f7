// screenshots OUT_DIR: runs qirapos on the demo dictionary in a pseudo-terminal
// and writes the three screens (the reading prompt, the word list with a
// highlight, the part-of-speech editor with its legend) as SVG pictures with
// their colours, 80 columns by 20 rows.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/pty_session.h"

namespace {

constexpr int CELL_W = 10;
constexpr int CELL_H = 20;
constexpr int ROWS = 20;
constexpr int COLS = 80;

// Index -1 is the terminal's default colour, the one case where the foreground flag matters: light
// for text, dark for background. Indexes without a case of their own come out light grey.
const char* palette(int index, bool foreground) {
    switch (index) {
        case 0: return "#1e1e1e";
        case 1: return "#e05050";
        case 3: return "#e5d33a";
        case 6: return "#3ac0e0";
        case -1: return foreground ? "#e5e5e5" : "#1e1e1e";
        default: return "#e5e5e5";
    }
}

// Covers element text only; quotes pass through, so the result does not suit an attribute value.
// Going byte by byte keeps UTF-8 whole, as its multibyte sequences hold no ASCII bytes.
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// SVG paints in document order, so the page background comes first, then each cell's background
// and its text, and the cursor outline last.
void write_svg(const PtySession& pty, const std::string& path, const std::string& title) {
    std::ofstream o(path);
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << COLS * CELL_W << "\" height=\"" << ROWS * CELL_H
      << "\" font-family=\"'Noto Sans Mono CJK JP','Source Han Mono','MS Gothic',monospace\" font-size=\"16\">\n";
    o << "<title>" << escape(title) << "</title>\n";
    o << "<rect width=\"100%\" height=\"100%\" fill=\"" << palette(-1, false) << "\"/>\n";
    for (int r = 1; r <= ROWS; ++r) {
        // No increment here: the body steps by the cell's width, so a double-width character at
        // column 5 is followed by column 7.
        for (int c = 1; c <= COLS;) {
            const ScreenCell cell = pty.cell_at(r, c);
            // Screen positions count from 1 and pixels from 0: row 3, column 5 lands at x 40, y
            // 40.
            const int x = (c - 1) * CELL_W;
            const int y = (r - 1) * CELL_H;
            int fg = cell.color.fg, bg = cell.color.bg;
            if (cell.reverse) std::swap(fg, bg);
            // The page rectangle already shows the default background, so only other colours need
            // their own.
            if (bg != -1) {
                o << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << cell.width * CELL_W << "\" height=\"" << CELL_H
                  << "\" fill=\"" << palette(bg, false) << "\"/>\n";
            }
            if (!cell.ch.empty() && cell.ch != " ") {
                // The y of SVG text is its baseline; 15 of the cell's 20 units leaves 5 below for
                // descenders.
                o << "<text x=\"" << x << "\" y=\"" << y + 15 << "\" fill=\"" << palette(fg, true) << "\"";
                // Holds a wide glyph to exactly two cells, whichever fallback font draws it.
                if (cell.width == 2) o << " textLength=\"" << 2 * CELL_W << "\" lengthAdjust=\"spacingAndGlyphs\"";
                o << ">" << escape(cell.ch) << "</text>\n";
            }
            c += cell.width;
        }
    }
    // The cursor, as a block outline.
    o << "<rect x=\"" << (pty.cursor_col() - 1) * CELL_W << "\" y=\"" << (pty.cursor_row() - 1) * CELL_H << "\" width=\""
      << CELL_W << "\" height=\"" << CELL_H << "\" fill=\"none\" stroke=\"#e5e5e5\"/>\n";
    o << "</svg>\n";
}

}  // namespace

// Each picture is taken after waiting for text that marks its screen. Returns 2 for wrong usage,
// and 1 when a checked wait fails or the program exits with a nonzero status.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: screenshots OUT_DIR\n";
        return 2;
    }
    const std::string out = argv[1];
    // The session gets a temporary copy, so the demo dictionary itself is not opened by the
    // program.
    const std::string dic = write_temp_file(read_bytes(DEMO_DIC_PATH));
    PtyOptions o;
    o.rows = ROWS;
    o.shell_text = "";
    PtySession pty({QIRAPOS_PATH, dic}, o);
    if (!pty.wait_row(3, "読み？")) return 1;
    pty.send_text("か");
    pty.wait_row(3, "読み？ か");
    write_svg(pty, out + "/prompt.svg", "qirapos: the reading prompt");
    pty.send_text("\r");
    if (!pty.wait_row(2, "＜か＞")) return 1;
    pty.send("3\r");
    if (!pty.wait_row(3, "単語？ 貸")) return 1;
    write_svg(pty, out + "/word-list.svg", "qirapos: the word list, entry 3 highlighted");
    pty.send("\r");
    if (!pty.wait_row(19, "ﾕｰｻﾞ品詞")) return 1;
    // The escape sequence is xterm's Shift+Delete; the codes typed after it produce the change the
    // picture shows.
    pty.send("\x1b[3;2~" "58 20\r");
    if (!pty.wait_row(2, "変更有り")) return 1;
    write_svg(pty, out + "/editor.svg", "qirapos: the part-of-speech editor with a parsed change");
    pty.send("\x1b\x1b\x1b");
    // Waits for the reading prompt so that the final RET is answered there and ends the program.
    pty.wait_row(3, "読み？");
    pty.send("\r");
    return pty.wait_exit() == 0 ? 0 : 1;
}
