// Fuzz target: arbitrary bytes as a Mozc, MS-IME or SKK text (the first byte
// picks the format and the options).  Import must give a listing that parses
// and builds, exporting that listing to Mozc or MS-IME and importing it again
// must give the same listing back, and its SKK and Anthy exports must read
// back as listings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dic/writer.h"
#include "exchange/exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const ExchangeFormat* const formats[] = {exchange_format_named("mozc"), exchange_format_named("msime"),
                                                    exchange_format_named("skk"), exchange_format_named("anthy")};
    // The bit 0x10 picks anthy; else the byte modulo 3 one of the others.
    const ExchangeFormat& format = *formats[(data[0] & 0x10) != 0 ? 3 : data[0] % 3];
    ExchangeOptions options;
    options.stored_forms = (data[0] & 0x04) != 0;
    options.default_code = (data[0] & 0x08) != 0 ? 0x78 : 0x20;
    ExchangeSource source;
    source.bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string listing;
    ExchangeReport report;
    Fault fault;
    if (!import_words(source, format, options, &listing, &report, &fault)) abort();

    std::vector<DicWord> words;
    Fault err;
    if (!parse_listing(listing, &words, &err)) abort();
    if (words.size() != report.words) abort();
    std::vector<uint8_t> file;
    BuildStats stats;
    if (!words.empty() && !build_dictionary(words, &file, &err, &stats) && err.kind != FaultKind::TOO_BIG) {
        abort();
    }

    // Both tab-separated formats give the listing back unchanged.
    for (const ExchangeFormat* out : {formats[0], formats[1]}) {
        std::string exported, again;
        ExchangeReport r2, r3;
        export_words(words, *out, options, &exported, &r2);
        source.bytes = exported;
        if (!import_words(source, *out, options, &again, &r3, &fault)) abort();
        if (again != listing || !r2.skipped.empty() || !r3.skipped.empty()) abort();
    }
    // SKK and Anthy keep no codes; what they are given reads back as a
    // listing of no more words than there were, Anthy's without a skip.
    for (const ExchangeFormat* out : {formats[2], formats[3]}) {
        std::string exported, again;
        ExchangeReport r2, r3;
        export_words(words, *out, options, &exported, &r2);
        source.bytes = exported;
        if (!import_words(source, *out, options, &again, &r3, &fault)) abort();
        std::vector<DicWord> back;
        if (!parse_listing(again, &back, &err) || back.size() > words.size()) abort();
        if (!r3.skipped.empty() && out == formats[3]) abort();
    }
    return 0;
}
