#pragma once

#include <cstddef>
#include <cstdint>

namespace cassix {

// Width of every path field, terminating NUL included: the platform's limit.
inline constexpr size_t kPathField = 260;

// Everything one conversion reads and updates; lives in the LoadCassix frame.
struct ConversionContext {
    char wavePath[kPathField];
    char baseName[kPathField];
    char headPath[kPathField];
    char bodyPath[kPathField];
    char imagePath[kPathField];
    const uint8_t* cursor;  // next unread sample; only the decoder advances it
    const uint8_t* end;     // one past the last byte of the mapped recording
    int32_t skipCount;
    int32_t threshold;
    int32_t deadBandLevel;
    int32_t holdMode;
    int32_t polarity;
    int32_t splitOutput;
    int32_t autoMode;
};

// Fills the five path fields from the caller's path. Returns false, with the
// fields untouched, when the path is null, empty, or does not fit the fields
// once ".wav" or an output suffix is added.
bool FillContextPaths(ConversionContext& context, const char* path);

}  // namespace cassix
