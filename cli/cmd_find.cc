// qiradic find DIC TEXT
#include <iostream>

#include "cli/commands.h"
#include "ops/dic_tools.h"

// As grep: 0 something matched, 1 nothing did, 2 the dictionary could not be
// read (what was found before the fault is still printed).
int run_find(int, char** argv) {
    std::string out;
    std::string err;
    std::string text;
    if (!from_terminal_text(argv[2], &text)) {
        not_locale_text("TEXT", argv[2]);
        return 2;
    }
    const bool ok = find_words(argv[1], text, &out, &err);
    std::cout << to_terminal(out);
    if (!ok) {
        refuse_file(argv[1], err);
        return 2;
    }
    return out.empty() ? 1 : 0;
}
