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

// Where each block copy's bytes begin in the writer's pulses.
struct TapeMap {
    tape::Pulses pulses;
    size_t headerCopy[2];
    size_t bodyCopy[2];
};

inline TapeMap MapTape(const TapeImage& tape) {
    const tape::TapeLayout layout;
    TapeMap map{tape::TapePulses(tape.header, tape.body, layout), {}, {}};
    const auto copies = [](size_t blockStart, const tape::BlockLayout& block, size_t bytes, size_t* starts) {
        starts[0] = blockStart + block.gap + block.markLong + block.markShort + 1 + block.leadShorts;
        starts[1] = starts[0] + 9 * (bytes + 2) + 1 + block.copyGap;
    };
    copies(0, layout.header, tape.header.size(), map.headerCopy);
    const size_t bodyStart = map.headerCopy[1] + 9 * (tape.header.size() + 2);
    copies(bodyStart, layout.body, tape.body.size(), map.bodyCopy);
    return map;
}

inline bool FileExists(const std::string& path) {
    tape::Bytes bytes;
    return tape::ReadBytes(path, bytes);
}

}  // namespace cassix::testing
