// Tape images for the program tests: made, written and read back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tape_signal.h"

namespace cassix::testing {

struct TapeImage {
    tape::Bytes header;
    tape::Bytes body;
    tape::Bytes Image() const {
        tape::Bytes image = header;
        image.insert(image.end(), body.begin(), body.end());
        return image;
    }
};

// A header that gives bodyLength, and a body of that many pseudo-random bytes.
inline TapeImage RandomTape(uint16_t bodyLength, uint32_t seed) {
    return {tape::MakeHeader(bodyLength, seed), tape::PatternBytes(bodyLength, seed + 1000)};
}

inline bool FileExists(const std::string& path) {
    tape::Bytes bytes;
    return tape::ReadBytes(path, bytes);
}

}  // namespace cassix::testing
