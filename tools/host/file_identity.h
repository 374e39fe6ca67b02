// Whether a file is still the one it was, and whether two names lead to
// one file; system_posix.cpp and system_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace cassix::host {

// Identifies one state of a file: a file replaced or rewritten differs.
struct FileStamp {
    bool exists = false;
    uint64_t size = 0;
    uint64_t identity = 0;  // device and file number, or their nearest equivalent
    int64_t modified = 0;   // nanoseconds, or the platform's own unit
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampFile(const std::string& path);

// True when both names lead to one file: the same file on the same device
// (a link included), or the same path once resolved.
bool SameFile(const std::string& a, const std::string& b);

// The file behind a name as text that compares exactly: its device and file
// number (on Windows its volume and file index), a folder's too; empty when
// nothing is there.
std::string FileIdentity(const std::string& path);

// Whether a folder tells names apart that differ only in case: never on
// Windows; on POSIX, unless one of its names also leads to its file in the
// other case (vfat, exFAT, a folder with casefolding).
bool FolderIgnoresCase(const std::string& folder);

// A name as a folder that ignores case compares it.
std::string FoldCase(const std::string& name);

}  // namespace cassix::host
