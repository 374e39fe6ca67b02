// The platform table on POSIX systems. It stands in for the Windows services
// the library was designed around and reports failures with the codes Windows
// would give, so that callers see one set of result codes everywhere.
#include <fcntl.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cassix/rules/exclusive_file_posix.h"
#include "platform/codes.h"
#include "platform/platform.h"
#include "platform/posix/posix_calls.h"

namespace cassix::platform::posix {
namespace {

// Holds the C library's functions from before the first call (seams.h).
constinit SystemCallTable systemCalls{};

}  // namespace

SystemCallTable& SystemCalls() { return systemCalls; }

uint32_t CodeForErrno(int error) {
    switch (error) {
        case ENOENT: return kErrorFileNotFound;
        case ENOTDIR: return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR: return kErrorAccessDenied;
        case EMFILE:
        case ENFILE: return kErrorTooManyOpenFiles;
        case ENOMEM: return kErrorNotEnoughMemory;
        case EROFS: return kErrorWriteProtect;
        case EWOULDBLOCK:
        case ETXTBSY: return kErrorSharingViolation;
        case EEXIST: return kErrorFileExists;
        case ENOSPC:
        case EDQUOT: return kErrorDiskFull;
        case ENAMETOOLONG: return kErrorFilenameTooLong;
        case EIO: return kErrorIoDevice;
        default: return kErrorGenFailure;
    }
}

}  // namespace cassix::platform::posix

