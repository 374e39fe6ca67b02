// The POSIX platform layer: the Windows codes it gives for real failures,
// its unshared opens across processes, and its handling of what the system
// calls return, driven through its table of system calls.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cassix.h"
#include "child_process.h"
#include "fault_ops.h"
#include "platform/codes.h"
#include "platform/platform.h"
#include "platform/posix/posix_calls.h"
#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"
#include "wave/mapped_input.h"

namespace {

using cassix::platform::Handle;
using cassix::platform::Ops;
using cassix::platform::posix::CodeForErrno;
using cassix::platform::posix::SetSystemCall;
using cassix::platform::posix::SystemCalls;
using cassix::testing::Contents;
using cassix::testing::TempDir;
using cassix::tape::Bytes;
using Names = std::vector<std::string>;

uint32_t Convert(const std::string& path, int32_t split = 0) { return LoadCassix(path.c_str(), 0, 0, 0, split, 0, 6, 20); }

struct Tape : cassix::testing::SampleTape {
    Tape() : SampleTape(300, 21) {}
    void Write(const std::string& path) const { ASSERT_TRUE(cassix::tape::WriteBytes(path, recording)); }
};

// Runs body in a child process and returns what it returned: the child's
// changes to limits and locks stay out of this process.
uint32_t InChild(const std::function<uint32_t()>& body) {
    const auto outcome = cassix::testing::RunInChild(body);
    EXPECT_TRUE(outcome.finished) << outcome.how;
    return outcome.result;
}

uint32_t OpenCode(const std::string& path) {
    const Handle file = Ops().openRead.real(path.c_str());
    if (file == nullptr) return Ops().getLastError.real();
    Ops().closeFile.real(file);
    return 0;
}

TEST(PosixLayer, OpenFailuresGiveTheCodesWindowsGives) {
    TempDir dir;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "file", Bytes{1}));
    // A pipe with no writer: an open that waited for one would hang here.
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    struct Case {
        std::string path;
        uint32_t code;
    };
    const Case cases[] = {
        {dir / "missing.wav", cassix::kErrorFileNotFound},
        {"cassix-surely-missing.wav", cassix::kErrorFileNotFound},
        {dir / "gone/tape.wav", cassix::kErrorPathNotFound},
        {dir / "file/tape.wav", cassix::kErrorPathNotFound},
        {dir.path().string(), cassix::kErrorAccessDenied},
        {dir / "pipe.wav", cassix::kErrorAccessDenied},
        {dir / std::string(300, 'n'), cassix::kErrorFilenameTooLong},
        {dir / "file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(OpenCode(c.path), c.code);
    }
}

TEST(PosixLayer, TooManyOpenFilesGives4) {
    TempDir dir;
    Tape{}.Write(dir / "tape.wav");
    const uint32_t code = InChild([&] {
        const rlimit limit{16, 16};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 100u;
        while (::dup(0) >= 0) {
        }
        return Convert(dir / "tape");
    });
    EXPECT_EQ(code, cassix::kErrorTooManyOpenFiles);
}

TEST(PosixLayer, RecordingIsUnsharedAcrossProcesses) {
    TempDir dir;
    Tape{}.Write(dir / "tape.wav");
    const auto openElsewhere = [&] { return OpenCode(dir / "tape.wav"); };
    {
        cassix::MappedInput* held = cassix::MapInput((dir / "tape.wav").c_str());
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(InChild(openElsewhere), cassix::kErrorSharingViolation);
        EXPECT_EQ(InChild([&] { return Convert(dir / "tape"); }), cassix::kErrorSharingViolation);
        cassix::UnmapInput(held);
    }
    EXPECT_EQ(InChild(openElsewhere), 0u);
}

TEST(PosixLayer, OutputBeingWrittenIsUnshared) {
    TempDir dir;
    const Tape tape;
    tape.Write(dir / "tape.wav");
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", Bytes{'o', 'l', 'd'}));
    const std::string target = dir / "tape.csx";
    char tempPath[512];
    const Handle writer = Ops().createTemp.real(target.c_str(), tempPath, sizeof tempPath);
    ASSERT_NE(writer, nullptr);

    EXPECT_EQ(Convert(dir / "tape"), cassix::kErrorSharingViolation);
    EXPECT_EQ(Contents(target), (Bytes{'o', 'l', 'd'}));
    // The other writer's file is still there for it to finish.
    EXPECT_TRUE(std::filesystem::exists(tempPath));

    Ops().closeFile.real(writer);
    Ops().removeFile.real(tempPath);
    EXPECT_EQ(Convert(dir / "tape"), 0u);
    EXPECT_EQ(Contents(target), tape.image);
}

