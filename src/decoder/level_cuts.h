// How one sample becomes a level, reduced to two cut points on the byte
// value, so that the sample-at-a-time reader, the word scanner and the
// store of the last level all decide exactly alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace cassix {

struct LevelCuts {
    // A sample at or below lowMax is low; -1: none is.
    int32_t lowMax;
    // A sample at or above highMin (and above lowMax) is high; 256: none is.
    // Samples strictly between the two lie in the dead band.
    int32_t highMin;
};

inline LevelCuts MakeLevelCuts(int32_t threshold) {
    // Widened, so that no threshold the caller passes can overflow the bounds.
    const int64_t low = std::clamp<int64_t>(int64_t{128} - threshold, -1, 255);
    // The low test comes first: with a threshold of 0 or less a sample that
    // passes both is low, so high starts above the low cut.
    const int64_t high = std::clamp<int64_t>(std::max(int64_t{128} + threshold, low + 1), 0, 256);
    return {static_cast<int32_t>(low), static_cast<int32_t>(high)};
}

inline constexpr int kDeadBand = -1;

// 0, 1, or kDeadBand.
inline int DecidedLevel(const LevelCuts& cuts, uint8_t sample) {
    if (sample <= cuts.lowMax) return 0;
    if (sample >= cuts.highMin) return 1;
    return kDeadBand;
}

// The level of the last sample outside the dead band among the first count
// samples, or fallback when all of them lie in it. This is what the last
// level is after those samples were read one by one, whatever the mode: only
// a decided sample ever sets it. Searched from the back, so that it costs a
// sample or two on any real signal.
inline int32_t LastDecidedLevel(const uint8_t* samples, size_t count, const LevelCuts& cuts,
                                int32_t fallback) {
    while (count > 0) {
        const int level = DecidedLevel(cuts, samples[--count]);
        if (level != kDeadBand) return level;
    }
    return fallback;
}

}  // namespace cassix
