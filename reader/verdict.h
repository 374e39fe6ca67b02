// A block settled from its two copies: confirmed, repaired, one copy or
// failed. The rules that keep a wrong block from passing live here alone.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cassix/reader.h"

namespace cassix::reader {

// One copy as the block stage read it: for every byte (checksum bytes last,
// high first) nine values, the start pulse's x and then the eight data
// pulses' x (0 short, 1 long), most significant first; a negative value where
// no pulse was read.
struct CopySoftBits {
    bool found = false;
    double startSeconds = -1;
    double endSeconds = -1;
    std::vector<float> x;  // 9 per byte, (length + 2) bytes
};

void SettleBlock(size_t length, const CopySoftBits& first, const CopySoftBits& second, BlockAccount& block);

}  // namespace cassix::reader
