// The system calls the Windows platform layer makes, as named seams
// (platform/seams.h) under the system's own names. Tests replace them by name
// to cut a write short, to make a call fail with a chosen code, or to report
// sizes no test file has, and so reach code paths a healthy system never
// takes.
#pragma once

#include <windows.h>

#include <string_view>
#include <tuple>

#include "platform/seams.h"

namespace cassix::platform::win32 {

struct SystemCallTable {
    Seam<HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)> createFile{
        "CreateFileA", ::CreateFileA};
    Seam<DWORD(WINAPI*)(HANDLE, LPDWORD)> getFileSize{"GetFileSize", ::GetFileSize};
    Seam<HANDLE(WINAPI*)(HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCSTR)> createFileMapping{
        "CreateFileMappingA", ::CreateFileMappingA};
    Seam<LPVOID(WINAPI*)(HANDLE, DWORD, DWORD, DWORD, SIZE_T)> mapViewOfFile{"MapViewOfFile", ::MapViewOfFile};
    Seam<BOOL(WINAPI*)(LPCVOID)> unmapViewOfFile{"UnmapViewOfFile", ::UnmapViewOfFile};
    Seam<BOOL(WINAPI*)(HANDLE)> closeHandle{"CloseHandle", ::CloseHandle};
    Seam<HLOCAL(WINAPI*)(UINT, SIZE_T)> localAlloc{"LocalAlloc", ::LocalAlloc};
    Seam<HLOCAL(WINAPI*)(HLOCAL)> localFree{"LocalFree", ::LocalFree};
    Seam<BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)> writeFile{"WriteFile", ::WriteFile};
    Seam<BOOL(WINAPI*)(HANDLE)> flushFileBuffers{"FlushFileBuffers", ::FlushFileBuffers};
    Seam<BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD)> moveFileEx{"MoveFileExA", ::MoveFileExA};
    Seam<BOOL(WINAPI*)(LPCSTR)> deleteFile{"DeleteFileA", ::DeleteFileA};
    Seam<DWORD(WINAPI*)(DWORD, LPCVOID, DWORD, DWORD, LPSTR, DWORD, va_list*)> formatMessage{"FormatMessageA",
                                                                                           ::FormatMessageA};

    auto Entries() {
        return std::tie(createFile, getFileSize, createFileMapping, mapViewOfFile, unmapViewOfFile, closeHandle,
                        localAlloc, localFree, writeFile, flushFileBuffers, moveFileEx, deleteFile, formatMessage);
    }
};

// The table the layer calls through; it holds the system's functions unless
// a test has replaced some.
SystemCallTable& SystemCalls();

// Points the system call called name ("WriteFile") at replacement; false
// when there is no such call of that type.
template <typename Replacement>
bool SetSystemCall(std::string_view name, Replacement replacement) {
    return SetSeam(SystemCalls(), name, replacement);
}

// Every system call back to the system's.
inline void ResetSystemCalls() { ResetSeamTable(SystemCalls()); }

}  // namespace cassix::platform::win32
