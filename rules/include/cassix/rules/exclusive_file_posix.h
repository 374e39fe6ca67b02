// How a file is put in place on POSIX systems, shared by the library's
// platform layer and the programs: its temporary created new beside the
// target, flushed before the rename and its folder after. Failures return
// -1 or false with errno set; callers give it their own words.
//
// sys is any value whose members open, close, fstat, flock, unlink and fsync
// are called as the C library's are: the library passes its table of system
// calls, which its tests override, and the programs LibcFileCalls.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cassix/rules/temp_name.h"

namespace cassix::rules::posix {

// What a POSIX file system accepts.
inline constexpr NameLimits kNameLimits{PATH_MAX - 1, NAME_MAX, false};

// The C library's own calls.
struct LibcFileCalls {
    static int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
    static int close(int fd) { return ::close(fd); }
    static int fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
    static int flock(int fd, int operation) { return ::flock(fd, operation); }
    static int unlink(const char* path) { return ::unlink(path); }
    static int fsync(int fd) { return ::fsync(fd); }
};

// True when a writer holds the file at path: it is a plain file and a shared
// lock on it is refused. A link, a pipe, a device or a file we may not read
// is nobody's temporary, and is opened no further than that.
template <class Calls>
bool HeldByAWriter(const Calls& sys, const char* path) {
    const int fd = sys.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) return false;
    bool held = false;
    struct stat info;
    if (sys.fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        for (;;) {
            if (sys.flock(fd, LOCK_SH | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            held = errno == EWOULDBLOCK;
            break;
        }
    }
    sys.close(fd);
    return held;
}

// A seed that differs between processes and between calls.
inline uint64_t NameSeed() {
    static std::atomic<uint64_t> calls{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<uint64_t>(::getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
           (static_cast<uint64_t>(now.tv_sec) << 20) ^ (calls.fetch_add(1) * 0x10001u);
}

// Creates the temporary of target (temp_name.h) and holds it with an
// exclusive lock; its name goes to tempPath. Never opens what stands at the
// name: a user's file, a link, a pipe are neither truncated nor written
// through nor waited on. Two writers of one target meet at the shared name:
// the one that finds the other's temporary held fails with EWOULDBLOCK. A
// file nobody holds there sends the writer to a name of its own. Returns the
// descriptor, or -1 with errno (ENAMETOOLONG: no temporary fits the limits).
template <class Calls>
int CreateExclusiveTemp(const Calls& sys, const char* target, const NameLimits& limits,
                               char* tempPath, size_t tempCapacity, mode_t mode) {
    // Draws of a name of our own before giving up; each clash is a file that
    // appeared under a random name since the last draw.
    constexpr int kNameAttempts = 16;
    if (!TempNameFor(target, limits, tempPath, tempCapacity)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const uint64_t seed = NameSeed();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const int fd =
            sys.open(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, mode);
        if (fd >= 0) {
            for (;;) {
                if (sys.flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
                if (errno != EINTR) break;
            }
            // Someone looked at the new file before we locked it and meets
            // us here; the file is ours, so it goes.
            const int error = errno;
            sys.close(fd);
            sys.unlink(tempPath);
            errno = error;
            return -1;
        }
        if (errno != EEXIST) return -1;
        if (attempt == 0 && HeldByAWriter(sys, tempPath)) {
            errno = EWOULDBLOCK;
            return -1;
        }
        char mark[kUniqueMarkField];
        UniqueMark(seed + static_cast<uint64_t>(attempt), mark);
        if (!TempNameFor(target, limits, tempPath, tempCapacity, mark)) {
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// fsync, repeated when interrupted; a file system that cannot flush
// (EINVAL) has nothing to lose.
template <class Calls>
bool FlushDescriptor(const Calls& sys, int fd) {
    for (;;) {
        if (sys.fsync(fd) == 0 || errno == EINVAL) return true;
        if (errno != EINTR) return false;
    }
}

// The folder holds the name: until it is flushed, a power cut may bring
// back the old file, or none.
template <class Calls>
bool FlushFolderOf(const Calls& sys, const char* path) {
    const char* slash = std::strrchr(path, '/');
    char folder[PATH_MAX];
    if (slash == nullptr) {
        std::memcpy(folder, ".", 2);
    } else {
        const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
        if (length >= sizeof folder) return true;
        std::memcpy(folder, path, length);
        folder[length] = '\0';
    }
    const int fd = sys.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0);
    // A folder we may search but not read cannot be flushed from here.
    if (fd < 0) return errno == EACCES;
    const bool flushed = FlushDescriptor(sys, fd);
    const int error = errno;
    sys.close(fd);
    errno = error;
    return flushed;
}

}  // namespace cassix::rules::posix
