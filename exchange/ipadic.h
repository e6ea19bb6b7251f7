// mecab-ipadic's word lists (a directory of EUC-JP CSV files) as a listing.
#pragma once

#include <string>

#include "exchange/exchange.h"

// The listing of the commonest words of the directory that one dictionary can
// hold (the largest prefix, by cost, whose dictionary fits the header), with
// a comment line first.  False with the reason when the directory cannot be
// read or no word fits.
bool import_ipadic(const std::string& dir, std::string* listing, ExchangeReport* report, std::string* err);
