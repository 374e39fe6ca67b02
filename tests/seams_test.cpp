// The named seams themselves: a replacement takes only under its own name
// and type, a conversion calls through it, and one call puts the real
// operation back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "cassix.h"
#include "fault_ops.h"
#include "platform/codes.h"
#include "platform/platform.h"
#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

using cassix::platform::Handle;
using cassix::platform::Ops;
using cassix::platform::SetPlatformOp;

int refusedWrites = 0;

bool RefusedWrite(Handle, const void*, size_t) {
    ++refusedWrites;
    Ops().setLastError.real(cassix::kErrorDiskFull);
    return false;
}

TEST(Seams, AReplacementTakesUnderItsOwnNameAndTypeAndGoesWithOneCall) {
    const cassix::testing::SeamsRestored restored;
    cassix::testing::TempDir dir;
    const cassix::testing::SampleTape tape(300, 21);
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", tape.recording));
    const std::string base = dir / "tape";

    // A misspelt name, or an operation of another type, changes nothing.
    EXPECT_FALSE(SetPlatformOp("writefile", RefusedWrite));
    EXPECT_FALSE(SetPlatformOp("removeFile", RefusedWrite));
    EXPECT_EQ(Ops().writeFile.current, Ops().writeFile.real);
    EXPECT_EQ(Ops().removeFile.current, Ops().removeFile.real);

    refusedWrites = 0;
    ASSERT_TRUE(SetPlatformOp("writeFile", RefusedWrite));
    EXPECT_EQ(LoadCassix(base.c_str(), 0, 0, 0, 0, 0, 6, 20), cassix::kErrorDiskFull);
    EXPECT_EQ(refusedWrites, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "tape.csx"));

    cassix::platform::ResetSeams();
    EXPECT_EQ(Ops().writeFile.current, Ops().writeFile.real);
    EXPECT_EQ(LoadCassix(base.c_str(), 0, 0, 0, 0, 0, 6, 20), 0u);
    EXPECT_EQ(refusedWrites, 1);
    EXPECT_EQ(cassix::testing::Contents(dir / "tape.csx"), tape.image);
}

}  // namespace
