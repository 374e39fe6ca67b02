// How a file is put in place on Windows, shared by the library's platform
// layer and the programs: its temporary created new beside the target,
// flushed before it is moved over the target. Failures leave the system's
// code as the thread's last error.
#pragma once

#include <cstdint>

#include "platform/temp_name.h"
#include "platform/win32/win32_calls.h"

namespace cassix::platform::win32 {

// True when a writer holds the file at path: opening it is refused as a
// sharing violation. Anything else there is nobody's temporary.
inline bool HeldByAWriter(const SystemCallTable& sys, const char* path) {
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
inline HANDLE CreateExclusiveTemp(const SystemCallTable& sys, const char* target, const NameLimits& limits,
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
inline bool FlushAndMove(const SystemCallTable& sys, const char* from, const char* to) {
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

}  // namespace cassix::platform::win32
