// The report of an export or import: tallies by reason and their text for
// standard error.
#include <cstdio>

#include "exchange/exchange.h"
#include "exchange/words.h"

void exchange_tally(std::vector<ExchangeTally>* tallies, const std::string& reason, int line, const std::string& text) {
    constexpr size_t EXAMPLES = 3;
    for (ExchangeTally& t : *tallies) {
        if (t.reason != reason) continue;
        ++t.count;
        const bool same_line = line > 0 && t.examples.back().line == line;
        if (t.examples.size() < EXAMPLES && !same_line) t.examples.push_back({line, text});
        return;
    }
    tallies->push_back(ExchangeTally{reason, 1, {{line, text}}});
}

namespace {

// A source line as it may reach a terminal: control characters as '?', at
// most about 100 bytes, cut at a character.
std::string shown(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size() && out.size() < 100) {
        const size_t at = i;
        uint32_t cp = 0;
        if (!next_code_point(text, &i, &cp) || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) out += '?';
        else out += text.substr(at, i - at);
    }
    if (i < text.size()) out += "...";
    return out;
}

}  // namespace

std::string exchange_report_text(const ExchangeReport& report, const std::string& source, bool import) {
    std::string out;
    char buf[256];
    if (import) {
        out += "qiradic: " + source + ": " + counted(report.lines, "line") + " read, " + counted(report.words, "word") + " written\n";
    } else {
        out += "qiradic: " + source + ": " + counted(report.lines, "word") + " read, " + counted(report.words, "line") + " written\n";
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const ExchangeTally& t : pass == 0 ? report.skipped : report.noted) {
            snprintf(buf, sizeof buf, "qiradic: %s: %s %zu: ", source.c_str(), pass == 0 ? "skipped" : "noted", t.count);
            out += buf + t.reason + "\n";
            for (const ExchangeTally::Example& e : t.examples) {
                if (e.line > 0) snprintf(buf, sizeof buf, "qiradic: %s:%d:   ", source.c_str(), e.line);
                else snprintf(buf, sizeof buf, "qiradic: %s:   ", source.c_str());
                out += buf + shown(e.text) + "\n";
            }
        }
    }
    return out;
}
