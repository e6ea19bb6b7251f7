// Building as much of a listing as one dictionary can hold.
//
// The header's index addresses a limited number of blocks.  A listing that
// needs more is cut at a record: the words of its first N readings, taken in
// the order the listing first names them, for the largest N whose dictionary
// still fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dic/writer.h"
#include "listing/plain.h"

struct FitResult {
    size_t readings = 0, total_readings = 0;  // readings kept, readings in the listing
    size_t words = 0, total_words = 0;        // words kept, words in the listing
    int stop_line = 0;  // the listing line of the first reading left out (0 when all fit)
};

// Builds the largest prefix of readings that fits (the same prefix whatever
// index_end, which only moves where blocks split: see build_dictionary).
// The words are checked and encoded once; the cut is found from the
// records' sizes (records_fit), and only the part kept is written.  False
// with *err when the listing fails for another reason than its size, or
// when even the first reading does not fit.  *fit tells how much was kept
// (fit->stop_line > 0: the words were cut).  With build_cut false a listing
// that must be cut is not written: *file and *stats stay as they were, and
// *fit still tells where the cut falls.
bool build_fitting(const std::vector<DicWord>& words, std::vector<uint8_t>* file, Fault* err,
                   BuildStats* stats, FitResult* fit, int index_end = DIC_HEADER_SIZE, bool build_cut = true);

// The same for words packed as a listing is read.
bool build_fitting(const PackedWords& words, std::vector<uint8_t>* file, Fault* err,
                   BuildStats* stats, FitResult* fit, int index_end = DIC_HEADER_SIZE, bool build_cut = true);

// How much of the listing one dictionary holds: "the first N of M readings
// (W of X words) fit; the first reading left out is on line L".
std::string fit_summary(const FitResult& fit);
