#pragma once

#include <cstdint>

#include "interface/context.h"
#include "output/write_outputs.h"

namespace cassix {

// The files a pass over this context writes.
inline OutputFiles OutputFilesOf(const PassContext& context) {
    return {context.headPath, context.bodyPath, context.imagePath, context.splitOutput == 1};
}

// One pass over the recording with the settings in the context.
uint32_t RunOnePass(PassContext& context);

// Up to six passes with fixed polarity, hold and dead-band settings, until one
// succeeds; skipCount and threshold stay as the caller gave them.
uint32_t RunLadder(PassContext& context);

}  // namespace cassix
