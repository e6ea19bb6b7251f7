#include "ops/codes.h"

#include "dic/pos_catalogue.h"
#include "listing/plain.h"
#include "text/convert.h"

namespace {

// The colours of the legend's text (dic/pos_catalogue.h): a group name, a
// code in common use, plain.
enum class Colour { PLAIN, GROUP, COMMON };

struct Segment {
    Colour colour;
    std::string text;
};

// A legend line cut at its colour sequences (ESC [ ... m).
std::vector<Segment> segments_of(const std::string& line) {
    std::vector<Segment> out{{Colour::PLAIN, ""}};
    for (size_t i = 0; i < line.size();) {
        if (line[i] != '\033') {
            out.back().text += line[i++];
            continue;
        }
        const size_t m = line.find('m', i);
        if (m == std::string::npos) break;
        const std::string seq = line.substr(i, m + 1 - i);
        out.push_back({seq == "\033[22m" ? Colour::GROUP : seq == "\033[21m" ? Colour::COMMON : Colour::PLAIN, ""});
        i = m + 1;
    }
    return out;
}

// The codes of one legend line, each with its group: a group name in the
// group colour (after a lead such as "ﾕｰｻﾞ品詞:" where the line has one),
// then its codes in [ ], two hex digits each with an optional (note).  A
// line that starts with blanks goes on with the group of the line before.
void read_legend_line(const std::string& line, std::string* group, std::vector<PosCodeRow>* rows) {
    const bool goes_on = !line.empty() && line[0] == ' ';
    if (!goes_on) group->clear();
    bool in_codes = goes_on;
    std::string lead;
    bool named = false;
    for (const Segment& seg : segments_of(line)) {
        if (seg.colour == Colour::GROUP) {
            *group = lead.empty() ? seg.text : lead + " " + seg.text;
            named = true;
            continue;
        }
        const std::string& t = seg.text;
        if (!named && !goes_on && t.find(':') != std::string::npos) {
            lead = t.substr(0, t.find(':'));
            continue;
        }
        for (size_t i = 0; i < t.size();) {
            if (t[i] == '[' || t[i] == ']') {
                in_codes = t[i++] == '[';
            } else if (in_codes && i + 1 < t.size() && listing_hex_digit(t[i]) >= 0 && listing_hex_digit(t[i + 1]) >= 0) {
                PosCodeRow row{static_cast<uint8_t>(listing_hex_digit(t[i]) * 16 + listing_hex_digit(t[i + 1])), "", *group, "",
                               seg.colour == Colour::COMMON};
                i += 2;
                if (i < t.size() && t[i] == '(') {
                    const size_t close = t.find(')', i);
                    if (close == std::string::npos) break;
                    row.note = t.substr(i + 1, close - i - 1);
                    i = close + 1;
                }
                rows->push_back(row);
            } else {
                ++i;
            }
        }
    }
}

}  // namespace

std::vector<PosCodeRow> pos_code_rows() {
    std::vector<PosCodeRow> legend;
    std::string group;
    for (const char* const* l = pos_legend; *l != nullptr; ++l) {
        std::string line;
        sjis_to_utf8(*l, &line);
        read_legend_line(line, &group, &legend);
    }
    std::vector<PosCodeRow> out;
    for (unsigned c = 0; c < POS_CODE_COUNT; ++c) {
        if (!pos_code_valid(c)) continue;
        PosCodeRow row{static_cast<uint8_t>(c), "", "", "", false};
        sjis_to_utf8(pos_label(c), &row.label);
        for (const PosCodeRow& l : legend) {
            if (l.code == c) {
                row.group = l.group;
                row.note = l.note;
                row.common = l.common;
                break;
            }
        }
        out.push_back(row);
    }
    return out;
}
