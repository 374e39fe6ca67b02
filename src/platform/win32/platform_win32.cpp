// The platform table on Windows: each operation is the system call the
// library was designed around, and every failure leaves the system's own code
// as the thread's last error.
#include <cstdint>
#include <cstring>

#include "cassix/rules/exclusive_file_win32.h"
#include "platform/platform.h"
#include "platform/win32/win32_calls.h"

namespace cassix::platform::win32 {
namespace {

// Holds the system's functions from before the first call (seams.h).
constinit SystemCallTable systemCalls{};

}  // namespace

SystemCallTable& SystemCalls() { return systemCalls; }

}  // namespace cassix::platform::win32

namespace cassix::platform {
namespace {

using win32::SystemCallTable;
using win32::SystemCalls;

// The table speaks of null for a failed open; CreateFileA of its own value.
Handle FromFileHandle(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

// The system takes no output buffer larger than this.
constexpr uint32_t kLargestMessageBuffer = 64 * 1024 - 1;

}  // namespace

namespace native {

Handle OpenRead(const char* path) {
    // Shared with nobody: while a pass holds the recording, no other opener,
    // in this process or another, can open it, and it cannot change under
    // the view.
    return FromFileHandle(
        SystemCalls().createFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool GetFileSize(Handle file, uint64_t* size) {
    // A low word of all ones is also a valid size; only the last error tells
    // it from a failure, so it must not hold a stale code.
    ::SetLastError(ERROR_SUCCESS);
    DWORD high = 0;
    const DWORD low = SystemCalls().getFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != ERROR_SUCCESS) return false;
    *size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

Handle CreateMapping(Handle file, uint64_t) {
    // Sizes of zero map the whole file; the system refuses an empty one with
    // its own code.
    return SystemCalls().createFileMapping(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
}

const uint8_t* MapView(Handle mapping, uint64_t size) {
    // A 32-bit process cannot hold a view of a file of 4 GiB or more. The
    // view is never cut to the low bits of the size: such a file fails here
    // with the code the system gives when address space runs out.
    if (size > SIZE_MAX) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<const uint8_t*>(SystemCalls().mapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
}

bool UnmapView(const uint8_t* view, uint64_t) { return SystemCalls().unmapViewOfFile(view) != FALSE; }

bool CloseMapping(Handle mapping) { return SystemCalls().closeHandle(mapping) != FALSE; }

bool CloseFile(Handle file) { return SystemCalls().closeHandle(file) != FALSE; }

void* AllocZeroed(size_t bytes) {
    void* block = SystemCalls().localAlloc(LPTR, bytes);
    // A failed allocation must never read as success to the caller, whatever
    // the heap left as the last error.
    if (block == nullptr && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

void FreeBlock(void* block) { SystemCalls().localFree(block); }

Handle CreateTemp(const char* target, char* tempPath, size_t tempCapacity) {
    return FromFileHandle(
        rules::win32::CreateExclusiveTemp(SystemCalls(), target, rules::win32::kNameLimits, tempPath, tempCapacity));
}

bool WriteFile(Handle file, const void* data, size_t bytes) {
    const auto* next = static_cast<const uint8_t*>(data);
    size_t left = bytes;
    while (left > 0) {
        const DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!SystemCalls().writeFile(file, next, chunk, &written, nullptr)) return false;
        // A write that makes no progress would loop for ever; the disk is full.
        if (written == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

bool ReplaceTarget(const char* from, const char* to) { return rules::win32::FlushAndMove(SystemCalls(), from, to); }

bool RemoveFile(const char* path) { return SystemCalls().deleteFile(path) != FALSE; }

uint32_t GetLastErrorCode() { return ::GetLastError(); }

void SetLastErrorCode(uint32_t code) { ::SetLastError(code); }

uint32_t FormatMessageText(uint32_t code, char* buffer, uint32_t capacity) {
    // The system's own table, no inserts, language 0: the system chooses.
    // It returns 0 when it has no text or the text does not fit.
    const DWORD size = capacity > kLargestMessageBuffer ? kLargestMessageBuffer : capacity;
    return SystemCalls().formatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                       buffer, size, nullptr);
}

}  // namespace native

void ResetSeams() {
    ResetSeamTable(Ops());
    win32::ResetSystemCalls();
}

}  // namespace cassix::platform
