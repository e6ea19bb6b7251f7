#include "ops/build.h"

#include <set>

#include "dic/layout.h"
#include "listing/exact.h"
#include "listing/plain.h"
#include "ops/dic_tools.h"

namespace {

// Where the index ends: past its last record, in a layout or in a file's
// header.
int index_end_of(const DicLayout& layout) {
    int end = DIC_INDEX_AT;
    for (const LayoutIndexRecord& ir : layout.index) end += 3 + static_cast<int>(ir.reading.size());
    return end;
}

int index_end_of(const std::vector<uint8_t>& file) {
    const int count = file[DIC_INDEX_COUNT_AT] | file[DIC_INDEX_COUNT_AT + 1] << 8;
    int at = DIC_INDEX_AT;
    for (int i = 0; i < count && at < DIC_HEADER_SIZE; ++i) {
        at += 2;
        while (at < DIC_HEADER_SIZE && file[at] != 0) ++at;
        ++at;
    }
    return at;
}

// Puts the header's other bytes (all but the count and the index) from
// `from` into `file`, whose index must end by from_index_end.
bool take_header(std::vector<uint8_t>* file, const std::vector<uint8_t>& from, int from_index_end, const std::string& whose,
                 Fault* fault) {
    const int end = index_end_of(*file);
    if (end > from_index_end) {
        return fail(fault, FaultKind::TOO_BIG,
                    "the new index needs " + std::to_string(end - DIC_INDEX_AT) + " bytes, more than the " +
                        std::to_string(from_index_end - DIC_INDEX_AT) + " that " + whose + " had");
    }
    for (int i = 0; i < DIC_HEADER_SIZE; ++i) {
        const bool ours = (i >= DIC_INDEX_COUNT_AT && i < DIC_INDEX_COUNT_AT + 2) || (i >= DIC_INDEX_AT && i < from_index_end);
        if (!ours) (*file)[i] = from[i];
        if (i >= end && i < from_index_end) (*file)[i] = 0;
    }
    return true;
}

bool take_kept_header(std::vector<uint8_t>* file, const KeptHeader& kept, Fault* fault) {
    return take_header(file, kept.bytes, kept.index_end, kept.whose, fault);
}

// The words that dump --words lists: the records of the blocks the index
// names, in index order, each block once.
bool indexed_words(const DicLayout& layout, std::vector<DicWord>* out, size_t* left_out, Fault* fault) {
    std::set<int> done;
    std::vector<DicWord> words;
    for (const LayoutIndexRecord& ir : layout.index) {
        if (ir.block_no >= layout.blocks.size() || !done.insert(ir.block_no).second) continue;
        for (const LayoutRecord& r : layout.blocks[ir.block_no].records) {
            if (!split_listing_words(r.words, r.reading, &words)) {
                return fail(fault, FaultKind::DAMAGED, "--repack: this record's bytes do not split into words", r.line);
            }
            for (DicWord& w : words) out->push_back(std::move(w));
        }
        if (layout.blocks[ir.block_no].damaged) {
            return fail(fault, FaultKind::DAMAGED, "--repack: block " + std::to_string(ir.block_no) + " does not decode",
                        layout.blocks[ir.block_no].end_line);
        }
    }
    *left_out = 0;
    for (size_t n = 0; n < layout.blocks.size(); ++n) {
        if (done.count(static_cast<int>(n)) == 0) *left_out += layout.blocks[n].records.size();
    }
    return true;
}

// An exact listing: as its layout lines say, or (repack) its records afresh.
bool build_exact(const BuildRequest& request, BuildResult* result, Fault* fault) {
    DicLayout layout;
    Fault err;
    if (!parse_exact_listing(request.listing, &layout, &err)) return fail(fault, err.kind, err.reason, err.line);
    const KeptHeader* kept = request.kept;
    if (request.repack) {
        std::vector<DicWord> words;
        size_t left = 0;
        if (!indexed_words(layout, &words, &left, fault)) return false;
        // The room for the index: the kept header's, else the listing's own.
        const int room = kept != nullptr ? kept->index_end : index_end_of(layout);
        if (!build_dictionary(words, &result->file, &err, &result->stats, room)) return fail(fault, err.kind, err.reason, err.line);
        result->left_out = left;
        if (kept != nullptr) return take_kept_header(&result->file, *kept, fault);
        return take_header(&result->file, layout.header, index_end_of(layout), "the listing's index", fault);
    }
    if (!encode_layout(layout, &result->file, fault)) return false;
    result->stats = BuildStats{};
    std::vector<DicWord> words;
    for (const LayoutBlock& b : layout.blocks) {
        for (const LayoutRecord& r : b.records) {
            if (split_listing_words(r.words, r.reading, &words)) result->stats.words += words.size();
        }
        result->stats.records += b.records.size();
    }
    result->stats.blocks = layout.blocks.size();
    return kept == nullptr || take_kept_header(&result->file, *kept, fault);
}

// A plain listing: packed afresh; more words than one dictionary holds are
// refused with how much fits, or (fit) that much is built.
bool build_plain(const BuildRequest& request, BuildResult* result, Fault* fault) {
    std::vector<DicWord> words;
    Fault err;
    if (!parse_listing(request.listing, &words, &err)) return fail(fault, err.kind, err.reason, err.line);
    const int index_end = request.kept != nullptr ? request.kept->index_end : DIC_HEADER_SIZE;
    if (!build_dictionary(words, &result->file, &err, &result->stats, index_end)) {
        if (err.kind != FaultKind::TOO_BIG) return fail(fault, err.kind, err.reason, err.line);
        Fault fit_err;
        if (!build_fitting(words, &result->file, &fit_err, &result->stats, &result->fit, index_end)) {
            return fail(fault, fit_err.kind, fit_err.reason, fit_err.line);
        }
        if (!request.fit) {
            result->needs_fit = true;
            result->file.clear();
            return fail(fault, FaultKind::TOO_BIG, fit_summary(result->fit));
        }
    }
    return request.kept == nullptr || take_kept_header(&result->file, *request.kept, fault);
}

}  // namespace

bool read_kept_header(const char* old_path, KeptHeader* out, Fault* fault) {
    std::vector<uint8_t> old;
    DicLayout old_layout;
    std::string why;
    if (!read_dictionary_bytes(old_path, &old, &why)) return fail(fault, FaultKind::REFUSED, why);
    if (!decode_layout(old, &old_layout, fault)) return false;
    old.resize(DIC_HEADER_SIZE);
    out->bytes = std::move(old);
    out->index_end = index_end_of(old_layout);
    out->whose = old_path;
    return true;
}

bool build_from_listing(const BuildRequest& request, BuildResult* result, Fault* fault) {
    *result = BuildResult{};
    return listing_has_layout(request.listing) ? build_exact(request, result, fault) : build_plain(request, result, fault);
}
