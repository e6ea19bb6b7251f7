// qiradic codes: every part-of-speech code, its label and its group in the
// editor's legend, one a line: CODE, LABEL, GROUP and the legend's note,
// separated by tabs; a code in common use (yellow in the legend) marked *.
#include <cstdio>

#include "cli/commands.h"
#include "ops/codes.h"

int run_codes(int, char**) {
    char hex[4];
    for (const PosCodeRow& r : pos_code_rows()) {
        snprintf(hex, sizeof hex, "%02X", r.code);
        std::string line = std::string(hex) + "\t" + r.label + "\t" + r.group;
        if (!r.note.empty()) line += " (" + r.note + ")";
        if (r.common) line += " *";
        out_write(to_terminal(line) + "\n");
    }
    return 0;
}
