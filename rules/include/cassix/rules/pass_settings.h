// The settings of one pass: LoadCassix's arguments but the path, with the
// values the cassix program takes when none are given (which decode what the
// tape-signal writer writes by default). The program, its search, the front
// door and the tests call the library through this one struct.
#pragma once

#include <cstdint>

#include "cassix.h"

namespace cassix::rules {

struct PassSettings {
    int32_t autoMode = 0;
    int32_t polarity = 0;
    int32_t holdMode = 0;
    int32_t splitOutput = 0;
    int32_t deadBandLevel = 0;
    int32_t skipCount = 6;
    int32_t threshold = 20;
};

inline uint32_t RunPass(const char* path, const PassSettings& s) {
    return LoadCassix(path, s.autoMode, s.polarity, s.holdMode, s.splitOutput, s.deadBandLevel, s.skipCount,
                      s.threshold);
}

}  // namespace cassix::rules
