// Faults as a user meets them, made for real on this machine: a folder that
// cannot be written, a file system that is full, a folder that is missing, a
// recording or an output that another process holds, names in the place of
// files that are not files, paths at the length limit, and message buffers
// of every critical capacity.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cassix.h"
#include "child_process.h"
#include "platform/platform.h"
#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using cassix::tape::Bytes;
using cassix::testing::Contents;
using cassix::testing::SampleTape;
using cassix::testing::TempDir;

uint32_t Convert(const std::string& path, int32_t autoMode = 0, int32_t split = 1) {
    return LoadCassix(path.c_str(), autoMode, 0, 0, split, 0, 6, 20);
}

// Every file under root with its content: what a refused call must leave as it was.
std::map<std::string, Bytes> Snapshot(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        Bytes bytes;
        if (entry.is_regular_file()) cassix::tape::ReadBytes(entry.path().string(), bytes);
        files[entry.path().string()] = bytes;
    }
    return files;
}

bool CanCreateIn(const fs::path& folder) {
    const std::string probe = (folder / "probe").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Makes a folder read-only for as long as it lives: immutable for root, whom
// permission bits do not stop, and without write permission for anyone else.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            const int immutable = flags | FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) == 0;
        }
        if (!immutable_) chmodded_ = ::chmod(folder.c_str(), 0555) == 0;
    }
    ~ReadOnlyFolder() { Undo(); }
    void Undo() {
        int flags = 0;
        if (immutable_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        immutable_ = false;
        if (chmodded_) ::chmod(folder_.c_str(), 0755);
        chmodded_ = false;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    fs::path folder_;
    int fd_ = -1;
    bool immutable_ = false;
    bool chmodded_ = false;
};

TEST(RealFaults, ReadOnlyFolderRefusesTheOutputsAndKeepsItsFiles) {
    TempDir dir;
    const SampleTape tape;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", tape.recording));
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", Bytes(9, 0x33)));
    ReadOnlyFolder readOnly(dir.path());
    if (CanCreateIn(dir.path())) GTEST_SKIP() << "cannot make a folder read-only here (neither chattr +i nor chmod)";

    const auto before = Snapshot(dir.path());
    // Access denied: the first try of the ladder fails on the folder, not on
    // the recording, so the ladder stops there too.
    EXPECT_EQ(Convert(dir / "tape", 0, 1), 5u);
    EXPECT_EQ(Convert(dir / "tape", 1, 0), 5u);
    EXPECT_EQ(Snapshot(dir.path()), before);

    readOnly.Undo();
    EXPECT_EQ(Convert(dir / "tape", 0, 1), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), tape.image);
}

// A small file system of its own, mounted for the test and gone after it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& where) : where_(where) {
        fs::create_directory(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string why_;
};

// Fills the file system with one file until no page is left, then gives
// back the given number of pages.
bool FillLeaving(const std::string& filler, size_t pagesLeft) {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::vector<char> page(4096, 'f');
    off_t size = 0;
    for (;;) {
        const ssize_t put = ::write(fd, page.data(), page.size());
        if (put <= 0) break;
        size += put;
    }
    const bool full = errno == ENOSPC;
    const off_t whole = size / 4096 * 4096 - static_cast<off_t>(pagesLeft * 4096);
    const bool cut = whole >= 0 && ::ftruncate(fd, whole) == 0;
    ::close(fd);
    return full && cut;
}

TEST(RealFaults, FullFileSystemGives112AndLeavesNoPartialFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    TempDir dir;
    SmallFileSystem small(dir.path() / "small");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << small.why();
    const fs::path root = dir.path() / "small";
    const std::string base = (root / "tape").string();
    const SampleTape tape;
    ASSERT_TRUE(cassix::tape::WriteBytes(base + ".wav", tape.recording));
    ASSERT_TRUE(cassix::tape::WriteBytes(base + ".csx", Bytes(5000, 0x44)));
    const std::string filler = (root / "filler").string();

    // No room at all: nothing is written, the old image stands.
    ASSERT_TRUE(FillLeaving(filler, 0));
    auto before = Snapshot(root);
    before.erase(filler);
    EXPECT_EQ(Convert(base), 112u);
    auto after = Snapshot(root);
    after.erase(filler);
    EXPECT_EQ(after, before);

    // Room for the header file only: it is written whole, the body file's
    // write fails and its temporary goes, and the image is not touched.
    ASSERT_TRUE(FillLeaving(filler, 1));
    EXPECT_EQ(Convert(base), 112u);
    EXPECT_EQ(Contents(base + "_head.dat"), tape.header);
    EXPECT_FALSE(fs::exists(base + "_body.dat"));
    EXPECT_FALSE(fs::exists(base + "_body.dat~"));
    EXPECT_EQ(Contents(base + ".csx"), Bytes(5000, 0x44));

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    EXPECT_EQ(Convert(base), 0u);
    EXPECT_EQ(Contents(base + ".csx"), tape.image);
    for (const auto& entry : fs::directory_iterator(root)) {
        EXPECT_NE(entry.path().string().back(), '~') << entry.path();
    }
}