namespace cassix::platform {
namespace {

using posix::CodeForErrno;
using posix::SystemCallTable;
using posix::SystemCalls;

thread_local uint32_t lastError = kErrorSuccess;

// Records the code for errno and returns the failure value of the caller.
template <typename T>
T Fail(T failure, uint32_t code) {
    lastError = code;
    return failure;
}

template <typename T>
T FailErrno(T failure) {
    return Fail(failure, CodeForErrno(errno));
}

// Handles are never null: a descriptor is stored plus one, so 0 stays free.
Handle FromFd(int fd) { return reinterpret_cast<Handle>(static_cast<intptr_t>(fd) + 1); }
int ToFd(Handle handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }

// The mapping object Windows has and POSIX lacks: what a later view needs.
struct Mapping {
    int fd;
    uint64_t size;
};

// Windows tells a missing file (2) from a missing folder on the way (3).
uint32_t MissingFileCode(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash == path) return kErrorFileNotFound;
    char parent[4096];
    const size_t length = static_cast<size_t>(slash - path);
    if (length >= sizeof parent) return kErrorFileNotFound;
    std::memcpy(parent, path, length);
    parent[length] = '\0';
    struct stat info;
    if (SystemCalls().stat(parent, &info) != 0 || !S_ISDIR(info.st_mode)) return kErrorPathNotFound;
    return kErrorFileNotFound;
}

// Every descriptor is locked exclusively while open: a second opener through
// this layer, in this process or another, meets the sharing violation that an
// unshared Windows open gives. The lock is advisory, so only openers that
// also lock are kept out.
bool LockExclusive(int fd) {
    for (;;) {
        if (SystemCalls().flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Windows will not move, replace or delete a file that someone holds open
// unshared; rename and unlink would. Between a writer's closing of its
// temporary and its moving it into place, another writer may take the
// temporary over: moving it then would put that writer's half-written file
// in place of the target, and removing it would pull the file from under
// it. A target held the same way may be a recording being converted, even
// by this very conversion when a recording bears its image's name. So the
// lock every holder takes is taken on both names first and held across the
// rename or the unlink, and a name someone holds gives 32, as on Windows.
struct NameLock {
    int fd = -1;
    uint32_t code = kErrorSuccess;

    // A name that is missing is an error unless optional; one that cannot be
    // opened to be locked (a link, which rename replaces and never follows,
    // or a file its owner may not read) is left unlocked.
    //
    // Our own temporary is never taken over now, but a writer that finds it
    // at the shared name looks whether it is held, with a shared lock that
    // lasts a few system calls: that look is waited out rather than taken
    // for a holder, or the temporary would be left behind when its removal
    // met it.
    NameLock(const char* path, bool optional, bool ours = false) {
        const SystemCallTable& sys = SystemCalls();
        fd = sys.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
        if (fd < 0) {
            if (errno != ELOOP && errno != EACCES && !(optional && errno == ENOENT)) code = CodeForErrno(errno);
            return;
        }
        constexpr int kLooksWaitedOut = 10000;
        for (int attempt = 0;; ++attempt) {
            if (LockExclusive(fd)) return;
            if (!ours || errno != EWOULDBLOCK || attempt == kLooksWaitedOut) break;
            sched_yield();
        }
        code = CodeForErrno(errno);
    }
    ~NameLock() {
        if (fd >= 0) SystemCalls().close(fd);
    }
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;
};

struct Message {
    uint32_t code;
    const char* text;
};

// This layer's message table: a line for every code the library and the
// layer return, each ending in CR LF as the system's own texts do.
constexpr Message kMessages[] = {
    {kErrorSuccess, "The operation completed successfully.\r\n"},
    {kErrorFileNotFound, "The file was not found.\r\n"},
    {kErrorPathNotFound, "A folder on the path was not found.\r\n"},
    {kErrorTooManyOpenFiles, "Too many files are open.\r\n"},
    {kErrorAccessDenied, "Access was denied.\r\n"},
    {kErrorNotEnoughMemory, "There is not enough memory for this operation.\r\n"},
    {kErrorInvalidData, "The data is invalid.\r\n"},
    {kErrorWriteProtect, "The medium is write-protected.\r\n"},
    {kErrorGenFailure, "The device or system failed the operation.\r\n"},
    {kErrorSharingViolation, "The file is in use by another process.\r\n"},
    {kErrorFileExists, "The file already exists.\r\n"},
    {kErrorInvalidParameter, "A parameter is invalid.\r\n"},
    {kErrorDiskFull, "There is not enough space on the disk.\r\n"},
    {kErrorFilenameTooLong, "The file name is too long.\r\n"},
    {kErrorNoMoreItems, "No more data is available.\r\n"},
    {kErrorFileInvalid, "The file is empty or cannot be mapped.\r\n"},
    {kErrorIoDevice, "An input or output device error occurred.\r\n"},
};

}  // namespace

namespace native {

Handle OpenRead(const char* path) {
    const SystemCallTable& sys = SystemCalls();
    // Not blocking: opening a pipe for reading would otherwise wait for a
    // writer for ever. Only regular files go further.
    const int fd = sys.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
        if (errno == ENOENT) return Fail<Handle>(nullptr, MissingFileCode(path));
        return FailErrno<Handle>(nullptr);
    }
    uint32_t code = kErrorSuccess;
    struct stat info;
    if (sys.fstat(fd, &info) != 0) {
        code = CodeForErrno(errno);
    } else if (!S_ISREG(info.st_mode)) {
        // Windows refuses to open a folder as a file with access denied; a
        // pipe or a device cannot be mapped as a recording either.
        code = kErrorAccessDenied;
    } else if (!LockExclusive(fd)) {
        code = CodeForErrno(errno);
    }
    if (code != kErrorSuccess) {
        sys.close(fd);
        return Fail<Handle>(nullptr, code);
    }
    return FromFd(fd);
}

bool GetFileSize(Handle file, uint64_t* size) {
    struct stat info;
    if (SystemCalls().fstat(ToFd(file), &info) != 0) return FailErrno(false);
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

Handle CreateMapping(Handle file, uint64_t size) {
    // The system refuses to map an empty file; so do we, with its code.
    if (size == 0) return Fail<Handle>(nullptr, kErrorFileInvalid);
    auto* mapping = static_cast<Mapping*>(SystemCalls().calloc(1, sizeof(Mapping)));
    if (mapping == nullptr) return Fail<Handle>(nullptr, kErrorNotEnoughMemory);
    mapping->fd = ToFd(file);
    mapping->size = size;
    return mapping;
}

const uint8_t* MapView(Handle handle, uint64_t size) {
    const auto* mapping = static_cast<const Mapping*>(handle);
    // A file larger than the address space is refused, never mapped in part.
    if (size > mapping->size || size > SIZE_MAX) return Fail<const uint8_t*>(nullptr, kErrorNotEnoughMemory);
    const size_t length = static_cast<size_t>(size);
    void* view = SystemCalls().mmap(nullptr, length, PROT_READ, MAP_PRIVATE, mapping->fd, 0);
    if (view == MAP_FAILED) return FailErrno<const uint8_t*>(nullptr);
    // The decoder reads every byte once, front to back: read ahead, drop behind.
    ::madvise(view, length, MADV_SEQUENTIAL);
    return static_cast<const uint8_t*>(view);
}

bool UnmapView(const uint8_t* view, uint64_t size) {
    if (SystemCalls().munmap(const_cast<uint8_t*>(view), static_cast<size_t>(size)) != 0) return FailErrno(false);
    return true;
}

bool CloseMapping(Handle mapping) {
    std::free(mapping);
    return true;
}

bool CloseFile(Handle file) {
    // The descriptor is gone whatever close reports; only the report differs.
    if (SystemCalls().close(ToFd(file)) != 0 && errno != EINTR) return FailErrno(false);
    return true;
}

void* AllocZeroed(size_t bytes) {
    void* block = SystemCalls().calloc(1, bytes);
    if (block == nullptr) return Fail<void*>(nullptr, kErrorNotEnoughMemory);
    return block;
}

void FreeBlock(void* block) { std::free(block); }


Handle CreateTemp(const char* target, char* tempPath, size_t tempCapacity) {
    const int fd =
        rules::posix::CreateExclusiveTemp(SystemCalls(), target, rules::posix::kNameLimits, tempPath, tempCapacity, 0666);
    if (fd >= 0) return FromFd(fd);
    // Creating fails with ENOENT only when a folder on the way is missing.
    if (errno == ENOENT) return Fail<Handle>(nullptr, kErrorPathNotFound);
    return FailErrno<Handle>(nullptr);
}

bool WriteFile(Handle file, const void* data, size_t bytes) {
    const auto* next = static_cast<const uint8_t*>(data);
    size_t left = bytes;
    while (left > 0) {
        const ssize_t written = SystemCalls().write(ToFd(file), next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return FailErrno(false);
        }
        // A write that makes no progress would loop for ever; the disk is full.
        if (written == 0) return Fail(false, kErrorDiskFull);
        next += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}


bool ReplaceTarget(const char* from, const char* to) {
    const NameLock source(from, false, true);
    if (source.code != kErrorSuccess) return Fail(false, source.code);
    // The contents reach the disk before the name does, so a power cut
    // leaves the old file or the whole new one.
    if (source.fd >= 0 && !rules::posix::FlushDescriptor(SystemCalls(), source.fd)) return FailErrno(false);
    const NameLock target(to, true);
    if (target.code != kErrorSuccess) return Fail(false, target.code);
    if (SystemCalls().rename(from, to) != 0) return FailErrno(false);
    if (!rules::posix::FlushFolderOf(SystemCalls(), to)) return FailErrno(false);
    return true;
}

bool RemoveFile(const char* path) {
    const NameLock held(path, false, true);
    if (held.code != kErrorSuccess) return Fail(false, held.code);
    if (SystemCalls().unlink(path) != 0) return FailErrno(false);
    return true;
}

uint32_t GetLastErrorCode() { return lastError; }
void SetLastErrorCode(uint32_t code) { lastError = code; }


uint32_t FormatMessageText(uint32_t code, char* buffer, uint32_t capacity) {
    for (const Message& message : kMessages) {
        if (message.code != code) continue;
        const size_t length = std::strlen(message.text);
        if (length >= capacity) return 0;
        std::memcpy(buffer, message.text, length + 1);
        return static_cast<uint32_t>(length);
    }
    return 0;
}

}  // namespace native

void ResetSeams() {
    ResetSeamTable(Ops());
    posix::ResetSystemCalls();
}

}  // namespace cassix::platform
