// The system calls the POSIX platform layer makes, as one table. Tests swap
// entries at run time to make a call fail with a chosen errno or to cut a
// write short, and so reach code paths a healthy system never takes.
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

namespace cassix::platform::posix {

struct SystemCallTable {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* info);
    int (*stat)(const char* path, struct stat* info);
    int (*flock)(int fd, int operation);
    ssize_t (*write)(int fd, const void* data, size_t bytes);
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*fsync)(int fd);
    void* (*calloc)(size_t count, size_t size);
};

// The table the layer calls through; starts with the C library's functions.
SystemCallTable& SystemCalls();

// The C library's own functions, for putting the table back.
const SystemCallTable& DefaultSystemCalls();

// The table's starting entries.
inline const SystemCallTable& LibcSystemCalls() {
    struct Calls {
        static int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
        static int Stat(const char* path, struct stat* info) { return ::stat(path, info); }
        static int Fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
    };
    static const SystemCallTable table{
        Calls::Open, ::close, Calls::Fstat, Calls::Stat, ::flock, ::write, ::mmap,
        ::munmap,    ::rename, ::unlink,    ::fsync,     ::calloc,
    };
    return table;
}

// The Windows system error code for an errno value; 31 (a general failure)
// for anything without a closer match.
uint32_t CodeForErrno(int error);

}  // namespace cassix::platform::posix
