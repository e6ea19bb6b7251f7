/*
 * Turns a listing's text into the bytes of a dictionary file by one of two paths, chosen by
 * whether the text carries layout lines. An exact listing becomes a layout that is encoded as it
 * stands, or split into words and packed again; a plain listing becomes packed words fitted into
 * one dictionary. Either path can end by laying another header around the new index. That header
 * is read beforehand, because the end of its index limits the room for the new one.
 */
#include "ops/build.h"

#include <set>

#include "dic/dic.h"
#include "dic/layout.h"
#include "listing/exact.h"
#include "listing/plain.h"
#include "ops/dic_tools.h"

namespace {

bool fail_with(Fault* fault, const Fault& err) {
    if (fault != nullptr) *fault = err;
    return false;
}

int index_end_of(const DicLayout& layout) {
    int end = DIC_INDEX_AT;
    // A record is a 2-byte block number, the reading and a NUL, so readings of 2 and 4 codes end
    // the index at DIC_INDEX_AT + 5 + 7.
    for (const LayoutIndexRecord& ir : layout.index) end += 3 + static_cast<int>(ir.reading.size());
    return end;
}

int index_end_of(const std::vector<uint8_t>& file) {
    const int count = file[DIC_INDEX_COUNT_AT] | file[DIC_INDEX_COUNT_AT + 1] << 8;
    int at = DIC_INDEX_AT;
    for (int i = 0; i < count && at < DIC_HEADER_SIZE; ++i) {
        // The block number is stepped over before the search for the NUL, since either of its
        // bytes may itself be 0.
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
    // Tested before a byte is copied, so a refusal leaves the file as built; an index that ends
    // exactly at from_index_end still fits.
    if (end > from_index_end) {
        return fail(fault, FaultKind::TOO_BIG,
                    "the new index needs " + std::to_string(end - DIC_INDEX_AT) + " bytes, more than the " +
                        std::to_string(from_index_end - DIC_INDEX_AT) + " that " + whose + " had");
    }
    for (int i = 0; i < DIC_HEADER_SIZE; ++i) {
        const bool ours = (i >= DIC_INDEX_COUNT_AT && i < DIC_INDEX_COUNT_AT + 2) || (i >= DIC_INDEX_AT && i < from_index_end);
        if (!ours) (*file)[i] = from[i];
        // With a 12-byte index in a room of 20, offsets 12 to 19 from DIC_INDEX_AT become 0, and
        // from 20 on the bytes are the other header's.
        if (i >= end && i < from_index_end) (*file)[i] = 0;
    }
    return true;
}

bool take_kept_header(std::vector<uint8_t>* file, const KeptHeader& kept, Fault* fault) {
    return take_header(file, kept.bytes, kept.index_end, kept.whose, fault);
}

// The words that dump --words lists: the records of the blocks the index
// names, in index order, each block once.  *left_out counts the records of
// the blocks no index record names.
bool indexed_words(const DicLayout& layout, std::vector<DicWord>* out, size_t* left_out, Fault* fault) {
    std::set<int> done;
    std::vector<DicWord> words;
    for (const LayoutIndexRecord& ir : layout.index) {
        // A block number past the layout's blocks adds no words and is not refused.
        if (ir.block_no >= layout.blocks.size() || !done.insert(ir.block_no).second) continue;
        for (const LayoutRecord& r : layout.blocks[ir.block_no].records) {
            if (!split_listing_words(r.words, r.reading, &words)) {
                return fail(fault, FaultKind::DAMAGED, "--repack: this record's bytes do not split into words", r.line);
            }
            for (DicWord& w : words) out->push_back(std::move(w));
        }
        // Tested after the block's records, so a record that does not split is reported first,
        // with its own line. A damaged block outside the index does not stop the repack.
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

// An exact listing: its layout as it says, or (repack) its words afresh.
bool build_exact(const BuildRequest& rq, BuildResult* out, Fault* fault) {
    DicLayout layout;
    Fault err;
    if (!parse_exact_listing(*rq.text, &layout, &err)) return fail_with(fault, err);
    if (rq.repack) {
        std::vector<DicWord> words;
        size_t left_out = 0;
        if (!indexed_words(layout, &words, &left_out, fault)) return false;
        // The room for the index: the kept header's, else the listing's own.
        const int room = rq.kept != nullptr ? rq.kept->index_end : index_end_of(layout);
        if (!build_dictionary(words, &out->file, &err, &out->stats, room)) return fail_with(fault, err);
        out->left_out = left_out;
        if (rq.kept != nullptr) return take_kept_header(&out->file, *rq.kept, fault);
        return take_header(&out->file, layout.header, index_end_of(layout), "the listing's index", fault);
    }
    if (!encode_layout(layout, &out->file, fault)) return false;
    out->stats = BuildStats{};
    std::vector<DicWord> words;
    for (const LayoutBlock& b : layout.blocks) {
        for (const LayoutRecord& r : b.records) {
            // A record whose words do not split is no failure here: it counts as a record but adds
            // no words.
            if (split_listing_words(r.words, r.reading, &words)) out->stats.words += words.size();
        }
        out->stats.records += b.records.size();
    }
    out->stats.blocks = layout.blocks.size();
    return rq.kept == nullptr || take_kept_header(&out->file, *rq.kept, fault);
}

bool build_plain(const BuildRequest& rq, BuildResult* out, Fault* fault) {
    PackedWords words;
    Fault err;
    // When spent is given the text may be empty after this call, so nothing below may read
    // rq.text.
    if (!parse_listing_packed(*rq.text, &words, &err, 0, rq.spent)) return fail_with(fault, err);
    const int index_end = rq.kept != nullptr ? rq.kept->index_end : DIC_HEADER_SIZE;
    // More words than one dictionary holds: how much fits, from the same
    // pass, and built only when asked.
    if (!build_fitting(words, &out->file, &err, &out->stats, &out->fit, index_end, rq.fit)) return fail_with(fault, err);
    if (out->fit.stop_line > 0 && !rq.fit) {
        // Tells this TOO_BIG from the one take_header gives, where cut stays false.
        out->cut = true;
        return fail(fault, FaultKind::TOO_BIG, "the words need more than one dictionary: " + fit_summary(out->fit));
    }
    return rq.kept == nullptr || take_kept_header(&out->file, *rq.kept, fault);
}

}  // namespace

bool read_kept_header(const char* old_path, KeptHeader* out, Fault* fault) {
    std::vector<uint8_t> old;
    DicLayout old_layout;
    if (!read_dictionary_bytes(old_path, &old, fault)) return false;
    if (!decode_layout(old, &old_layout, fault)) return false;
    // The blocks are dropped only now, because decode_layout needs the whole file.
    old.resize(DIC_HEADER_SIZE);
    out->bytes = std::move(old);
    out->index_end = index_end_of(old_layout);
    out->whose = old_path;
    return true;
}

bool build_from_listing(const BuildRequest& request, BuildResult* result, Fault* fault) {
    // repack has no effect on a plain listing, nor fit and spent on an exact one.
    return listing_has_layout(*request.text) ? build_exact(request, result, fault) : build_plain(request, result, fault);
}
