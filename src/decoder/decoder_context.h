#pragma once

#include <cstdint>

namespace cassix {

// The part of a conversion the decoder reads and moves: the samples and the
// settings that turn them into levels and pulses. The conversion's context
// holds it in the place of these fields, so that the decoder needs nothing
// from the rooms above it.
struct DecoderContext {
    const uint8_t* cursor;  // next unread sample; only the decoder advances it
    const uint8_t* end;     // one past the last byte of the mapped recording
    int32_t skipCount;
    int32_t threshold;
    int32_t deadBandLevel;
    int32_t holdMode;
    int32_t polarity;
};

}  // namespace cassix
