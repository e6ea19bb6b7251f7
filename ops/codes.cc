#include "ops/codes.h"

#include <cstring>

#include "dic/pos_catalogue.h"
#include "text/convert.h"

namespace {

constexpr const char* GROUP_ON = "\033[22m";   // a group's name follows
constexpr const char* COMMON_ON = "\033[21m";  // a code in common use follows
constexpr const char* COLOUR_OFF = "\033[m";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one legend line (UTF-8): each code on it, two hex digits standing
// alone, gets the group named last (on this line or, for a line that goes
// on with the one before, on that) and its note in parentheses.
void read_legend_line(const std::string& line, std::string* group, std::vector<CodeRow>* rows) {
    bool common = false;
    for (size_t i = 0; i < line.size();) {
        if (line.compare(i, strlen(GROUP_ON), GROUP_ON) == 0) {
            const size_t from = i + strlen(GROUP_ON);
            const size_t to = line.find(COLOUR_OFF, from);
            if (to == std::string::npos) return;
            *group = line.substr(from, to - from);
            i = to + strlen(COLOUR_OFF);
            continue;
        }
        if (line.compare(i, strlen(COMMON_ON), COMMON_ON) == 0) {
            common = true;
            i += strlen(COMMON_ON);
            continue;
        }
        if (line.compare(i, strlen(COLOUR_OFF), COLOUR_OFF) == 0) {
            common = false;
            i += strlen(COLOUR_OFF);
            continue;
        }
        const bool alone_before = i == 0 || hex_value(line[i - 1]) < 0;
        if (alone_before && i + 1 < line.size() && hex_value(line[i]) >= 0 && hex_value(line[i + 1]) >= 0 &&
            (i + 2 == line.size() || hex_value(line[i + 2]) < 0)) {
            CodeRow row{static_cast<uint8_t>(hex_value(line[i]) * 16 + hex_value(line[i + 1])), "", *group, "", common};
            i += 2;
            if (i < line.size() && line[i] == '(') {
                const size_t close = line.find(')', i);
                if (close != std::string::npos) {
                    row.note = line.substr(i + 1, close - i - 1);
                    i = close + 1;
                }
            }
            rows->push_back(row);
            continue;
        }
        ++i;
    }
}

}  // namespace

std::vector<CodeRow> part_of_speech_codes() {
    std::vector<CodeRow> shown;
    std::string group;
    for (const char* const* l = pos_legend; *l != nullptr; ++l) {
        std::string line;
        sjis_to_utf8(*l, &line);
        read_legend_line(line, &group, &shown);
    }
    std::vector<CodeRow> rows;
    for (unsigned c = 0; c < POS_CODE_COUNT; ++c) {
        if (!pos_code_valid(c)) continue;
        CodeRow row{static_cast<uint8_t>(c), "", "", "", false};
        for (const CodeRow& s : shown) {
            if (s.code == c) row = s;
        }
        sjis_to_utf8(pos_label(c), &row.label);
        rows.push_back(row);
    }
    return rows;
}
