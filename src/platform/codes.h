// Windows system error codes the library and its platform layer return.
#pragma once

#include <cstdint>

#include "cassix.h"

namespace cassix {

// Gives callers one set of result numbers on every system: the POSIX layer turns errno values into
// these constants, keeps them as the thread's last error and finds their message text by them. The
// assertions below stop the build if a constant and its public counterpart drift apart, so a value
// has to change in both places. A new code also needs a line in the POSIX message table, or
// formatting it returns 0.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
// On POSIX, opening a/b.wav gives 2 if folder a exists and 3 if it doesn't.
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
// Also reported when a view is larger than its mapping or the address space.
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorWriteProtect = 19;
// Fallback for any errno without a case of its own.
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
// A write that accepts zero bytes ends with this too, which keeps the write loop finite.
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorFilenameTooLong = 206;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorFileInvalid = 1006;
inline constexpr uint32_t kErrorIoDevice = 1117;

// The public header names each of these codes, with the value it has here.
static_assert(kErrorSuccess == CASSIX_ERROR_SUCCESS);
static_assert(kErrorFileNotFound == CASSIX_ERROR_FILE_NOT_FOUND);
static_assert(kErrorPathNotFound == CASSIX_ERROR_PATH_NOT_FOUND);
static_assert(kErrorTooManyOpenFiles == CASSIX_ERROR_TOO_MANY_OPEN_FILES);
static_assert(kErrorAccessDenied == CASSIX_ERROR_ACCESS_DENIED);
static_assert(kErrorNotEnoughMemory == CASSIX_ERROR_NOT_ENOUGH_MEMORY);
static_assert(kErrorInvalidData == CASSIX_ERROR_INVALID_DATA);
static_assert(kErrorWriteProtect == CASSIX_ERROR_WRITE_PROTECT);
static_assert(kErrorGenFailure == CASSIX_ERROR_GEN_FAILURE);
static_assert(kErrorSharingViolation == CASSIX_ERROR_SHARING_VIOLATION);
static_assert(kErrorFileExists == CASSIX_ERROR_FILE_EXISTS);
static_assert(kErrorInvalidParameter == CASSIX_ERROR_INVALID_PARAMETER);
static_assert(kErrorDiskFull == CASSIX_ERROR_DISK_FULL);
// The public name follows the Windows spelling, EXCED included.
static_assert(kErrorFilenameTooLong == CASSIX_ERROR_FILENAME_EXCED_RANGE);
static_assert(kErrorNoMoreItems == CASSIX_ERROR_NO_MORE_ITEMS);
static_assert(kErrorFileInvalid == CASSIX_ERROR_FILE_INVALID);
static_assert(kErrorIoDevice == CASSIX_ERROR_IO_DEVICE);

}  // namespace cassix
