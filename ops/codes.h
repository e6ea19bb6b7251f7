// The part-of-speech codes as the editor's legend shows them: every valid
// code with its label, the legend group it stands in, and the legend's note
// beside it (a conjugation, a kind of name), in code order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PosCodeRow {
    uint8_t code;
    std::string label;  // UTF-8, as the editor shows it: "[名詞20]"
    std::string group;  // the legend's group: "名詞", "ﾕｰｻﾞ品詞 人名"; empty when the legend has none
    std::string note;   // the legend's note after the code: "形", "サ変"; mostly empty
    bool common;        // shown in the legend as a code in common use
};

std::vector<PosCodeRow> pos_code_rows();
