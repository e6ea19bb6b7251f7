#include "ops/fit.h"

#include <string>
#include <unordered_map>

namespace {

// The words of the first n readings (by first appearance), in listing order.
std::vector<DicWord> first_readings(const std::vector<DicWord>& words, const std::vector<size_t>& rank,
                                        size_t n) {
    std::vector<DicWord> out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (rank[i] < n) out.push_back(words[i]);
    }
    return out;
}

}  // namespace

bool build_fitting(const std::vector<DicWord>& words, std::vector<uint8_t>* file, Fault* err,
                   BuildStats* stats, FitResult* fit, int index_end) {
    *fit = FitResult{};
    fit->total_words = words.size();
    std::unordered_map<std::string, size_t> rank_of;
    std::vector<size_t> rank(words.size());
    std::vector<int> first_line;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string key(words[i].reading.begin(), words[i].reading.end());
        const auto [it, fresh] = rank_of.emplace(key, rank_of.size());
        if (fresh) first_line.push_back(words[i].line);
        rank[i] = it->second;
    }
    fit->total_readings = rank_of.size();
    if (build_dictionary(words, file, err, stats, index_end)) {
        fit->readings = fit->total_readings;
        fit->words = words.size();
        return true;
    }
    if (err->kind != FaultKind::TOO_BIG) return false;
    // lo readings fit, hi do not.
    size_t lo = 0, hi = fit->total_readings;
    Fault e;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (build_dictionary(first_readings(words, rank, mid), file, &e, stats, index_end)) {
            lo = mid;
        } else if (e.kind == FaultKind::TOO_BIG) {
            hi = mid;
        } else {
            *err = e;
            return false;
        }
    }
    if (lo == 0) return false;  // *err: even one reading does not fit
    const std::vector<DicWord> kept = first_readings(words, rank, lo);
    if (!build_dictionary(kept, file, err, stats, index_end)) return false;
    fit->readings = lo;
    fit->words = kept.size();
    fit->stop_line = first_line[lo];
    return true;
}

std::string fit_summary(const FitResult& fit) {
    return "the first " + std::to_string(fit.readings) + " of " + std::to_string(fit.total_readings) +
           " readings, in the order the listing first names them (" + std::to_string(fit.words) + " of " + std::to_string(fit.total_words) +
           " words) fit; the first reading left out is on line " + std::to_string(fit.stop_line);
}
