// Everything the library takes from the operating system, as one table of
// operations with Windows semantics: failures return null or false and leave
// a Windows system error code as the thread's last error. The core never
// includes a system header; posix/ and win32/ each define the operations of
// the native namespace below.
//
// Each entry of the table is a named seam (seams.h): tests replace entries by
// name to count calls and inject faults, and put all back with ResetSeams().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "platform/seams.h"

namespace cassix {

// Width of every path field, terminating NUL included: the platform's limit.
inline constexpr size_t kPathField = 260;

}  // namespace cassix

namespace cassix::platform {

// Opaque system handle; null is never a valid one.
using Handle = void*;

// The operating system's own operations, one definition each in posix/ and
// win32/; the table below starts as these.
namespace native {
Handle OpenRead(const char* path);
bool GetFileSize(Handle file, uint64_t* size);
Handle CreateMapping(Handle file, uint64_t size);
const uint8_t* MapView(Handle mapping, uint64_t size);
bool UnmapView(const uint8_t* view, uint64_t size);
bool CloseMapping(Handle mapping);
bool CloseFile(Handle file);
void* AllocZeroed(size_t bytes);
void FreeBlock(void* block);
Handle CreateTemp(const char* target, char* tempPath, size_t tempCapacity);
bool WriteFile(Handle file, const void* data, size_t bytes);
bool ReplaceTarget(const char* from, const char* to);
bool RemoveFile(const char* path);
uint32_t GetLastErrorCode();
void SetLastErrorCode(uint32_t code);
uint32_t FormatMessageText(uint32_t code, char* buffer, uint32_t capacity);
}  // namespace native

struct PlatformOps {
    // Opens an existing file for reading, shared with nobody for as long as
    // it is open: a second open through this table fails with 32.
    Seam<Handle (*)(const char* path)> openRead{"openRead", native::OpenRead};
    // Full 64-bit size of an open file.
    Seam<bool (*)(Handle file, uint64_t* size)> getFileSize{"getFileSize", native::GetFileSize};
    // Read-only mapping object over the whole file; an empty file is refused
    // with 1006, as the system does.
    Seam<Handle (*)(Handle file, uint64_t size)> createMapping{"createMapping", native::CreateMapping};
    // Read-only view of the whole mapped file. A size the address space
    // cannot hold fails with the system's code; it is never cut short.
    Seam<const uint8_t* (*)(Handle mapping, uint64_t size)> mapView{"mapView", native::MapView};
    Seam<bool (*)(const uint8_t* view, uint64_t size)> unmapView{"unmapView", native::UnmapView};
    Seam<bool (*)(Handle mapping)> closeMapping{"closeMapping", native::CloseMapping};
    Seam<bool (*)(Handle file)> closeFile{"closeFile", native::CloseFile};
    // Zero-filled heap block; null with 8 when memory is short.
    Seam<void* (*)(size_t bytes)> allocZeroed{"allocZeroed", native::AllocZeroed};
    Seam<void (*)(void* block)> freeBlock{"freeBlock", native::FreeBlock};
    // Creates a new, empty, unshared file for writing under a fresh name in
    // the directory of target, and stores that name in tempPath (capacity
    // tempCapacity, NUL included).
    Seam<Handle (*)(const char* target, char* tempPath, size_t tempCapacity)> createTemp{"createTemp",
                                                                                         native::CreateTemp};
    // Writes the whole buffer, looping over short writes.
    Seam<bool (*)(Handle file, const void* data, size_t bytes)> writeFile{"writeFile", native::WriteFile};
    // Moves from over to, replacing whatever file stood at to.
    Seam<bool (*)(const char* from, const char* to)> replaceFile{"replaceFile", native::ReplaceTarget};
    Seam<bool (*)(const char* path)> removeFile{"removeFile", native::RemoveFile};
    Seam<uint32_t (*)()> getLastError{"getLastError", native::GetLastErrorCode};
    Seam<void (*)(uint32_t code)> setLastError{"setLastError", native::SetLastErrorCode};
    // Text for a code from the message table, ending in CR LF, written into
    // buffer with its NUL. Returns the characters written without the NUL, or
    // 0 (buffer contents unspecified) when the code has no text or the text
    // does not fit.
    Seam<uint32_t (*)(uint32_t code, char* buffer, uint32_t capacity)> formatMessage{"formatMessage",
                                                                                      native::FormatMessageText};

    auto Entries() {
        return std::tie(openRead, getFileSize, createMapping, mapView, unmapView, closeMapping, closeFile, allocZeroed,
                        freeBlock, createTemp, writeFile, replaceFile, removeFile, getLastError, setLastError,
                        formatMessage);
    }
};

// The table the library calls through. It holds the native operations unless
// a test has replaced some.
PlatformOps& Ops();

// Points the operation called name (a member's name: "writeFile") at
// replacement; false when there is no such operation of that type.
template <typename Replacement>
bool SetPlatformOp(std::string_view name, Replacement replacement) {
    return SetSeam(Ops(), name, replacement);
}

// Every seam back to the real function: the operations of the table above
// and the system calls beneath them.
void ResetSeams();

}  // namespace cassix::platform
