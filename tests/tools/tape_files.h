// Tape images for the program tests.
#pragma once

#include <string>

#include "sample_tape.h"
#include "cassix/tape_signal.h"

namespace cassix::testing {

// A header that gives bodyLength, and a body of that many pseudo-random bytes.
inline TapeImage RandomTape(uint16_t bodyLength, uint32_t seed) {
    return {tape::MakeHeader(bodyLength, seed), tape::PatternBytes(bodyLength, seed + 1000)};
}

inline bool FileExists(const std::string& path) {
    tape::Bytes bytes;
    return tape::ReadBytes(path, bytes);
}

}  // namespace cassix::testing
