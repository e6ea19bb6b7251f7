// qiradic find DIC TEXT: the words whose text or reading holds TEXT.
#include <iostream>

#include "cli/commands.h"
#include "ops/dic_tools.h"

// As grep: 0 something matched, 1 nothing did, 2 the dictionary could not be
// read (what was found before the fault is still printed).
int run_find(int, char** argv) {
    const char* path = argv[1];
    std::string out;
    std::string err;
    std::string text;
    if (!from_terminal_text(argv[2], &text)) {
        not_locale_text("TEXT", argv[2]);
        return 2;
    }
    const bool ok = find_words(path, text, &out, &err);
    std::cout << to_terminal(out);
    if (!ok) {
        refuse_file(path, err);
        return 2;
    }
    return out.empty() ? 1 : 0;
}
