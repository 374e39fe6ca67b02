#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "cassix/rules/exclusive_file_posix.h"

namespace cassix::cli {
namespace {

namespace posix = rules::posix;

std::string Reason(int error) {
    if (error == EWOULDBLOCK) return "another program is writing it";
    if (error == ENAMETOOLONG) return "its name leaves no room for a temporary file beside it";
    return std::strerror(error);
}

// The open descriptor that a name of the system's stands for (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), or -1. Written through a copy of the
// descriptor, as shells treat these names: the name is a link that renaming
// would replace, and opening it anew would write over what is already in a
// file behind it.
int DescriptorNamed(const std::string& path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size() ||
            path.size() > prefix.size() + 6) {
            continue;
        }
        int fd = 0;
        for (size_t at = prefix.size(); at < path.size(); ++at) {
            if (path[at] < '0' || path[at] > '9') return -1;
            fd = fd * 10 + (path[at] - '0');
        }
        return fd;
    }
    return -1;
}

}  // namespace

bool BackslashSeparatesFolders() { return false; }

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::filesystem::path FilePath(const std::string& name) { return name; }

std::string NameOf(const std::filesystem::path& path) { return path.native(); }

std::string GenericNameOf(const std::filesystem::path& path) { return path.generic_string(); }

std::string LongFileName(const std::string& path) { return path; }

std::FILE* OpenRegularFile(const std::string& path, std::string& error) {
    // O_NONBLOCK lets the open of a named pipe without a writer return at once, and O_NOCTTY keeps
    // a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    // The descriptor is examined, not the path, so the file checked is the file read. If fstat
    // fails, info is still zeroed and the message is the "not a plain file" one.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a plain file";
        ::close(fd);
        return nullptr;
    }
    // Reads from a plain file never wait; the flag only kept the open from it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

TargetKind ClassifyTarget(const std::string& path, std::string& why) {
    const int descriptor = DescriptorNamed(path);
    if (descriptor >= 0 && ::fcntl(descriptor, F_GETFD) != -1) return TargetKind::kStream;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) why = std::strerror(errno);
        return TargetKind::kAbsent;
    }
    if (S_ISREG(info.st_mode)) return TargetKind::kFile;
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return TargetKind::kStream;
    why = S_ISDIR(info.st_mode)   ? "it is a folder"
          : S_ISBLK(info.st_mode) ? "it is a block device, which the programs never write"
          : S_ISSOCK(info.st_mode) ? "it is a socket"
                                   : "it is not a plain file";
    return TargetKind::kRefused;
}

Replacement::Replacement(const std::string& target) : target_(target) {
    std::string why;
    switch (ClassifyTarget(target, why)) {
        case TargetKind::kAbsent:
        case TargetKind::kFile: break;
        case TargetKind::kRefused: error_ = "cannot write " + target + ": " + why; return;
        case TargetKind::kStream: {
            // A pipe's open waits for its reader, as any writer's would.
            const int named = DescriptorNamed(target);
            const int fd = named >= 0 ? ::fcntl(named, F_DUPFD_CLOEXEC, 0)
                                      : ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                error_ = "cannot write " + target + ": " + std::strerror(errno);
                return;
            }
            handle_ = fd;
            open_ = true;
            direct_ = true;
            return;
        }
    }
    std::vector<char> name(target.size() + rules::kUniqueMarkField + 1);
    // Only this user may read the file until it is complete.
    const int fd = posix::CreateExclusiveTemp(posix::LibcFileCalls{}, target.c_str(), posix::kNameLimits, name.data(),
                                              name.size(), 0600);
    if (fd < 0) {
        error_ = "cannot write " + target + ": " + Reason(errno);
        return;
    }
    temporary_ = name.data();
    handle_ = fd;
    open_ = true;
}

Replacement::~Replacement() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    if (open_ && !placed_ && !direct_) ::unlink(temporary_.c_str());
}

bool Replacement::Write(const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        // One call may take only part: of 10 bytes with 4 taken, next moves on by 4 and 6 remain.
        const ssize_t written = ::write(static_cast<int>(handle_), next, size);
        if (written < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so ENOSPC stands in for it.
        if (written <= 0) {
            error_ = "cannot write " + target_ + ": " + std::strerror(written < 0 ? errno : ENOSPC);
            return false;
        }
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool Replacement::Finish() {
    const posix::LibcFileCalls sys;
    const int fd = static_cast<int>(handle_);
    if (direct_) {
        // A device or a pipe has nothing to flush to a disk and nothing to rename.
        handle_ = -1;
        placed_ = true;
        if (::close(fd) == 0 || errno == EINTR) return true;
        error_ = "cannot write " + target_ + ": " + std::strerror(errno);
        return false;
    }
    // The permissions a new file gets from the user's mask, as the library's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool done = ::fchmod(fd, 0666 & ~mask) == 0 && posix::FlushDescriptor(sys, fd);
    int error = errno;
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd) != 0 && done && errno != EINTR) {
        done = false;
        error = errno;
    }
    handle_ = -1;
    if (done && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
        placed_ = true;
        if (posix::FlushFolderOf(sys, target_.c_str())) return true;
        error = errno;
    } else if (done) {
        error = errno;
    }
    error_ = "cannot write " + target_ + ": " + std::strerror(error);
    return false;
}

}  // namespace cassix::cli
