// A model of the PC-98 console screen: plays the program's PC-98 byte stream
// onto a grid of 80 columns with each cell's colour, so that tests can say
// "row 2 from column 7 shows 仮名 in red".  Rows and columns count from 1.
#pragma once

#include <string>
#include <vector>

enum Pc98Color { PC98_NORMAL, PC98_RED, PC98_YELLOW, PC98_CYAN, PC98_HIGHLIGHT };

class Pc98Screen {
public:
    static constexpr int ROWS = 25;
    static constexpr int COLS = 80;

    Pc98Screen();
    void feed(const std::string& bytes);

    // The row as UTF-8 text, trailing blanks removed.
    std::string row(int r) const;
    // The text of columns c .. c + width - 1 of row r.
    std::string text(int r, int c, int width) const;
    Pc98Color color_at(int r, int c) const;
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    bool line_mode_20() const { return mode20_; }
    // Faults of the stream itself: sequences the PC-98 would not know, text
    // written below row 20.
    int unknown_sequences() const { return unknown_; }
    bool wrote_below_row_20() const { return below20_; }

private:
    struct Cell {
        std::string ch = " ";  // UTF-8; empty for the right half of a double-byte character
        Pc98Color color = PC98_NORMAL;
    };
    void put(const std::string& sjis, int width);
    void csi(const std::string& params, char final);
    Cell& at(int r, int c) { return cells_[(r - 1) * COLS + (c - 1)]; }
    const Cell& at(int r, int c) const { return cells_[(r - 1) * COLS + (c - 1)]; }

    std::vector<Cell> cells_;
    int row_ = 1, col_ = 1;
    Pc98Color color_ = PC98_NORMAL;
    bool mode20_ = false;
    int unknown_ = 0;
    bool below20_ = false;
    std::string pending_;
};
