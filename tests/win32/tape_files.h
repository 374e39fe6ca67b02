// Recordings and tape files for the Windows tests, the suite's and the DLL
// host's alike.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace cassix::testing {

// A recording at dir/tape.wav of a body of bodyLength bytes, decodable with
// the writer's default signal; returns the tape image it holds.
inline tape::Bytes WriteTape(const TempDir& dir, uint16_t bodyLength = 200) {
    const tape::Bytes header = tape::MakeHeader(bodyLength, bodyLength);
    const tape::Bytes body = tape::PatternBytes(bodyLength, bodyLength);
    EXPECT_TRUE(tape::WriteBytes(dir / "tape.wav", tape::EncodeTape(header, body)));
    return ImageOf(header, body);
}

}  // namespace cassix::testing
