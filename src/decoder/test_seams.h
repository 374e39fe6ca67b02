// The decoder's stages one at a time, and each way the machine can run its
// word loops, for the tests. A conversion reaches the decoder through
// ReadHeader and ReadBody alone; these let a test start, stop and compare
// it at every step. They are built into a library of their own that only the
// tests link, so no shipped build holds them.
#pragma once

#include <cstdint>

#include "decoder/blocks.h"
#include "decoder/decoder_context.h"
#include "decoder/level_words.h"
#include "decoder/levels.h"

namespace cassix {

// Level of the next sample (0 or 1), or kEndOfSamples.
int ReadLevel(DecoderContext& context);

// Reads and discards skipCount samples; false at the end of the samples.
bool SkipSamples(DecoderContext& context);

// Moves to just after the leading edge of the next pulse; false at the end.
bool StepPulse(DecoderContext& context);

// kLongPulse, kShortPulse or kEndOfSamples for the next pulse.
int ReadPulse(DecoderContext& context);

// The next byte (0 to 255), adding its 1 bits to ones; -1 at the end of the samples.
int ReadByte(DecoderContext& context, uint32_t& ones);

// Finds a gap of 100 short pulses and a mark of longRun long then shortRun
// short pulses. 0, or 259 at the end of the samples.
uint32_t FindTapeMark(DecoderContext& context, int longRun, int shortRun);

// Each way of the level compare; a way the build or the processor lacks is
// null.
using AtLeastWordsFunction = void (*)(const uint8_t*, size_t, const ByteCut&, uint64_t*);
using AtLeastTwiceFunction = void (*)(const uint8_t*, size_t, const ByteCut&, const ByteCut&, uint64_t*,
                                      uint64_t*);
struct AtLeastWays {
    AtLeastWordsFunction scalar;
    AtLeastWordsFunction sse2;
    AtLeastWordsFunction avx2;
    AtLeastTwiceFunction avx2Twice;
};
// Defined beside the ways themselves, which are built for their processors
// there.
AtLeastWays AvailableAtLeastWays();

// Each way of packing the kinds of a word's pulses; pext is null where the
// build or the processor lacks it (slow or not).
using KindsAtFunction = uint64_t (*)(uint64_t, uint64_t);
struct KindsAtWays {
    KindsAtFunction loop;
    KindsAtFunction pext;
};
KindsAtWays AvailableKindsAtWays();

}  // namespace cassix
