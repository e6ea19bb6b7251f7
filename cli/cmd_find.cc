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
    const bool ok = find_words(path, from_terminal(argv[2]), &out, &err);
    std::cout << to_terminal(out);
    if (!ok) {
        refuse_file(path, err);
        return 2;
    }
    return out.empty() ? 1 : 0;
}
