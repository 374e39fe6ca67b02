// How the programs open a user's file and put their own files in place;
// files_posix.cpp and files_win32.cpp.
//
// A file that replaces its target only once it is complete: written under
// the library's temporary name beside the target (never an existing file, a
// link or a pipe; a name of its own when a stranger's file stands at the
// shared one), flushed, and renamed over the target, its folder flushed
// after. The temporary goes on every way out unless it was put in place.
// A target that is a stream (a character device, a pipe, a terminal, or a
// link to one) is written to directly instead, as sox writes /dev/null:
// replacing it would leave a plain file where the device was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace cassix::cli {

// True where a backslash separates folders (Windows) besides '/'.
bool BackslashSeparatesFolders();

// Names as the programs hold them: bytes on POSIX, as the system gives them;
// UTF-8 on Windows, whose every call that takes a name is made with its
// UTF-16 form, so that any name the system holds reaches its file. Every
// name goes to the system through these, never as a char path.
std::FILE* OpenFile(const std::string& path, const char* mode);
std::filesystem::path FilePath(const std::string& name);
std::string NameOf(const std::filesystem::path& path);
// With '/' between folders, as the programs show names inside a folder.
std::string GenericNameOf(const std::filesystem::path& path);

// path with its last name as the file has it: on Windows, where path
// reaches the file by its short name (SEITE~1.WAV), by its own long one;
// elsewhere, or for a name the system does not know, path as it is.
std::string LongFileName(const std::string& path);

// Opens path for reading if it is a plain file. A pipe, a device or a
// folder is refused at once (null, with why in error), never waited on:
// opening a pipe would wait for a writer for ever.
std::FILE* OpenRegularFile(const std::string& path, std::string& error);

// What stands at a name the programs are to write.
enum class TargetKind {
    kAbsent,   // nothing yet: a new file
    kFile,     // a plain file: replaced whole once the new one is complete
    kStream,   // a character device, a FIFO or a terminal: written to directly
    kRefused,  // a block device, a socket or a folder: never written
};

// Follows links. For kRefused, why says what stands there ("it is a
// folder"); for a name that cannot be looked at, kAbsent with why set.
TargetKind ClassifyTarget(const std::string& path, std::string& why);

class Replacement {
public:
    // Creates the temporary; ok() says whether that worked, error() why not.
    explicit Replacement(const std::string& target);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool ok() const { return open_; }
    const std::string& error() const { return error_; }
    const std::string& temporary() const { return temporary_; }
    // True when the target is a stream, written to directly.
    bool direct() const { return direct_; }

    bool Write(const void* data, size_t size);
    // The open temporary as a file descriptor (on Windows the C runtime's),
    // for a library that writes it itself; the caller must not close it.
    intptr_t Native() const { return handle_; }
    // Flushes, gives the file its final permissions, and renames it over
    // the target. False with error() set; the temporary is then removed.
    bool Finish();

private:
    std::string target_;
    std::string temporary_;
    std::string error_;
    intptr_t handle_ = -1;
    bool open_ = false;
    bool placed_ = false;
    bool direct_ = false;
};

}  // namespace cassix::cli
