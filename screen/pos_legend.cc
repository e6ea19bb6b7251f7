// Showing the part-of-speech legend: rows 7 to 19, each from column 1.  Kept
// apart from the catalogue's tables so that the tools can use the labels
// without the console.
#include "screen/screen.h"

void show_pos_legend() {
    for (int i = 0; pos_legend[i] != nullptr; ++i) console_printf("\033[%d;1H%s", LEGEND_FIRST_ROW + i, pos_legend[i]);
}
