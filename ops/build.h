// Building a dictionary's bytes from a listing's text: a plain listing
// packed afresh (or as much of it as one dictionary holds), an exact one as
// its layout lines say or (repack) its records packed afresh, with the other
// header bytes of an old dictionary kept when asked.  Nothing is read from
// or written to a file here but the old dictionary whose header is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dic/writer.h"
#include "ops/fit.h"
#include "platform/fault.h"

// The header a build keeps (--header-from): the old dictionary's header bytes
// and where its index ends, the room the new index has.
struct KeptHeader {
    std::vector<uint8_t> bytes;  // the old header, DIC_HEADER_SIZE bytes
    int index_end = 0;
    std::string whose;  // the old dictionary's path, for the refusal
};

// Reads the dictionary at old_path once for the header it gives; false with
// the reason (the path not in it).
bool read_kept_header(const char* old_path, KeptHeader* out, Fault* fault);

struct BuildRequest {
    std::string listing;               // the listing's text, plain or exact
    const KeptHeader* kept = nullptr;  // the header to keep, or null
    bool repack = false;               // an exact listing's records packed afresh
    bool fit = false;                  // a plain listing: as much as one dictionary holds
};

struct BuildResult {
    std::vector<uint8_t> file;  // the dictionary's bytes
    BuildStats stats;
    // How much of a plain listing one dictionary holds: fit.stop_line > 0
    // when readings were left out (fit), or (needs_fit) would have to be.
    FitResult fit;
    bool needs_fit = false;  // refused: the words need more than one dictionary
    // repack: records of blocks that no index record names, left out (set
    // once the records are packed, even when the header is then refused).
    size_t left_out = 0;
};

// The bytes of the dictionary the request makes; false with the fault (its
// line is the listing's, 0 when it concerns none).  A plain listing too big
// for one dictionary without fit is refused (TOO_BIG) with needs_fit and
// *result's fit saying how much would fit.
bool build_from_listing(const BuildRequest& request, BuildResult* result, Fault* fault);
