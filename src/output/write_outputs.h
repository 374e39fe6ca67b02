#pragma once

#include <cstdint>

#include "decoder/blocks.h"
#include "interface/context.h"

namespace cassix {

// Writes the tape image and, in split mode, the header and body files. Each
// file appears complete under its name or not at all. 0, or the system's code
// for the first step that failed.
uint32_t WriteOutputs(const ConversionContext& context, const TapeRecord& record);

}  // namespace cassix