TEST(RealFaults, MissingFilesAndFoldersGiveTheSystemsCodes) {
    TempDir dir;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "file.wav", Bytes(100, 0x80)));
    fs::create_directory(dir.path() / "folder.wav");
    struct Case {
        const char* path;
        uint32_t code;
    };
    const Case cases[] = {
        {"absent", 2},                 // no such recording
        {"missing/tape", 3},           // no such folder on the way
        {"file.wav/tape", 3},          // a file where a folder should be
        {"folder.wav", 5},             // a folder where the recording should be
    };
    const auto before = Snapshot(dir.path());
    for (const Case& c : cases) {
        for (int32_t autoMode : {0, 1}) {
            EXPECT_EQ(Convert(dir / c.path, autoMode), c.code) << c.path << " auto " << autoMode;
        }
    }
    EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST(RealFaults, RecordingHeldByAnotherProcessGives32) {
    TempDir dir;
    const SampleTape tape;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", tape.recording));
    cassix::testing::Signal held, release;
    const std::string recording = dir / "tape.wav";
    const auto child = cassix::testing::StartChild([&]() -> uint32_t {
        held.KeepRaiseEnd();
        release.KeepWaitEnd();
        // Held the way a conversion holds it.
        const auto& sys = cassix::platform::Ops();
        cassix::platform::Handle file = sys.openRead.real(recording.c_str());
        held.Raise();
        release.Wait();
        return file != nullptr && sys.closeFile.real(file) ? 0u : 1u;
    });
    held.KeepWaitEnd();
    release.KeepRaiseEnd();
    ASSERT_TRUE(held.Wait());

    const auto before = Snapshot(dir.path());
    EXPECT_EQ(Convert(dir / "tape", 0), 32u);
    EXPECT_EQ(Convert(dir / "tape", 1), 32u);
    EXPECT_EQ(Snapshot(dir.path()), before);

    release.Raise();
    const auto outcome = cassix::testing::FinishChild(child);
    ASSERT_TRUE(outcome.finished) << outcome.how;
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(Convert(dir / "tape", 0), 0u);
}

TEST(RealFaults, OutputHeldByAnotherProcessKeepsTheOldImage) {
    TempDir dir;
    const SampleTape tape;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", tape.recording));
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", Bytes(9, 0x55)));
    cassix::testing::Signal held, release;
    const std::string image = dir / "tape.csx";
    const auto child = cassix::testing::StartChild([&]() -> uint32_t {
        held.KeepRaiseEnd();
        release.KeepWaitEnd();
        char temp[300];
        cassix::platform::Handle file = cassix::platform::Ops().createTemp.real(image.c_str(), temp, sizeof temp);
        held.Raise();
        release.Wait();
        // Leaves without cleaning up, as a writer that is killed would.
        return file != nullptr ? 0u : 1u;
    });
    held.KeepWaitEnd();
    release.KeepRaiseEnd();
    ASSERT_TRUE(held.Wait());

    EXPECT_EQ(Convert(dir / "tape"), 32u);
    EXPECT_EQ(Contents(dir / "tape.csx"), Bytes(9, 0x55));
    EXPECT_EQ(Contents(dir / "tape_body.dat"), tape.body);

    release.Raise();
    const auto outcome = cassix::testing::FinishChild(child);
    ASSERT_TRUE(outcome.finished) << outcome.how;
    ASSERT_EQ(outcome.result, 0u);
    // The temporary the dead writer left is nobody's now; it is never taken
    // for ours (it could as well be a user's file), and the image is written
    // under a name of its own.
    EXPECT_EQ(Convert(dir / "tape"), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), tape.image);
    EXPECT_TRUE(fs::exists(dir / "tape.csx~"));
}

TEST(RealFaults, RecordingNamedLikeItsImageIsNotReplacedByIt) {
    // "tape.csx" is its own tape image's name. The recording is held
    // unshared while it is converted, and Windows will not replace a file
    // held so: the image is refused, the recording survives.
    TempDir dir;
    const SampleTape tape;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", tape.recording));
    EXPECT_EQ(Convert(dir / "tape.csx"), 32u);
    EXPECT_EQ(Contents(dir / "tape.csx"), tape.recording);
    EXPECT_EQ(Contents(dir / "tape_body.dat"), tape.body);
    EXPECT_FALSE(fs::exists(dir / "tape.csx~"));
}

