// The table of formats.  Adding a format is a row here and a file with its
// reader, writer and recogniser (declared in formats.h).
#include "exchange/formats.h"

#include "exchange/words.h"

// Without --format, import takes the first row that recognises the source
// (a row's recogniser looks only at what sets its format apart), and else
// the first row, Mozc's, which is also what export writes by default.
const ExchangeFormat EXCHANGE_FORMATS[] = {
    // name  recognises  read  write  part of speech  directory  ranks
    {"mozc", nullptr, mozc_read, mozc_write, PosSystem::MOZC, false, false},
    {"msime", msime_recognises, msime_read, msime_write, PosSystem::MSIME, false, false},
    {"skk", skk_recognises, skk_read, skk_write, PosSystem::NONE, false, true},
    {"anthy", anthy_recognises, anthy_read, anthy_write, PosSystem::ANTHY, false, false},
    {"ipadic", ipadic_recognises, ipadic_read, nullptr, PosSystem::NONE, true, false},
};
const size_t EXCHANGE_FORMAT_COUNT = sizeof EXCHANGE_FORMATS / sizeof EXCHANGE_FORMATS[0];

const ExchangeFormat* exchange_format_named(const std::string& name) {
    for (const ExchangeFormat& f : EXCHANGE_FORMATS) {
        if (name == f.name) return &f;
    }
    return nullptr;
}

const ExchangeFormat& guess_exchange_format(const ExchangeSource& source) {
    for (const ExchangeFormat& f : EXCHANGE_FORMATS) {
        if (f.recognises != nullptr && f.recognises(source)) return f;
    }
    return EXCHANGE_FORMATS[0];
}

std::string exchange_format_names(bool import) {
    std::vector<const char*> names;
    for (const ExchangeFormat& f : EXCHANGE_FORMATS) {
        if ((import ? f.read != nullptr : f.write != nullptr)) names.push_back(f.name);
    }
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out;
}

void export_words(const std::vector<DicWord>& words, const ExchangeFormat& format, const ExchangeOptions& options,
                  std::string* out, ExchangeReport* report) {
    std::vector<std::string> pieces;
    export_word_lists(word_lists_of(words), format, options, &pieces, report);
    join_pieces(&pieces, out);
}

void export_word_lists(const DicWordLists& words, const ExchangeFormat& format, const ExchangeOptions& options,
                       std::vector<std::string>* pieces, ExchangeReport* report) {
    pieces->clear();
    format.write(format, words, options, pieces, report);
}

bool import_words(const ExchangeSource& source, const ExchangeFormat& format, const ExchangeOptions& options,
                  std::string* listing, ExchangeReport* report, Fault* fault) {
    listing->clear();
    return format.read(format, source, options, listing, report, fault);
}
