#pragma once

#include <cstdint>

#include "decoder/decoder_context.h"

namespace cassix {

inline constexpr uint32_t kHeaderBytes = 128;
inline constexpr uint32_t kMaxBodyBytes = 65536;

// The decoded tape; allocated zero-filled for one pass.
struct TapeRecord {
    uint8_t header[kHeaderBytes];
    uint32_t bodyLength;  // stays 0 until a body has passed its checksum
    bool bodyValid;       // a body passed its checksum, an empty one included
    uint8_t body[kMaxBodyBytes];
};

// Header bytes 18 and 19, little-endian: the body's length.
inline uint32_t BodyLengthOf(const uint8_t* header) {
    return static_cast<uint32_t>(header[18]) | static_cast<uint32_t>(header[19]) << 8;
}

// Reads a block behind its tape mark into destination, falling back on the
// second copy when the first fails its checksum. 0, 13 or 259.
uint32_t ReadBlock(DecoderContext& context, int longRun, int shortRun, uint8_t* destination,
                   uint32_t length);

uint32_t ReadHeader(DecoderContext& context, TapeRecord& record);
uint32_t ReadBody(DecoderContext& context, TapeRecord& record);

}  // namespace cassix
