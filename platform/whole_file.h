// Inputs read whole: a listing, a text to import, an edited listing.
//
// An input is refused as it is read once it passes MAX_SOURCE_BYTES, and
// before anything is read where its size is known (a regular file) or where
// it cannot end (a device other than a terminal, such as /dev/zero): never
// held in memory first.  The limit is above the largest listing any
// dictionary can have: a dictionary holds at most 6144 + 32768 * 1024
// bytes, and no byte of it prints as more than 64 bytes of listing (a
// record of a 32-code reading written in \[HH] escapes, under which every
// 3 bytes are a word of one unit, prints about 173 bytes a word line), so
// that dump -> build always round-trips.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t MAX_SOURCE_BYTES = std::size_t{64} * (6144 + std::size_t{32768} * 1024);

// The whole file at path, or standard input for "-" (a listing or other
// input, never a dictionary); false when it cannot be read, errno telling
// why (EFBIG past MAX_SOURCE_BYTES, or a device that never ends).
bool read_whole_file(const char* path, std::string* out);
// The same for a path that must name a regular file (never standard input):
// false with EINVAL for anything else, a FIFO included, without blocking on
// it; with follow_link false, a symbolic link is refused too (ELOOP).
bool read_regular_file(const char* path, bool follow_link, std::string* out);
