// The system calls the POSIX platform layer makes, as named seams
// (platform/seams.h) under the names of the calls. Tests replace them by name
// to make a call fail with a chosen errno or to cut a write short, and so
// reach code paths a healthy system never takes.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "platform/seams.h"

namespace cassix::platform::posix {

// The C library's calls whose declarations are not plain functions
// everywhere (open is variadic; stat and fstat may be inline wrappers).
struct LibcCalls {
    static int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
    static int Stat(const char* path, struct stat* info) { return ::stat(path, info); }
    static int Fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
};

struct SystemCallTable {
    Seam<int (*)(const char*, int, mode_t)> open{"open", LibcCalls::Open};
    Seam<int (*)(int)> close{"close", ::close};
    Seam<int (*)(int, struct stat*)> fstat{"fstat", LibcCalls::Fstat};
    Seam<int (*)(const char*, struct stat*)> stat{"stat", LibcCalls::Stat};
    Seam<int (*)(int, int)> flock{"flock", ::flock};
    Seam<ssize_t (*)(int, const void*, size_t)> write{"write", ::write};
    Seam<void* (*)(void*, size_t, int, int, int, off_t)> mmap{"mmap", ::mmap};
    Seam<int (*)(void*, size_t)> munmap{"munmap", ::munmap};
    Seam<int (*)(const char*, const char*)> rename{"rename", ::rename};
    Seam<int (*)(const char*)> unlink{"unlink", ::unlink};
    Seam<int (*)(int)> fsync{"fsync", ::fsync};
    Seam<void* (*)(size_t, size_t)> calloc{"calloc", ::calloc};

    auto Entries() {
        return std::tie(open, close, fstat, stat, flock, write, mmap, munmap, rename, unlink, fsync, calloc);
    }
};

// The table the layer calls through; it holds the C library's functions
// unless a test has replaced some.
SystemCallTable& SystemCalls();

// Points the system call called name ("rename") at replacement; false when
// there is no such call of that type.
template <typename Replacement>
bool SetSystemCall(std::string_view name, Replacement replacement) {
    return SetSeam(SystemCalls(), name, replacement);
}

// Every system call back to the C library's.
inline void ResetSystemCalls() { ResetSeamTable(SystemCalls()); }

// The Windows system error code for an errno value; 31 (a general failure)
// for anything without a closer match.
uint32_t CodeForErrno(int error);

}  // namespace cassix::platform::posix
