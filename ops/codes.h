// The part-of-speech codes as the editor's legend shows them: every code
// that has a label, with the legend's group it stands in and its note there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CodeRow {
    uint8_t code;
    std::string label;  // UTF-8, as find shows it: "[名サ23]"
    std::string group;  // the legend's group: "名詞"; "" for a code it does not show
    std::string note;   // the legend's note after the code: "サ" of "23(サ)", or ""
    bool common;        // a code in common use (the legend's highlight)
};

// Every valid code, in order of its value.
std::vector<CodeRow> part_of_speech_codes();
