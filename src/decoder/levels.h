#pragma once

#include <cstdint>

namespace cassix {

// The last level decided by a sample outside the dead band, for the whole
// process. Hold mode reads it; it carries over from one pass and one call to
// the next and is never reset.
extern int32_t lastLevel;

inline constexpr int kEndOfSamples = -1;
inline constexpr int kShortPulse = 0;
inline constexpr int kLongPulse = 1;

}  // namespace cassix
