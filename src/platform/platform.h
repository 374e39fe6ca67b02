// Everything the library takes from the operating system, as one table of
// operations with Windows semantics: failures return null or false and leave
// a Windows system error code as the thread's last error. The core never
// includes a system header; posix/ and win32/ each provide NativeOps().
//
// Tests replace entries of Ops() at run time to count calls and inject
// faults, then put the native table back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cassix {

// Width of every path field, terminating NUL included: the platform's limit.
inline constexpr size_t kPathField = 260;

}  // namespace cassix

namespace cassix::platform {

// Opaque system handle; null is never a valid one.
using Handle = void*;

struct PlatformOps {
    // Opens an existing file for reading, shared with nobody for as long as
    // it is open: a second open through this table fails with 32.
    Handle (*openRead)(const char* path);
    // Full 64-bit size of an open file.
    bool (*getFileSize)(Handle file, uint64_t* size);
    // Read-only mapping object over the whole file; an empty file is refused
    // with 1006, as the system does.
    Handle (*createMapping)(Handle file, uint64_t size);
    // Read-only view of the whole mapped file. A size the address space
    // cannot hold fails with the system's code; it is never cut short.
    const uint8_t* (*mapView)(Handle mapping, uint64_t size);
    bool (*unmapView)(const uint8_t* view, uint64_t size);
    bool (*closeMapping)(Handle mapping);
    bool (*closeFile)(Handle file);

    // Zero-filled heap block; null with 8 when memory is short.
    void* (*allocZeroed)(size_t bytes);
    void (*freeBlock)(void* block);

    // Creates a new, empty, unshared file for writing under a fresh name in
    // the directory of target, and stores that name in tempPath (capacity
    // tempCapacity, NUL included).
    Handle (*createTemp)(const char* target, char* tempPath, size_t tempCapacity);
    // Writes the whole buffer, looping over short writes.
    bool (*writeFile)(Handle file, const void* data, size_t bytes);
    // Moves from over to, replacing whatever file stood at to.
    bool (*replaceFile)(const char* from, const char* to);
    bool (*removeFile)(const char* path);

    uint32_t (*getLastError)();
    void (*setLastError)(uint32_t code);

    // Text for a code from the message table, ending in CR LF, written into
    // buffer with its NUL. Returns the characters written without the NUL, or
    // 0 (buffer contents unspecified) when the code has no text or the text
    // does not fit.
    uint32_t (*formatMessage)(uint32_t code, char* buffer, uint32_t capacity);
};

// The operating system's own implementation of the table.
const PlatformOps& NativeOps();

// The table the library calls through. Starts as NativeOps(); only tests
// change it.
PlatformOps& Ops();

}  // namespace cassix::platform
