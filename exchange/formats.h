// The readers, writers and recognisers of the formats, each defined in its
// format's file and named only by the table of formats (formats.cc).
#pragma once

#include "exchange/exchange.h"

// tabbed.cc: Mozc's and MS-IME's tab-separated lines.
bool mozc_read(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
               std::string* listing, ExchangeReport* report, Fault* fault);
void mozc_write(const ExchangeFormat& format, const DicWordLists& words, const ExchangeOptions& options,
                std::vector<std::string>* pieces, ExchangeReport* report);
bool msime_read(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
                std::string* listing, ExchangeReport* report, Fault* fault);
void msime_write(const ExchangeFormat& format, const DicWordLists& words, const ExchangeOptions& options,
                 std::vector<std::string>* pieces, ExchangeReport* report);
bool msime_recognises(const ExchangeSource& source);

// skk.cc: SKK-JISYO.
bool skk_read(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
              std::string* listing, ExchangeReport* report, Fault* fault);
void skk_write(const ExchangeFormat& format, const DicWordLists& words, const ExchangeOptions& options,
               std::vector<std::string>* pieces, ExchangeReport* report);
bool skk_recognises(const ExchangeSource& source);

// anthy.cc: Anthy's private dictionary, as anthy-dic-tool dumps and loads it.
bool anthy_read(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
                std::string* listing, ExchangeReport* report, Fault* fault);
void anthy_write(const ExchangeFormat& format, const DicWordLists& words, const ExchangeOptions& options,
                 std::vector<std::string>* pieces, ExchangeReport* report);
bool anthy_recognises(const ExchangeSource& source);

// ipadic.cc: mecab-ipadic's directory of CSV files.
bool ipadic_read(const ExchangeFormat& format, const ExchangeSource& source, const ExchangeOptions& options,
                 std::string* listing, ExchangeReport* report, Fault* fault);
bool ipadic_recognises(const ExchangeSource& source);
