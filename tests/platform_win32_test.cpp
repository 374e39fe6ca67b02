// The Windows platform layer against the real system (or Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cassix.h"
#include "fault_ops.h"
#include "platform/platform.h"
#include "platform/win32/win32_calls.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"
#include "win32/tape_files.h"

namespace {

using cassix::platform::Handle;
using cassix::platform::Ops;
using cassix::tape::Bytes;
using cassix::testing::Contents;
using cassix::testing::WriteTape;
namespace win32 = cassix::platform::win32;

// Each result code the header names is the system's code of that name.
static_assert(CASSIX_ERROR_SUCCESS == ERROR_SUCCESS);
static_assert(CASSIX_ERROR_FILE_NOT_FOUND == ERROR_FILE_NOT_FOUND);
static_assert(CASSIX_ERROR_PATH_NOT_FOUND == ERROR_PATH_NOT_FOUND);
static_assert(CASSIX_ERROR_TOO_MANY_OPEN_FILES == ERROR_TOO_MANY_OPEN_FILES);
static_assert(CASSIX_ERROR_ACCESS_DENIED == ERROR_ACCESS_DENIED);
static_assert(CASSIX_ERROR_NOT_ENOUGH_MEMORY == ERROR_NOT_ENOUGH_MEMORY);
static_assert(CASSIX_ERROR_INVALID_DATA == ERROR_INVALID_DATA);
static_assert(CASSIX_ERROR_WRITE_PROTECT == ERROR_WRITE_PROTECT);
static_assert(CASSIX_ERROR_GEN_FAILURE == ERROR_GEN_FAILURE);
static_assert(CASSIX_ERROR_SHARING_VIOLATION == ERROR_SHARING_VIOLATION);
static_assert(CASSIX_ERROR_FILE_EXISTS == ERROR_FILE_EXISTS);
static_assert(CASSIX_ERROR_INVALID_PARAMETER == ERROR_INVALID_PARAMETER);
static_assert(CASSIX_ERROR_DISK_FULL == ERROR_DISK_FULL);
static_assert(CASSIX_ERROR_INVALID_NAME == ERROR_INVALID_NAME);
static_assert(CASSIX_ERROR_FILENAME_EXCED_RANGE == ERROR_FILENAME_EXCED_RANGE);
static_assert(CASSIX_ERROR_NO_MORE_ITEMS == ERROR_NO_MORE_ITEMS);
static_assert(CASSIX_ERROR_FILE_INVALID == ERROR_FILE_INVALID);
static_assert(CASSIX_ERROR_IO_DEVICE == ERROR_IO_DEVICE);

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

// A user's file at the temporary's name is left as it is and the output
// written under a name of its own; a temporary another writer holds open
// meets the sharing violation.
TEST(Win32Layer, FileAtTheTemporarysNameSurvivesAndAHeldOneIsASharingViolation) {
    cassix::testing::TempDir dir;
    const Bytes image = WriteTape(dir);
    const Bytes mine = cassix::tape::PatternBytes(333, 4);
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx~", mine));
    ASSERT_EQ(LoadCassix((dir / "tape").c_str(), 0, 0, 0, 0, 0, 6, 20), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), image);
    EXPECT_EQ(Contents(dir / "tape.csx~"), mine);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"tape.csx", "tape.csx~", "tape.wav"}));

    ASSERT_TRUE(std::filesystem::remove(dir / "tape.csx~"));
    char temp[MAX_PATH + 32];
    const std::string target = dir / "tape.csx";
    const Handle writer = Ops().createTemp(target.c_str(), temp, sizeof temp);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(LoadCassix((dir / "tape").c_str(), 0, 0, 0, 0, 0, 6, 20), 32u);
    ASSERT_TRUE(Ops().closeFile(writer));
    ASSERT_TRUE(Ops().removeFile(temp));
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

// Writes at most seven bytes a call, as a pipe or a busy device may.
BOOL WINAPI ShortWrite(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
    return win32::SystemCalls().writeFile.real(file, data, bytes < 7 ? bytes : 7, written, overlapped);
}

