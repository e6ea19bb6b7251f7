// The report of an export or import: tallies by reason, their text for
// standard error, and every note for a notes file.
#include <cstdio>

#include "exchange/exchange.h"
#include "exchange/words.h"

namespace {

constexpr size_t EXAMPLES = EXCHANGE_EXAMPLES;
constexpr size_t EXAMPLE_BYTES = 100;  // of a line shown on standard error

// Reasons are matched by their whole text, so every call for one reason must pass the same wording
// or the report splits it into two tallies. The search is linear, which suits a handful of
// distinct reasons.
void tally(std::vector<ExchangeTally>* tallies, bool skipped, std::string_view reason, int line,
           std::string_view text, std::string_view kind, std::string_view file) {
    ExchangeTally* t = nullptr;
    for (ExchangeTally& x : *tallies) {
        if (x.reason == reason) t = &x;
    }
    if (t == nullptr) {
        tallies->push_back(ExchangeTally{std::string(reason), 0, {}, {}, 0, 0, {}});
        // Taken only after push_back, which may move the tallies and leave an earlier pointer
        // dangling.
        t = &tallies->back();
    }
    ++t->count;
    if (line > 0 && (line != t->last_line || file != t->last_file)) {
        ++t->lines;
        t->last_line = line;
        t->last_file = file;
    }
    // A line that gives several notes of one reason is shown once.
    const bool same_line = !t->examples.empty() && line > 0 && t->examples.back().line == line &&
                           t->examples.back().file == file;
    if (t->examples.size() < EXAMPLES && !same_line) {
        t->examples.push_back(
            ExchangeNote{skipped, std::string(reason), std::string(kind), std::string(file), line, std::string(text)});
    }
    // A note without a kind has raised count but no kind's number, so the kinds may add up to less
    // than count.
    if (kind.empty()) return;
    for (auto& k : t->kinds) {
        if (k.first == kind) {
            ++k.second;
            return;
        }
    }
    t->kinds.emplace_back(kind, 1);
}

// Tallied always; kept whole only for a report that keeps its notes (the
// notes file's), so that an import of many notes copies no line for them.
void add(ExchangeReport* report, bool skipped, std::string_view reason, int line, std::string_view text,
         std::string_view kind, std::string_view file) {
    tally(skipped ? &report->skipped : &report->noted, skipped, reason, line, text, kind, file);
    if (!report->keep_notes) return;
    report->notes.push_back(
        ExchangeNote{skipped, std::string(reason), std::string(kind), std::string(file), line, std::string(text)});
}

// "SOURCE:LINE:", "SOURCE/FILE:LINE:" or "SOURCE:" for a dictionary word.
std::string where(const std::string& source, const ExchangeNote& n) {
    std::string out = source;
    if (!n.file.empty()) out += "/" + n.file;
    if (n.line > 0) out += ":" + std::to_string(n.line);
    return out + ":";
}

}  // namespace

void exchange_skip(ExchangeReport* report, std::string_view reason, int line, std::string_view text,
                   std::string_view kind, std::string_view file) {
    add(report, true, reason, line, text, kind, file);
}

void exchange_note(ExchangeReport* report, std::string_view reason, int line, std::string_view text,
                   std::string_view kind, std::string_view file) {
    add(report, false, reason, line, text, kind, file);
}

namespace {

// exchange_shown's text appended to *out.
void append_shown(std::string* out, std::string_view text, size_t limit) {
    const size_t start = out->size();
    size_t i = 0;
    // The limit is measured on the bytes written since start, because *out may already hold other
    // text. It is checked before each character, so none is cut in half: with a limit of 100 and
    // 99 bytes written, a three-byte kana still goes in and makes 102.
    while (i < text.size() && (limit == 0 || out->size() - start < limit)) {
        const size_t at = i;
        uint32_t cp = 0;
        // The loop relies on next_code_point moving i forward on undecodable bytes too; otherwise
        // it would never end.
        if (!next_code_point(text, &i, &cp)) out->push_back('?');
        else if (cp == '\t') out->append("\\t");
        else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) out->push_back('?');
        else out->append(text.substr(at, i - at));
    }
    if (i < text.size()) out->append("...");
}

}  // namespace

std::string exchange_shown(const std::string& text, size_t limit) {
    std::string out;
    append_shown(&out, text, limit);
    return out;
}

std::string exchange_report_text(const ExchangeReport& report, const std::string& source, bool import) {
    std::string out;
    // The two counters swap meaning with the direction: on export, lines holds the words read and
    // words the lines written.
    if (import) {
        out += "qiradic: " + source + ": " + counted(report.lines, "line") + " read, " + counted(report.words, "word") + " written\n";
    } else {
        out += "qiradic: " + source + ": " + counted(report.lines, "word") + " read, " + counted(report.words, "line") + " written\n";
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const ExchangeTally& t : pass == 0 ? report.skipped : report.noted) {
            out += "qiradic: " + source + ": " + (pass == 0 ? "skipped " : "noted ") + std::to_string(t.count) + ": " +
                   t.reason;
            for (size_t k = 0; k < t.kinds.size(); ++k) {
                out += (k == 0 ? ": " : ", ") + t.kinds[k].first + " " + std::to_string(t.kinds[k].second);
            }
            // Left out when it would tell nothing new: three notes on three lines show no line
            // count, three notes on two lines do.
            if (t.lines > 0 && t.lines != t.count) out += " (in " + counted(t.lines, "line") + ")";
            out += "\n";
            for (const ExchangeNote& e : t.examples) {
                out += "qiradic: " + where(source, e) + "   " + exchange_shown(e.text, EXAMPLE_BYTES) + "\n";
            }
            if (t.count > t.examples.size()) {
                out += "qiradic: " + source + ":   and " + std::to_string(t.count - t.examples.size()) +
                       " more (--notes FILE lists every one)\n";
            }
        }
    }
    return out;
}

// Gives an empty string unless keep_notes was set while the notes were added; the tallies are not
// used here.
std::string exchange_notes_text(const ExchangeReport& report, const std::string& source) {
    std::string out;
    for (const ExchangeNote& n : report.notes) {
        out += source;
        if (!n.file.empty()) {
            out += '/';
            out += n.file;
        }
        if (n.line > 0) {
            // Room enough for a 32-bit int: the colon, at most ten digits and the closing zero
            // take 12 bytes.
            char number[16];
            const int len = snprintf(number, sizeof number, ":%d", n.line);
            out.append(number, static_cast<size_t>(len));
        }
        out += n.skipped ? ": skipped: " : ": noted: ";
        out += n.reason;
        if (!n.kind.empty()) {
            out += " (";
            out += n.kind;
            out += ')';
        }
        out += ": ";
        append_shown(&out, n.text, 0);
        out += '\n';
    }
    return out;
}
