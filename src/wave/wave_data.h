#pragma once

#include <cstdint>

namespace cassix {

// Walks the RIFF chunks of a mapped recording to the first sample of its
// "data" chunk. Returns null with 13 as the thread's last error when the file
// is not a mono 22,050 Hz RIFF WAVE file the decoder can read.
const uint8_t* FindWaveData(const uint8_t* begin, const uint8_t* end);

}  // namespace cassix