// Reports success and writes nothing.
BOOL WINAPI StalledWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    *written = 0;
    return TRUE;
}

TEST(Win32Layer, ShortWritesAreCarriedOnUntilTheWholeFileIsWritten) {
    const cassix::testing::SeamsRestored restored;
    cassix::testing::TempDir dir;
    const Bytes image = WriteTape(dir);
    EXPECT_TRUE(win32::SetSystemCall("WriteFile", ShortWrite));
    ASSERT_EQ(LoadCassix((dir / "tape").c_str(), 0, 0, 0, 1, 0, 6, 20), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), image);
    EXPECT_EQ(Contents(dir / "tape_body.dat"), Bytes(image.begin() + 128, image.end()));
}

TEST(Win32Layer, WriteThatMakesNoProgressIsADiskFull) {
    const cassix::testing::SeamsRestored restored;
    cassix::testing::TempDir dir;
    WriteTape(dir);
    const Bytes old(50, 0x11);
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", old));
    EXPECT_TRUE(win32::SetSystemCall("WriteFile", StalledWrite));
    EXPECT_EQ(LoadCassix((dir / "tape").c_str(), 0, 0, 0, 0, 0, 6, 20), static_cast<uint32_t>(ERROR_DISK_FULL));
    EXPECT_EQ(Contents(dir / "tape.csx"), old);
    EXPECT_FALSE(std::filesystem::exists(dir / "tape.csx~"));
}

// What the fake size call reports: its low word, its high word, and the last
// error it leaves (none: the code already standing stays).
DWORD fakeLow = 0;
DWORD fakeHigh = 0;
DWORD fakeError = ERROR_SUCCESS;

DWORD WINAPI FakeFileSize(HANDLE, LPDWORD high) {
    if (fakeError != ERROR_SUCCESS) ::SetLastError(fakeError);
    *high = fakeHigh;
    return fakeLow;
}

TEST(Win32Layer, FileSizeKeepsItsHighWordAndTellsAllOnesFromAFailure) {
    const cassix::testing::SeamsRestored restored;
    EXPECT_TRUE(win32::SetSystemCall("GetFileSize", FakeFileSize));
    const struct {
        DWORD low, high, error;
        bool sized;
        uint64_t size;
    } cases[] = {
        {100, 0, ERROR_SUCCESS, true, 100},
        {100, 1, ERROR_SUCCESS, true, (1ull << 32) + 100},
        // All ones in the low word is a size unless the call sets an error,
        // whatever code stood before it.
        {INVALID_FILE_SIZE, 0, ERROR_SUCCESS, true, 0xFFFFFFFFull},
        {INVALID_FILE_SIZE, 2, ERROR_SUCCESS, true, (3ull << 32) - 1},
        {INVALID_FILE_SIZE, 0, ERROR_INVALID_HANDLE, false, 0},
    };
    for (const auto& c : cases) {
        fakeLow = c.low;
        fakeHigh = c.high;
        fakeError = c.error;
        ::SetLastError(ERROR_ACCESS_DENIED);  // stale, from an earlier call
        uint64_t size = 0;
        EXPECT_EQ(Ops().getFileSize(INVALID_HANDLE_VALUE, &size), c.sized) << c.low << " " << c.high;
        if (c.sized) EXPECT_EQ(size, c.size);
        else EXPECT_EQ(Ops().getLastError(), c.error);
    }
}

HLOCAL WINAPI SilentAllocFailure(UINT, SIZE_T) { return nullptr; }

TEST(Win32Layer, FailedAllocationNeverReadsAsSuccess) {
    const cassix::testing::SeamsRestored restored;
    cassix::testing::TempDir dir;
    WriteTape(dir);
    // The heap gives nothing and leaves no code of its own.
    EXPECT_TRUE(win32::SetSystemCall("LocalAlloc", SilentAllocFailure));
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadCassix((dir / "tape").c_str(), 0, 0, 0, 0, 0, 6, 20),
              static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_FALSE(std::filesystem::exists(dir / "tape.csx"));
}

}  // namespace
