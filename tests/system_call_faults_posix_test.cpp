// Every system call of a split conversion, failed in turn with the errno
// values the system gives for it, one level below the platform table. The
// layer must turn each into the Windows code of the failure (or carry on
// where the failure is harmless: an interrupted call, a close it cannot act
// on), close every descriptor and unmap every view it made, and leave only
// complete files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cassix.h"
#include "fault_ops.h"
#include "platform/posix/posix_calls.h"
#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using cassix::platform::posix::CodeForErrno;
using cassix::platform::posix::SetSystemCall;
using cassix::platform::posix::SystemCalls;
using cassix::tape::Bytes;

enum class Call { Open, Close, Fstat, Stat, Flock, Write, Mmap, Munmap, Rename, Unlink, Fsync, Calloc };

const char* NameOf(Call call) {
    static const char* const kNames[] = {"open", "close",  "fstat",  "stat",  "flock", "write",
                                         "mmap", "munmap", "rename", "unlink", "fsync", "calloc"};
    return kNames[static_cast<int>(call)];
}

std::vector<int> ErrorsFor(Call call) {
    switch (call) {
        case Call::Open: return {ENOENT, EACCES, EMFILE, ENOSPC, EROFS};
        case Call::Close: return {EIO, EINTR};
        case Call::Fstat: return {EIO};
        case Call::Stat: return {EACCES};
        case Call::Flock: return {EWOULDBLOCK, EINTR};
        case Call::Write: return {ENOSPC, EIO, EDQUOT, EINTR};
        case Call::Mmap: return {ENOMEM, ENODEV};
        case Call::Munmap: return {EINVAL};
        case Call::Rename: return {EACCES, EBUSY, EXDEV};
        case Call::Unlink: return {EACCES};
        case Call::Fsync: return {EIO, ENOSPC, EINTR};
        case Call::Calloc: return {ENOMEM};
    }
    return {};
}

struct Plan {
    size_t calls = 0;
    size_t failAt = 0;
    int error = 0;
    std::vector<Call> trace;
};

Plan* plan = nullptr;

bool Fails(Call call) {
    plan->trace.push_back(call);
    if (++plan->calls != plan->failAt) return false;
    errno = plan->error;
    return true;
}

int Open(const char* path, int flags, mode_t mode) {
    return Fails(Call::Open) ? -1 : SystemCalls().open.real(path, flags, mode);
}
int Close(int fd) {
    // Linux closes the descriptor even when close reports an error.
    if (!Fails(Call::Close)) return SystemCalls().close.real(fd);
    const int error = errno;
    SystemCalls().close.real(fd);
    errno = error;
    return -1;
}
int Fstat(int fd, struct stat* info) { return Fails(Call::Fstat) ? -1 : SystemCalls().fstat.real(fd, info); }
int Stat(const char* path, struct stat* info) { return Fails(Call::Stat) ? -1 : SystemCalls().stat.real(path, info); }
int Flock(int fd, int operation) { return Fails(Call::Flock) ? -1 : SystemCalls().flock.real(fd, operation); }
ssize_t Write(int fd, const void* data, size_t bytes) {
    return Fails(Call::Write) ? -1 : SystemCalls().write.real(fd, data, bytes);
}
void* Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return Fails(Call::Mmap) ? MAP_FAILED : SystemCalls().mmap.real(address, length, protection, flags, fd, offset);
}
int Munmap(void* address, size_t length) {
    // A view that cannot be unmapped would stay; the fault is in the report only.
    const bool fail = Fails(Call::Munmap);
    const int result = SystemCalls().munmap.real(address, length);
    if (fail) errno = plan->error;
    return fail ? -1 : result;
}
int Rename(const char* from, const char* to) { return Fails(Call::Rename) ? -1 : SystemCalls().rename.real(from, to); }
int Unlink(const char* path) { return Fails(Call::Unlink) ? -1 : SystemCalls().unlink.real(path); }
int Fsync(int fd) { return Fails(Call::Fsync) ? -1 : SystemCalls().fsync.real(fd); }
void* Calloc(size_t count, size_t size) {
    return Fails(Call::Calloc) ? nullptr : SystemCalls().calloc.real(count, size);
}

template <typename Fake>
std::pair<Call, Fake> On(Call call, Fake fake) {
    return {call, fake};
}

// Each call's fake in place of the C library's, by the call's name.
template <typename... Fakes>
void ReplaceAll(std::pair<Call, Fakes>... fakes) {
    const auto replace = [](Call call, auto fake) {
        EXPECT_TRUE(SetSystemCall(NameOf(call), fake)) << "no system call " << NameOf(call);
    };
    (replace(fakes.first, fakes.second), ...);
}