// Whatever stands at the temporary's name is a neighbour's, not ours: a
// user's own file (an editor's backup), a temporary a killed writer left, a
// link planted to make us write elsewhere, a pipe that would block an open.
// It survives as it was, nothing is written through it, the conversion
// completes under a name of its own, and no other file is left.
TEST(PosixLayer, HostileNeighboursAtTheTemporarysNameSurviveAndAreNotWrittenThrough) {
    enum class Kind { kFile, kSymlink, kDanglingSymlink, kHardLink, kPipe, kFolder };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {
        {"a user's file", Kind::kFile},
        {"a link to a file elsewhere", Kind::kSymlink},
        {"a link to no file yet", Kind::kDanglingSymlink},
        {"a hard link to a file elsewhere", Kind::kHardLink},
        {"a pipe", Kind::kPipe},
        {"a folder", Kind::kFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir elsewhere;
        const Tape tape;
        tape.Write(dir / "tape.wav");
        const Bytes mine = cassix::tape::PatternBytes(5000, 2);
        const std::string victim = elsewhere / "victim";
        const std::string planted = dir / "tape.csx~";
        switch (c.kind) {
            case Kind::kFile: ASSERT_TRUE(cassix::tape::WriteBytes(planted, mine)); break;
            case Kind::kSymlink:
                ASSERT_TRUE(cassix::tape::WriteBytes(victim, mine));
                ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
                break;
            case Kind::kDanglingSymlink: ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0); break;
            case Kind::kHardLink:
                ASSERT_TRUE(cassix::tape::WriteBytes(victim, mine));
                ASSERT_EQ(::link(victim.c_str(), planted.c_str()), 0);
                break;
            case Kind::kPipe: ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0); break;
            case Kind::kFolder: ASSERT_TRUE(std::filesystem::create_directory(planted)); break;
        }
        const auto outcome = cassix::testing::RunInChild([&] { return Convert(dir / "tape", 1); }, 10);
        ASSERT_TRUE(outcome.finished) << outcome.how;
        EXPECT_EQ(outcome.result, 0u);
        EXPECT_EQ(Contents(dir / "tape.csx"), tape.image);
        EXPECT_EQ(Contents(dir / "tape_body.dat"), tape.body);
        EXPECT_EQ(dir.names(), (Names{"tape.csx", "tape.csx~", "tape.wav", "tape_body.dat", "tape_head.dat"}));
        struct stat info {};
        ASSERT_EQ(::lstat(planted.c_str(), &info), 0);
        switch (c.kind) {
            case Kind::kFile: EXPECT_EQ(Contents(planted), mine); break;
            case Kind::kSymlink:
            case Kind::kHardLink: EXPECT_EQ(Contents(victim), mine); break;
            case Kind::kDanglingSymlink: EXPECT_FALSE(std::filesystem::exists(victim)); break;
            case Kind::kPipe: EXPECT_TRUE(S_ISFIFO(info.st_mode)); break;
            case Kind::kFolder: EXPECT_TRUE(S_ISDIR(info.st_mode)); break;
        }
        if (c.kind == Kind::kSymlink || c.kind == Kind::kDanglingSymlink) {
            EXPECT_TRUE(S_ISLNK(info.st_mode));
        }
    }
}

// The write fake: fails its first call with EINTR, then takes at most seven
// bytes a call, or behaves as a full disk does.
enum class WriteMode { kShort, kNoProgress, kDiskFull };
WriteMode writeMode = WriteMode::kShort;
int writeCalls = 0;

ssize_t FakeWrite(int fd, const void* data, size_t bytes) {
    ++writeCalls;
    switch (writeMode) {
        case WriteMode::kShort:
            if (writeCalls == 1) {
                errno = EINTR;
                return -1;
            }
            return SystemCalls().write.real(fd, data, bytes < 7 ? bytes : 7);
        case WriteMode::kNoProgress:
            return 0;
        case WriteMode::kDiskFull:
            errno = ENOSPC;
            return -1;
    }
    return -1;
}

TEST(PosixLayer, ShortAndInterruptedWritesAreCarriedOn) {
    TempDir dir;
    const Tape tape;
    tape.Write(dir / "tape.wav");
    const cassix::testing::SeamsRestored restored;
    writeMode = WriteMode::kShort;
    writeCalls = 0;
    EXPECT_TRUE(SetSystemCall("write", FakeWrite));
    ASSERT_EQ(Convert(dir / "tape", 1), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), tape.image);
    EXPECT_EQ(Contents(dir / "tape_head.dat"), tape.header);
    EXPECT_EQ(Contents(dir / "tape_body.dat"), tape.body);
    EXPECT_GT(writeCalls, static_cast<int>(2 * tape.image.size() / 7));
}

