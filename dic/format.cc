/*
 * Packs record headers into the bits decode_record_header reads; out-of-range values are masked,
 * not reported.
 */
#include "dic/format.h"

void encode_record_header(uint8_t* h, RecordHeader rh) {
    const int s1 = rh.suffix_len - 1;
    // P 17, S 32 and L 300 give the bytes C1 2C 1F.
    h[0] = static_cast<uint8_t>(((rh.prefix_len & 0x10) << 3) | ((s1 & 0x10) << 2) |
                                ((rh.record_len >> 8) & 0x3F));
    h[1] = static_cast<uint8_t>(rh.record_len & 0xFF);
    h[2] = static_cast<uint8_t>(((rh.prefix_len & 0x0F) << 4) | (s1 & 0x0F));
}

void set_record_length(uint8_t* h, int record_len) {
    h[1] = static_cast<uint8_t>(record_len & 0xFF);
    h[0] = static_cast<uint8_t>((h[0] & 0xC0) | ((record_len >> 8) & 0x3F));
}
