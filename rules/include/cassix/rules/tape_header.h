// The tape's header block, as far as anyone interprets it: its size, and the
// body's length in its bytes 18 and 19.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cassix/rules/little_endian.h"

namespace cassix::rules {

inline constexpr size_t kHeaderBytes = 128;
inline constexpr size_t kBodyLengthOffset = 18;
// The largest length the header's 16-bit field can give.
inline constexpr size_t kLargestBody = 65535;

constexpr uint16_t BodyLengthOf(const uint8_t* header) { return ReadLe16(header + kBodyLengthOffset); }

}  // namespace cassix::rules
