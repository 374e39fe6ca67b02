// The Windows platform layer against the real system (or Wine).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cassix.h"
#include "platform/platform.h"
#include "tape_signal.h"
#include "test_dir.h"

namespace {

using cassix::platform::Handle;
using cassix::platform::Ops;
using cassix::tape::Bytes;

TEST(Win32Layer, OverlappingOpensOfOneRecordingAreASharingViolation) {
    cassix::testing::TempDir dir;
    const std::string path = dir / "tape.wav";
    ASSERT_TRUE(cassix::tape::WriteBytes(path, Bytes(100, 0x80)));

    const Handle first = Ops().openRead(path.c_str());
    ASSERT_NE(first, nullptr);
    Ops().setLastError(0);
    EXPECT_EQ(Ops().openRead(path.c_str()), nullptr);
    EXPECT_EQ(Ops().getLastError(), 32u);
    // A conversion meets the same refusal while the first open lasts.
    EXPECT_EQ(LoadCassix(path.c_str(), 0, 0, 0, 0, 0, 6, 20), 32u);
    ASSERT_TRUE(Ops().closeFile(first));

    const Handle again = Ops().openRead(path.c_str());
    EXPECT_NE(again, nullptr);
    if (again != nullptr) Ops().closeFile(again);
}

TEST(Win32Layer, TemporaryOfALongestPathStaysWithinMaxPath) {
    cassix::testing::TempDir dir;
    // Folders until a file name can make the path exactly MAX_PATH - 1 long.
    std::string folder = dir.path().string();
    while (folder.size() < MAX_PATH - 40) {
        folder += "\\" + std::string(20, 'd');
        ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    }
    const std::string target = folder + "\\" + std::string(MAX_PATH - 2 - folder.size(), 't');
    ASSERT_EQ(target.size(), static_cast<size_t>(MAX_PATH - 1));

    char temp[MAX_PATH + 32];
    const Handle file = Ops().createTemp(target.c_str(), temp, sizeof temp);
    ASSERT_NE(file, nullptr) << Ops().getLastError();
    EXPECT_EQ(std::strlen(temp), target.size());
    EXPECT_EQ(std::string(temp), target.substr(0, target.size() - 1) + "~");
    ASSERT_TRUE(Ops().writeFile(file, "x", 1));
    ASSERT_TRUE(Ops().closeFile(file));
    ASSERT_TRUE(Ops().replaceFile(temp, target.c_str()));
    EXPECT_NE(::GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32Layer, RecordingOfFourGibibytesOrMoreFailsAtMapping) {
    // A 32-bit process cannot view such a file whole; its size must not be
    // cut to the low 32 bits and a part of it decoded.
    static_assert(sizeof(void*) == 4, "the Windows build is 32-bit");
    cassix::testing::TempDir dir;
    const std::string path = dir / "big.wav";
    {
        // Only the first bytes are a tape; the rest stays a hole.
        ASSERT_TRUE(cassix::tape::WriteBytes(
            path, cassix::tape::EncodeTape(cassix::tape::MakeHeader(16, 9), cassix::tape::PatternBytes(16, 9))));
        const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size;
        size.QuadPart = (4ll << 30) + 100;  // low 32 bits: 100, a file too short for a tape
        const bool sized = ::SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
        ::CloseHandle(file);
        ASSERT_TRUE(sized);
    }
    EXPECT_EQ(LoadCassix(path.c_str(), 0, 0, 0, 1, 0, 6, 20), static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(LoadCassix(path.c_str(), 1, 0, 0, 1, 0, 6, 20), static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_FALSE(std::filesystem::exists(dir / "big_head.dat"));
    // Everything was released: the file opens again at once.
    const Handle again = Ops().openRead(path.c_str());
    EXPECT_NE(again, nullptr);
    if (again != nullptr) Ops().closeFile(again);
}

}  // namespace
