// Inputs read whole: a listing, a text to import, an edited listing.  Each
// read stops at MAX_SOURCE_BYTES, so a device that never ends (/dev/zero)
// is refused, not held in memory.
#pragma once

#include <cstddef>
#include <string>

// The whole file at path, or standard input for "-" (a listing or other input,
// never a dictionary); false when it cannot be read, errno telling why (EFBIG
// past MAX_SOURCE_BYTES: the exact listing of the largest dictionary is about
// a tenth of that).
constexpr std::size_t MAX_SOURCE_BYTES = std::size_t{1} << 30;
bool read_whole_file(const char* path, std::string* out);
// The same for a path that must name a regular file (never standard input):
// false with EINVAL for anything else, a FIFO included, without blocking on
// it; with follow_link false, a symbolic link is refused too (ELOOP).
bool read_regular_file(const char* path, bool follow_link, std::string* out);
