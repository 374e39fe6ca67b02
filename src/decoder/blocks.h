#pragma once

#include <cstdint>

#include "cassix/rules/tape_header.h"

#include "interface/context.h"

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

// The next byte (0 to 255), adding its 1 bits to ones; -1 at the end of the samples.
int ReadByte(ConversionContext& context, uint32_t& ones);

// Finds a gap of 100 short pulses and a mark of longRun long then shortRun
// short pulses. 0, or 259 at the end of the samples.
uint32_t FindTapeMark(ConversionContext& context, int longRun, int shortRun);

// Reads a block behind its tape mark into destination, falling back on the
// second copy when the first fails its checksum. 0, 13 or 259.
uint32_t ReadBlock(ConversionContext& context, int longRun, int shortRun, uint8_t* destination,
                   uint32_t length);

uint32_t ReadHeader(ConversionContext& context, TapeRecord& record);
uint32_t ReadBody(ConversionContext& context, TapeRecord& record);

}  // namespace cassix
