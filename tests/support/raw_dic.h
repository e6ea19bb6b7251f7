// Dictionaries written byte by byte, for tests whose point is the bytes:
// damaged blocks, headers and records the builder would never make.  The
// bytes go through the dictionary writer's encoders (dic/writer.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dic/format.h"
#include "dic/writer.h"

// A record with the given prefix length, suffix codes and word bytes; its
// length field is L unless forced.
inline std::string raw_record(int prefix, const std::string& suffix, const std::string& words, int forced_len = -1) {
    return encode_record(prefix, suffix, words, forced_len);
}

using RawIndex = DicIndexRecord;

// Header with the given index records (and N = count when it is not
// negative), followed by the blocks (each padded with 0xFF to 1024 bytes).
inline std::vector<uint8_t> raw_dictionary(const std::vector<RawIndex>& index, const std::vector<std::string>& blocks,
                                           int count = -1) {
    std::vector<uint8_t> f(DIC_HEADER_SIZE, 0);
    encode_index(index, f.data(), count);
    for (const std::string& b : blocks) {
        std::vector<uint8_t> block(DIC_BLOCK_SIZE, DIC_END_BYTE);
        for (size_t i = 0; i < b.size() && i < block.size(); ++i) block[i] = static_cast<uint8_t>(b[i]);
        f.insert(f.end(), block.begin(), block.end());
    }
    return f;
}
