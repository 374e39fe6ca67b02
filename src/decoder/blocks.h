#pragma once

#include <cstdint>

#include "cassix/rules/tape_header.h"

#include "decoder/decoder_context.h"

namespace cassix {

inline constexpr uint32_t kHeaderBytes = rules::kHeaderBytes;
// One byte more than the largest length a header gives, as the record has
// always been laid out.
inline constexpr uint32_t kBodyRoom = rules::kLargestBody + 1;

// The decoded tape; allocated zero-filled for one pass.
struct TapeRecord {
    uint8_t header[kHeaderBytes];
    uint32_t bodyLength;  // stays 0 until a body has passed its checksum
    bool bodyValid;       // a body passed its checksum, an empty one included
    uint8_t body[kBodyRoom];
};

// Reads a block behind its tape mark into destination, falling back on the
// second copy when the first fails its checksum. 0, 13 or 259.
uint32_t ReadBlock(DecoderContext& context, int longRun, int shortRun, uint8_t* destination,
                   uint32_t length);

uint32_t ReadHeader(DecoderContext& context, TapeRecord& record);
uint32_t ReadBody(DecoderContext& context, TapeRecord& record);

}  // namespace cassix
