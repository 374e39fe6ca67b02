#pragma once

#include <cstdint>

#include "interface/context.h"

namespace cassix {

// One pass over the recording with the settings in the context.
uint32_t ConvertOnce(ConversionContext& context);

// Up to six passes with fixed polarity, hold and dead-band settings, until one
// succeeds; skipCount and threshold stay as the caller gave them.
uint32_t ConvertWithLadder(ConversionContext& context);

}  // namespace cassix
