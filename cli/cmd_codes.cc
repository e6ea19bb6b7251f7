// qiradic codes: every part-of-speech code, one a line: the code, its label,
// and the editor's legend group with its note there ("*" after a code the
// legend marks as in common use).
#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "ops/codes.h"

int run_codes(int, char**) {
    for (const CodeRow& r : part_of_speech_codes()) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02X", r.code);
        std::string line = std::string(hex) + "\t" + r.label + "\t" + r.group;
        if (!r.note.empty()) line += " (" + r.note + ")";
        if (r.common) line += " *";
        std::cout << to_terminal(line) << "\n";
    }
    return 0;
}
