// Dictionaries written byte by byte, for tests whose point is the bytes:
// damaged blocks, headers and records the builder would never make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dic/format.h"

// A record with the given prefix length, suffix codes and word bytes; its
// length field is L unless forced.
inline std::string raw_record(int prefix, const std::string& suffix, const std::string& words, int forced_len = -1) {
    const int len = forced_len >= 0 ? forced_len : RECORD_HEADER_SIZE + static_cast<int>(suffix.size() + words.size());
    uint8_t h[3];
    encode_record_header(h, RecordHeader{prefix, static_cast<int>(suffix.size()), len});
    return std::string(reinterpret_cast<char*>(h), 3) + suffix + words;
}

struct RawIndex {
    uint16_t block_no;
    std::string reading;
};

// Header with the given index records, followed by the blocks (each padded
// with 0xFF to 1024 bytes).
inline std::vector<uint8_t> raw_dictionary(const std::vector<RawIndex>& index, const std::vector<std::string>& blocks,
                                           int count = -1) {
    std::vector<uint8_t> f(DIC_HEADER_SIZE, 0);
    const int n = count >= 0 ? count : static_cast<int>(index.size());
    f[DIC_INDEX_COUNT_AT] = static_cast<uint8_t>(n & 0xFF);
    f[DIC_INDEX_COUNT_AT + 1] = static_cast<uint8_t>(n >> 8);
    size_t at = DIC_INDEX_AT;
    for (const RawIndex& e : index) {
        f[at] = static_cast<uint8_t>(e.block_no & 0xFF);
        f[at + 1] = static_cast<uint8_t>(e.block_no >> 8);
        for (size_t i = 0; i < e.reading.size(); ++i) f[at + 2 + i] = static_cast<uint8_t>(e.reading[i]);
        f[at + 2 + e.reading.size()] = 0;
        at += 3 + e.reading.size();
    }
    for (const std::string& b : blocks) {
        std::vector<uint8_t> block(DIC_BLOCK_SIZE, DIC_END_BYTE);
        for (size_t i = 0; i < b.size() && i < block.size(); ++i) block[i] = static_cast<uint8_t>(b[i]);
        f.insert(f.end(), block.begin(), block.end());
    }
    return f;
}
