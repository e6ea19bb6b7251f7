// Building a dictionary file from a listing's text: a plain listing's
// words, or an exact listing's layout lines (or, with repack, its records
// afresh), the header's other bytes kept from an old dictionary when asked.
// The caller reads the listing and writes the file.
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
    const std::string* text = nullptr;  // the listing, plain or exact
    std::string* spent = nullptr;       // the same text, when it may be let go once read (see parse_listing_packed)
    const KeptHeader* kept = nullptr;   // the header to keep, or null
    bool repack = false;  // an exact listing's records packed afresh
    bool fit = false;     // a plain listing too big for one dictionary: what fits
};

struct BuildResult {
    std::vector<uint8_t> file;
    BuildStats stats;
    FitResult fit;         // fit.stop_line > 0: the words were cut there
    bool cut = false;      // the words need more than one dictionary, and fit was not asked
    size_t left_out = 0;   // repack: records of blocks that no index record names
};

// The dictionary's bytes.  False with the listing's line and the reason;
// kind TOO_BIG with cut set when a part would fit (fit tells how much).
bool build_from_listing(const BuildRequest& request, BuildResult* result, Fault* fault);
