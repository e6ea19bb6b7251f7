// qiradic find DIC TEXT: the words whose text or reading holds TEXT.
#include <iostream>

#include "cli/commands.h"
#include "ops/dic_tools.h"

// As grep: 0 something matched, 1 nothing did, 2 the dictionary could not be
// read (what was found before the fault is still printed) or TEXT could not.
int run_find(int, char** argv) {
    const char* path = argv[1];
    std::string text;
    if (const int status = operand_text(argv[2], &text, 2); status != 0) return status;
    std::string out;
    std::string err;
    const bool ok = find_words(path, text, &out, &err);
    std::cout << to_terminal(out);
    if (!ok) {
        refuse_file(path, err);
        return 2;
    }
    return out.empty() ? 1 : 0;
}
