// Samples to bits, 64 to a word: the compare that turns bytes into levels,
// done for a run of whole words at once. With AVX2 when the processor has it
// (chosen at run time), else SSE2 where the compiler offers it, else byte by
// byte; all give the same bits, and the tests hold each one the machine can
// run to the plain compare. CASSIX_NO_SIMD builds the byte-by-byte one alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cassix {

inline constexpr size_t kWordSamples = 64;

// "sample >= cut" for a cut from 0 to 256, ready for a signed byte compare:
// the bytes are flipped by 0x80 so that a signed "greater than cut - 1"
// answers the unsigned question. Cuts of 0 and 256 (always, never) have no
// byte to compare with and are answered without looking.
struct ByteCut {
    int8_t flippedBelow;  // (cut - 1) ^ 0x80, for cuts 1 to 255
    uint8_t cut;          // the cut itself, for cuts 1 to 255
    bool always;          // cut 0
    bool never;           // cut 256
};

inline ByteCut MakeByteCut(int32_t cut) {
    if (cut <= 0) return {0, 0, true, false};
    if (cut >= 256) return {0, 0, false, true};
    const auto below = static_cast<uint8_t>(cut - 1);
    return {static_cast<int8_t>(below ^ 0x80u), static_cast<uint8_t>(cut), false, false};
}

// Bit i of bits[w] is set when samples[64 * w + i] >= the cut, for whole
// words; all 64 * words samples must be readable.
void AtLeastWords(const uint8_t* samples, size_t words, const ByteCut& cut, uint64_t* bits);

// Both compares of hold mode in one reading of the samples: bits for first
// and for second.
void AtLeastWordsTwice(const uint8_t* samples, size_t words, const ByteCut& first, const ByteCut& second,
                       uint64_t* firstBits, uint64_t* secondBits);

// The same for a last, partial word of count (1 to 63) samples: nothing past
// them is read, and the bits past them are 0.
uint64_t AtLeastTail(const uint8_t* samples, size_t count, const ByteCut& cut);

}  // namespace cassix
