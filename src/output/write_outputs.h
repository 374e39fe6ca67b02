#pragma once

#include <cstdint>

#include "decoder/blocks.h"

namespace cassix {

// Where a pass's files go, and whether the header and the body get files of
// their own beside the tape image.
struct OutputFiles {
    const char* headPath;
    const char* bodyPath;
    const char* imagePath;
    bool split;
};

// Writes the tape image and, in split mode, the header and body files. Each
// file appears complete under its name or not at all. 0, or the system's code
// for the first step that failed.
uint32_t WriteOutputs(const OutputFiles& files, const TapeRecord& record);

}  // namespace cassix
