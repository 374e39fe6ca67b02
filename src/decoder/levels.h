#pragma once

#include <cstdint>

#include "decoder/decoder_context.h"

namespace cassix {

// The last level decided by a sample outside the dead band, for the whole
// process. Hold mode reads it; it carries over from one pass and one call to
// the next and is never reset.
extern int32_t lastLevel;

inline constexpr int kEndOfSamples = -1;
inline constexpr int kShortPulse = 0;
inline constexpr int kLongPulse = 1;

// Level of the next sample (0 or 1), or kEndOfSamples.
int ReadLevel(DecoderContext& context);

// Reads and discards skipCount samples; false at the end of the samples.
bool SkipSamples(DecoderContext& context);

// Moves to just after the leading edge of the next pulse; false at the end.
bool StepPulse(DecoderContext& context);

// kLongPulse, kShortPulse or kEndOfSamples for the next pulse.
int ReadPulse(DecoderContext& context);

}  // namespace cassix