TEST(PosixLayer, WritesThatStopGiveDiskFullAndKeepTheOldFile) {
    for (const WriteMode mode : {WriteMode::kNoProgress, WriteMode::kDiskFull}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir dir;
        Tape{}.Write(dir / "tape.wav");
        ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", Bytes{'o', 'l', 'd'}));
        const cassix::testing::SeamsRestored restored;
        writeMode = mode;
        EXPECT_TRUE(SetSystemCall("write", FakeWrite));
        EXPECT_EQ(Convert(dir / "tape"), cassix::kErrorDiskFull);
        EXPECT_EQ(Contents(dir / "tape.csx"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(dir.names(), (Names{"tape.csx", "tape.wav"}));
    }
}

// A file system that really fills up: the old image survives the failed
// write. Needs the right to mount; skipped without it.
TEST(PosixLayer, FullFileSystemKeepsTheOldImage) {
    TempDir dir;
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dir.path().string()};
    Tape{}.Write(dir / "tape.wav");
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", Bytes{'o', 'l', 'd'}));
    std::FILE* filler = std::fopen((dir / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const Bytes page(4096, 0);
    while (std::fwrite(page.data(), 1, page.size(), filler) == page.size()) {
    }
    std::fclose(filler);

    EXPECT_EQ(Convert(dir / "tape"), cassix::kErrorDiskFull);
    EXPECT_EQ(Contents(dir / "tape.csx"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.names(), (Names{"filler", "tape.csx", "tape.wav"}));
}

// The size fstat reports, and the length mmap was asked for.
constexpr uint64_t kHugeSize = (uint64_t{1} << 32) + 100;
size_t mmapAskedFor = 0;

int HugeFstat(int fd, struct stat* info) {
    const int result = SystemCalls().fstat.real(fd, info);
    if (result == 0 && S_ISREG(info->st_mode)) info->st_size = static_cast<off_t>(kHugeSize);
    return result;
}

void* RefusingMmap(void*, size_t length, int, int, int, off_t) {
    mmapAskedFor = length;
    errno = ENOMEM;
    return MAP_FAILED;
}

TEST(PosixLayer, SizeBeyond4GiBIsNeverCut) {
    TempDir dir;
    Tape{}.Write(dir / "tape.wav");
    const cassix::testing::SeamsRestored restored;
    EXPECT_TRUE(SetSystemCall("fstat", HugeFstat));
    EXPECT_TRUE(SetSystemCall("mmap", RefusingMmap));
    mmapAskedFor = 0;

    const Handle file = Ops().openRead.real((dir / "tape.wav").c_str());
    ASSERT_NE(file, nullptr);
    uint64_t size = 0;
    EXPECT_TRUE(Ops().getFileSize.real(file, &size));
    EXPECT_EQ(size, kHugeSize);
    Ops().closeFile.real(file);

    // A 64-bit build asks for the whole file; a 32-bit one refuses it
    // before asking. Neither maps the low 32 bits' worth.
    EXPECT_EQ(Convert(dir / "tape"), cassix::kErrorNotEnoughMemory);
    EXPECT_EQ(mmapAskedFor, sizeof(size_t) == 8 ? static_cast<size_t>(kHugeSize) : 0u);
}

int callocCalls = 0;
int callocFailsAt = 0;

void* FailingCalloc(size_t count, size_t size) {
    if (++callocCalls == callocFailsAt) return nullptr;
    return SystemCalls().calloc.real(count, size);
}

TEST(PosixLayer, OutOfMemoryGives8AndReleasesTheRecording) {
    TempDir dir;
    Tape{}.Write(dir / "tape.wav");
    // The input record, the mapping object, the tape record.
    for (const int failing : {1, 2, 3}) {
        SCOPED_TRACE(failing);
        {
            const cassix::testing::SeamsRestored restored;
            callocCalls = 0;
            callocFailsAt = failing;
            EXPECT_TRUE(SetSystemCall("calloc", FailingCalloc));
            EXPECT_EQ(Convert(dir / "tape"), cassix::kErrorNotEnoughMemory);
            EXPECT_GE(callocCalls, failing);
        }
        EXPECT_EQ(OpenCode(dir / "tape.wav"), 0u);
    }
}

// Codes of failures this suite cannot bring about for real.
TEST(PosixLayer, ErrnoValuesMapToWindowsCodes) {
    const std::pair<int, uint32_t> cases[] = {
        {ENOMEM, 8}, {EROFS, 19}, {ENOSPC, 112}, {EDQUOT, 112}, {ENFILE, 4}, {EPERM, 5}, {EXDEV, 31}, {EINVAL, 31},
    };
    for (const auto& [error, code] : cases) {
        SCOPED_TRACE(error);
        EXPECT_EQ(CodeForErrno(error), code);
    }
}

}  // namespace
