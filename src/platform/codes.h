// Windows system error codes the library and its platform layer return.
#pragma once

#include <cstdint>

#include "cassix.h"

namespace cassix {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorFilenameTooLong = 206;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorFileInvalid = 1006;
inline constexpr uint32_t kErrorIoDevice = 1117;

// The codes the public header names are these, and stay so.
static_assert(kErrorSuccess == CASSIX_ERROR_SUCCESS);
static_assert(kErrorInvalidData == CASSIX_ERROR_INVALID_DATA);
static_assert(kErrorInvalidParameter == CASSIX_ERROR_INVALID_PARAMETER);
static_assert(kErrorNoMoreItems == CASSIX_ERROR_NO_MORE_ITEMS);

}  // namespace cassix