// Names that are not plain files must neither hang a conversion nor be
// written through: a pipe in place of the recording (opening one for reading
// waits for a writer), a folder at an output's name. (A pipe at a
// temporary's name is a neighbour left alone: tests/platform_posix_test.cpp.)
TEST(RealFaults, NamesThatAreNotFilesAreRefusedWithoutHanging) {
    struct Case {
        const char* name;
        bool folder;  // make a folder, not a pipe
        bool recordingToo;
        uint32_t code;
    };
    const Case cases[] = {
        {"tape.wav", false, false, 5},  // not a file that can be mapped
        {"tape.csx", true, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SampleTape tape;
        if (c.recordingToo) {
            ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", tape.recording));
        }
        if (c.folder) {
            ASSERT_TRUE(fs::create_directory(dir.path() / c.name));
        } else {
            ASSERT_EQ(::mkfifo((dir / c.name).c_str(), 0644), 0);
        }
        const std::string base = dir / "tape";
        const auto outcome = cassix::testing::RunInChild([&] { return Convert(base, 0, 0); }, 10);
        ASSERT_TRUE(outcome.finished) << outcome.how;
        EXPECT_EQ(outcome.result, c.code);
        // Only what the test made stands; no temporary was left behind.
        size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == c.name || name == "tape.wav") << name;
            ++entries;
        }
        EXPECT_EQ(entries, c.recordingToo ? 2u : 1u);
    }
}

// A path of exactly length characters, through folders made for it, whose
// last component is "t..." followed by suffix.
std::string PathOfLength(const fs::path& root, size_t length, const std::string& suffix) {
    std::string path = root.string();
    while (length - path.size() > 120) {
        path += "/" + std::string(100, 'd');
        fs::create_directory(path);
    }
    path += "/";
    path += std::string(length - path.size() - suffix.size(), 't');
    return path + suffix;
}

TEST(RealFaults, PathsAtTheLimitOfTheNameFields) {
    TempDir dir;
    const SampleTape tape;
    // With or without an extension, every name derived from the path (the
    // longest is BASE_head.dat) must fit 259 characters.
    struct Case {
        size_t length;
        const char* suffix;
        uint32_t code;
    };
    const Case cases[] = {
        {250, "", 0},   {251, "", 87},   {254, ".wav", 0}, {255, ".wav", 87}, {259, "", 87},
        {259, ".wav", 87}, {260, "", 87}, {260, ".wav", 87}, {261, "", 87}, {261, ".wav", 87},
    };
    for (const Case& c : cases) {
        const std::string path = PathOfLength(dir.path(), c.length, c.suffix);
        ASSERT_EQ(path.size(), c.length);
        const std::string base = c.suffix[0] != '\0' ? path.substr(0, path.size() - 4) : path;
        ASSERT_TRUE(cassix::tape::WriteBytes(base + ".wav", tape.recording)) << c.length;
        const auto before = Snapshot(dir.path());
        EXPECT_EQ(Convert(path), c.code) << c.length << " characters" << c.suffix;
        if (c.code == 0) {
            EXPECT_EQ(Contents(base + ".csx"), tape.image);
        } else {
            EXPECT_EQ(Snapshot(dir.path()), before) << c.length << " characters";
        }
        fs::remove(base + ".wav");
        for (const char* output : {".csx", "_head.dat", "_body.dat"}) fs::remove(base + output);
    }
}

// Memory that ends where an inaccessible page begins: touching a byte past
// the end faults at once.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size) {
        page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        span_ = (size + page_ - 1) / page_ * page_ + page_;
        void* memory = ::mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        base_ = static_cast<char*>(memory);
        ::mprotect(base_ + span_ - page_, page_, PROT_NONE);
        data_ = base_ + span_ - page_ - size;
    }
    ~GuardedBytes() {
        if (base_ != nullptr) ::munmap(base_, span_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    char* data() const { return data_; }

private:
    size_t page_ = 0;
    size_t span_ = 0;
    char* base_ = nullptr;
    char* data_ = nullptr;
};

TEST(RealFaults, PathWithoutItsEndIsNotReadPastTheField) {
    // A caller's string that runs on past the 260 characters the fields can
    // hold is refused after at most 260 reads.
    for (size_t length : {260u, 261u, 4096u}) {
        GuardedBytes path(length);
        ASSERT_NE(path.data(), nullptr);
        std::memset(path.data(), 'p', length);
        const auto outcome = cassix::testing::RunInChild([&] {
            return LoadCassix(path.data(), 0, 0, 0, 1, 0, 6, 20);
        });
        ASSERT_TRUE(outcome.finished) << length << " characters: " << outcome.how;
        EXPECT_EQ(outcome.result, 87u);
    }
}

TEST(RealFaults, MessageBufferIsNeverWrittenPastItsCapacity) {
    char roomy[512];
    const char* reference = GetMessageString(13, roomy, sizeof roomy);
    ASSERT_NE(reference, nullptr);
    const std::string line = reference;
    // The system's text ends in CR LF; with its NUL it needs two more.
    const int32_t full = static_cast<int32_t>(line.size() + 2);
    constexpr size_t kGuard = 16;
    for (const int32_t capacity : {0, 1, full - 1, full, full + 1}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        std::vector<char> buffer(static_cast<size_t>(capacity) + kGuard, '#');
        const char* result = GetMessageString(13, buffer.data(), capacity);
        for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << i;
        if (capacity == 0) {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(buffer[0], '#');
        } else if (capacity <= full) {
            // It does not fit: nothing but an empty string.
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(buffer[0], '\0');
        } else {
            ASSERT_EQ(result, buffer.data());
            EXPECT_EQ(std::string(result), line);
        }
    }
}

}  // namespace
