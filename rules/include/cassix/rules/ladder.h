// The automatic ladder: the six fixed settings an automatic conversion tries
// in turn, and when it gives up early. The library's pass and the cassix
// program's search both run it, so that a setting the search reports is one
// the ladder would have tried.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cassix.h"

namespace cassix::rules {

struct LadderTry {
    int32_t holdMode;
    int32_t polarity;
    int32_t deadBandLevel;
};

// In the hold-mode tries the dead-band level keeps its last value; hold mode
// never reads it.
inline constexpr LadderTry kLadder[] = {
    {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1},
};
inline constexpr size_t kLadderTries = sizeof kLadder / sizeof kLadder[0];

// A failure the recording's content caused: another setting may read it.
constexpr bool IsContentFailure(uint32_t code) {
    return code == CASSIX_ERROR_INVALID_DATA || code == CASSIX_ERROR_NO_MORE_ITEMS;
}

// Whether a failed try ends the ladder. Only a first try that failed on
// something other than the content stops it: a file that cannot be opened or
// an output that cannot be written would fail the same way on every try.
// Later tries go on whatever their failure.
constexpr bool LadderStopsAfter(size_t tryIndex, uint32_t code) { return tryIndex == 0 && !IsContentFailure(code); }

}  // namespace cassix::rules
