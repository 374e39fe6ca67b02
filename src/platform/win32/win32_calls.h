// The system calls the Windows platform layer makes, as one table. Tests swap
// entries at run time to cut a write short, to make a call fail with a chosen
// code, or to report sizes no test file has, and so reach code paths a
// healthy system never takes.
#pragma once

#include <windows.h>

namespace cassix::platform::win32 {

struct SystemCallTable {
    HANDLE(WINAPI* createFile)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    DWORD(WINAPI* getFileSize)(HANDLE, LPDWORD);
    HANDLE(WINAPI* createFileMapping)(HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCSTR);
    LPVOID(WINAPI* mapViewOfFile)(HANDLE, DWORD, DWORD, DWORD, SIZE_T);
    BOOL(WINAPI* unmapViewOfFile)(LPCVOID);
    BOOL(WINAPI* closeHandle)(HANDLE);
    HLOCAL(WINAPI* localAlloc)(UINT, SIZE_T);
    HLOCAL(WINAPI* localFree)(HLOCAL);
    BOOL(WINAPI* writeFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* flushFileBuffers)(HANDLE);
    BOOL(WINAPI* moveFileEx)(LPCSTR, LPCSTR, DWORD);
    BOOL(WINAPI* deleteFile)(LPCSTR);
    DWORD(WINAPI* formatMessage)(DWORD, LPCVOID, DWORD, DWORD, LPSTR, DWORD, va_list*);
};

// The table the layer calls through; starts with the system's functions.
SystemCallTable& SystemCalls();

// The system's own functions, for putting the table back.
const SystemCallTable& DefaultSystemCalls();

// The table's starting entries.
inline const SystemCallTable& KernelSystemCalls() {
    static const SystemCallTable table{
        ::CreateFileA, ::GetFileSize, ::CreateFileMappingA, ::MapViewOfFile,    ::UnmapViewOfFile,
        ::CloseHandle, ::LocalAlloc,  ::LocalFree,          ::WriteFile,        ::FlushFileBuffers,
        ::MoveFileExA, ::DeleteFileA, ::FormatMessageA,
    };
    return table;
}

}  // namespace cassix::platform::win32