class FaultySystem {
public:
    explicit FaultySystem(Plan& chosen) {
        plan = &chosen;
        ReplaceAll(On(Call::Open, Open), On(Call::Close, Close), On(Call::Fstat, Fstat), On(Call::Stat, Stat),
                   On(Call::Flock, Flock), On(Call::Write, Write), On(Call::Mmap, Mmap), On(Call::Munmap, Munmap),
                   On(Call::Rename, Rename), On(Call::Unlink, Unlink), On(Call::Fsync, Fsync),
                   On(Call::Calloc, Calloc));
    }
    ~FaultySystem() { plan = nullptr; }
    FaultySystem(const FaultySystem&) = delete;
    FaultySystem& operator=(const FaultySystem&) = delete;

private:
    cassix::testing::SeamsRestored restored_;
};

size_t OpenDescriptors() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Views of the recording still mapped into this process.
size_t ViewsOf(const std::string& path) {
    Bytes maps;
    if (!cassix::tape::ReadBytes("/proc/self/maps", maps)) return 0;
    const std::string text(maps.begin(), maps.end());
    size_t views = 0;
    for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) ++views;
    return views;
}

// No temporary is ever left: a conversion removes every one it made.
void ExpectOnlyOutputs(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "tape.wav" || name == "tape.csx" || name == "tape_head.dat" || name == "tape_body.dat")
            << "unexpected file " << entry.path().filename();
    }
}

// The result a conversion may give when call failed with error.
bool Acceptable(Call call, int error, uint32_t result) {
    if (result == CodeForErrno(error)) return true;
    // A missing file or folder is told apart by the layer: 2 or 3.
    if (error == ENOENT && (result == 2 || result == 3)) return true;
    if (result != 0) return false;
    // Interrupted calls are repeated; a close or an unmapping after the work
    // is done, and a look at a name that is checked again, change nothing;
    // a name that cannot be opened to be locked (missing or unreadable) is
    // replaced without its lock.
    // A lock on the conversion's own temporary that is refused once is
    // another writer's look at the shared name, and is waited out.
    return error == EINTR || call == Call::Close || call == Call::Munmap || call == Call::Stat ||
           (call == Call::Open && (error == EACCES || error == ENOENT)) ||
           (call == Call::Flock && error == EWOULDBLOCK);
}

TEST(SystemCallFaults, EveryFailingCallOfASplitConversionIsReportedAndCleanedUp) {
    cassix::testing::TempDir dir;
    const cassix::testing::SampleTape tape;
    const std::string recording = dir / "tape.wav";
    ASSERT_TRUE(cassix::tape::WriteBytes(recording, tape.recording));
    const std::map<std::string, Bytes> before{
        {".csx", Bytes(700, 0xC5)}, {"_head.dat", Bytes(3, 0x11)}, {"_body.dat", Bytes(1, 0x22)}};
    const std::string base = dir / "tape";
    auto putBefore = [&] {
        for (const auto& [suffix, bytes] : before) ASSERT_TRUE(cassix::tape::WriteBytes(base + suffix, bytes));
    };
    auto convert = [&] { return LoadCassix(base.c_str(), 0, 0, 0, 1, 0, 6, 20); };

    std::vector<Call> healthy;
    {
        Plan counting;
        FaultySystem system(counting);
        putBefore();
        ASSERT_EQ(convert(), 0u);
        healthy = counting.trace;
    }
    ASSERT_GT(healthy.size(), 10u);
    const size_t descriptors = OpenDescriptors();

    size_t points = 0;
    for (size_t k = 1; k <= healthy.size(); ++k) {
        for (int error : ErrorsFor(healthy[k - 1])) {
            SCOPED_TRACE("call " + std::to_string(k) + " (" + NameOf(healthy[k - 1]) + ") failing with errno " +
                         std::to_string(error));
            putBefore();
            uint32_t result;
            {
                Plan chosen;
                chosen.failAt = k;
                chosen.error = error;
                FaultySystem system(chosen);
                result = convert();
            }
            ++points;
            EXPECT_TRUE(Acceptable(healthy[k - 1], error, result)) << "result " << result;
            EXPECT_EQ(OpenDescriptors(), descriptors);
            EXPECT_EQ(ViewsOf(recording), 0u);
            ExpectOnlyOutputs(dir.path());
            for (const auto& [suffix, old] : before) {
                Bytes now;
                ASSERT_TRUE(cassix::tape::ReadBytes(base + suffix, now));
                EXPECT_TRUE(now == old || now == tape.Expected(suffix)) << suffix << " is neither old nor new";
                if (result == 0) {
                    EXPECT_EQ(now, tape.Expected(suffix)) << suffix;
                }
            }
            EXPECT_EQ(convert(), 0u) << "the call after the fault";
            ExpectOnlyOutputs(dir.path());
        }
    }
    std::printf("split conversion: %zu system call faults injected\n", points);
}

}  // namespace
