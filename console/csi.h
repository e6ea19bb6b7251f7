// The parameters of a control sequence (CSI), as both directions meet them:
// the keys a terminal sends and the sequences the program writes.
#pragma once

#include <cstddef>
#include <cstdint>

struct CsiNumbers {
    int count;     // 0, 1 or 2 numbers given
    int value[2];  // each capped at 9999; 0 where left out
};

// Reads up to two decimal numbers separated by ';'.  False for anything else
// (private markers such as '?' or '>', a third number, other bytes).
bool parse_csi_numbers(const uint8_t* p, size_t n, CsiNumbers* out);

// A control string the terminal sends (OSC, DCS, APC, PM, SOS: ESC and one
// of ] P _ ^ X), ended by BEL or ESC \: the bytes it takes, or 0 when more
// are needed.  A string of max bytes without its end is taken whole; an ESC
// that starts something else ends it before that ESC.
size_t control_string_length(const uint8_t* buf, size_t len, size_t max);
