/*
 * Writes a 300-byte tape as a WAVE recording, converts it through LoadCassix and compares the
 * three files that come out with the bytes that went in.
 */
#include <gtest/gtest.h>

#include "cassix.h"
#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

using cassix::tape::Bytes;

TEST(RoundTrip, CleanRecordingGivesBackItsImage) {
    cassix::testing::TempDir dir;
    const Bytes body = cassix::tape::PatternBytes(300, 7);
    const Bytes header = cassix::tape::MakeHeader(300, 7);
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", cassix::tape::EncodeTape(header, body)));

    // The path has no extension: the recording is tape.wav, and the outputs take the same base.
    ASSERT_EQ(LoadCassix((dir / "tape").c_str(), 0, 0, 0, 1, 0, 6, 20), 0u);

    EXPECT_EQ(cassix::testing::Contents(dir / "tape.csx"), cassix::testing::ImageOf(header, body));
    EXPECT_EQ(cassix::testing::Contents(dir / "tape_head.dat"), header);
    EXPECT_EQ(cassix::testing::Contents(dir / "tape_body.dat"), body);
}

}  // namespace
