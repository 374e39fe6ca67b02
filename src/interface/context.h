#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/decoder_context.h"
#include "platform/platform.h"

namespace cassix {

// Everything one conversion reads and updates; lives in the LoadCassix frame.
struct PassContext {
    char wavePath[kPathField];
    char baseName[kPathField];
    char headPath[kPathField];
    char bodyPath[kPathField];
    char imagePath[kPathField];
    DecoderContext decoder;  // the cursor, the end and the five decoding settings
    int32_t splitOutput;
    int32_t autoMode;
};

// Fills the five path fields from the caller's path. Returns false, with the
// fields untouched, when the path is null, empty, or does not fit the fields
// once ".wav" or an output suffix is added.
bool FillContextPaths(PassContext& context, const char* path);

}  // namespace cassix
