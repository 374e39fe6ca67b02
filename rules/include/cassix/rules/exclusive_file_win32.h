// How a file is put in place on Windows, shared by the library's platform
// layer and the programs: its temporary created new beside the target,
// flushed before it is moved over the target. Failures leave the system's
// code as the thread's last error.
//
// sys is any value whose members createFile, closeHandle, flushFileBuffers
// and moveFileEx are called as the system's own are: the library passes its
// table of system calls, which its tests override, and the programs
// KernelFileCalls.
#pragma once

#include <cstdint>

#include <windows.h>

#include "cassix/rules/temp_name.h"

namespace cassix::rules::win32 {

// What a Windows file system accepts through the system's ANSI calls:
// MAX_PATH counts the terminating NUL; a name in a folder has at most 255
// characters on the system's file systems.
inline constexpr NameLimits kNameLimits{MAX_PATH - 1, 255, true};

// The system's own calls.
struct KernelFileCalls {
    static HANDLE createFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                             DWORD flags, HANDLE templateFile) {
        return ::CreateFileA(path, access, share, security, disposition, flags, templateFile);
    }
    static BOOL closeHandle(HANDLE handle) { return ::CloseHandle(handle); }
    static BOOL flushFileBuffers(HANDLE handle) { return ::FlushFileBuffers(handle); }
    static BOOL moveFileEx(LPCSTR from, LPCSTR to, DWORD flags) { return ::MoveFileExA(from, to, flags); }
};

// True when a writer holds the file at path: opening it is refused as a
// sharing violation. Anything else there is nobody's temporary.
template <class Calls>
bool HeldByAWriter(const Calls& sys, const char* path) {
    const HANDLE file = sys.createFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        sys.closeHandle(file);
        return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// Creates the temporary of target (temp_name.h), shared with nobody while it
// is written; its name goes to tempPath. Whatever stands at the name (a
// user's file, a link) is never overwritten; a second writer of the same
// target meets the sharing violation, and a file nobody holds there sends
// the writer to a name of its own. INVALID_HANDLE_VALUE on failure.
template <class Calls>
HANDLE CreateExclusiveTemp(const Calls& sys, const char* target, const NameLimits& limits,
                                  char* tempPath, size_t tempCapacity) {
    constexpr int kNameAttempts = 16;
    if (!TempNameFor(target, limits, tempPath, tempCapacity)) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    const uint64_t seed = (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount() ^
                          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tempPath));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const HANDLE file =
            sys.createFile(tempPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
        if (attempt == 0 && HeldByAWriter(sys, tempPath)) {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        char mark[kUniqueMarkField];
        UniqueMark(seed + static_cast<uint64_t>(attempt), mark);
        if (!TempNameFor(target, limits, tempPath, tempCapacity, mark)) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return INVALID_HANDLE_VALUE;
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// Moves the closed temporary from over to once its contents are on the
// disk, so that a power cut leaves the old file or the whole new one.
// Opening it unshared again also meets any other holder with the sharing
// violation.
template <class Calls>
bool FlushAndMove(const Calls& sys, const char* from, const char* to) {
    const HANDLE file = sys.createFile(from, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = sys.flushFileBuffers(file) != FALSE;
    const DWORD code = ::GetLastError();
    sys.closeHandle(file);
    if (!flushed) {
        ::SetLastError(code);
        return false;
    }
    return sys.moveFileEx(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

}  // namespace cassix::rules::win32
