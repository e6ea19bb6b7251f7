#include "ops/fit.h"

#include <string>

#include "shares/shares.h"

namespace {

// Records from which two steps of the halving are taken at once, on
// threads side by side (below it one probe is quicker than waking them).
constexpr size_t PROBES_APART_FROM = 20000;

// The cut of gathered records (gathered false: the gather's refusal).
bool fit_records(DicRecords& records, bool gathered, std::vector<uint8_t>* file, Fault* err, BuildStats* stats,
                 FitResult* fit, int index_end, bool build_cut) {
    const size_t total = records.records.size();
    fit->total_readings = total;
    if (!gathered) return false;
    const std::vector<PackedWord>& words = records.words->words;
    if (records_fit(records, total)) {
        if (!write_records(records, total, file, err, stats, index_end)) return false;
        fit->readings = total;
        fit->words = words.size();
        return true;
    }
    // lo readings fit, hi do not.  The halving probes the same counts as
    // building each half would, so the cut falls where it always has, even
    // where a longer prefix packs into fewer blocks.
    // A probe that does not fit may drop the readings it named and later
    // ones from the fit entries (used for nothing else): no later probe
    // keeps them.
    size_t lo = 0, hi = total;
    std::vector<DicFitEntry>& left = records.fit;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        const size_t was_hi = hi;
        if (left.size() < PROBES_APART_FROM) {
            (fit_entries_fit(left, mid) ? lo : hi) = mid;
        } else {
            // The probe and, side by side, the one that follows it either
            // way: two steps of the same halving at once.
            const size_t if_fits = hi - mid > 1 ? mid + (hi - mid) / 2 : 0;
            const size_t if_not = mid - lo > 1 ? lo + (mid - lo) / 2 : 0;
            const size_t probes[3] = {mid, if_fits, if_not};
            bool fits[3] = {false, false, false};
            run_shares(3, 3, [&](int, long from, long to) {
                for (long k = from; k < to; ++k) {
                    if (probes[k] != 0) fits[k] = fit_entries_fit(left, probes[k]);
                }
            });
            if (fits[0]) {
                lo = mid;
                if (if_fits != 0) (fits[1] ? lo : hi) = if_fits;
            } else {
                hi = mid;
                if (if_not != 0) (fits[2] ? lo : hi) = if_not;
            }
        }
        // The entries left are those of the readings named before the cut
        // they were last dropped at, one a reading, so a probe that does not
        // fit would drop left.size() - hi of them: they are dropped only
        // when that is a quarter of them or more (otherwise the pass costs
        // more than it saves the probes after it).
        if (hi < was_hi && left.size() - hi >= left.size() / 4) fit_entries_before(&left, hi);
    }
    // Even one reading does not fit: the whole listing's refusal.
    if (lo == 0) {
        write_records(records, total, file, err, stats, index_end);
        return false;
    }
    // The words kept, and the line of the first word of the first reading
    // left out (a record's words keep the order they came in).
    size_t kept_words = 0;
    for (const DicRecordSpan& r : records.records) {
        if (r.first_named < lo) kept_words += r.count;
        if (r.first_named == lo) fit->stop_line = words[records.order[r.first]].line;
    }
    fit->readings = lo;
    fit->words = kept_words;
    return !build_cut || write_records(records, lo, file, err, stats, index_end);
}

}  // namespace

bool build_fitting(const std::vector<DicWord>& words, std::vector<uint8_t>* file, Fault* err,
                   BuildStats* stats, FitResult* fit, int index_end, bool build_cut) {
    *fit = FitResult{};
    fit->total_words = words.size();
    DicRecords records;
    const bool gathered = gather_records(words, &records, err);
    return fit_records(records, gathered, file, err, stats, fit, index_end, build_cut);
}

bool build_fitting(const PackedWords& words, std::vector<uint8_t>* file, Fault* err,
                   BuildStats* stats, FitResult* fit, int index_end, bool build_cut) {
    *fit = FitResult{};
    fit->total_words = words.words.size();
    DicRecords records;
    const bool gathered = gather_records(words, &records, err);
    return fit_records(records, gathered, file, err, stats, fit, index_end, build_cut);
}

std::string fit_summary(const FitResult& fit) {
    return "the first " + std::to_string(fit.readings) + " of " + std::to_string(fit.total_readings) +
           " readings, in the order the listing first names them (" + std::to_string(fit.words) + " of " + std::to_string(fit.total_words) +
           " words) fit; the first reading left out is on line " + std::to_string(fit.stop_line);
}
