// Sixty-four samples at a time, one bit each: the compare that turns bytes
// into levels, done with SSE2 where the compiler offers it and byte by byte
// where it does not. Both give the same bits; the tests run whichever the
// build has, and the scalar one is what a build without SSE2 (or with
// CASSIX_NO_SIMD) runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(CASSIX_NO_SIMD)
#include <emmintrin.h>
#define CASSIX_LEVEL_WORDS_SSE2 1
#endif

namespace cassix {

inline constexpr size_t kWordSamples = 64;

// "sample >= cut" for a cut from 0 to 256, ready for a signed byte compare:
// the bytes are flipped by 0x80 so that a signed "greater than cut - 1"
// answers the unsigned question. Cuts of 0 and 256 (always, never) have no
// byte to compare with; they are forced through keep and force.
struct ByteCut {
    int8_t flippedBelow;  // (cut - 1) ^ 0x80, for cuts 1 to 255
    uint8_t cut;          // the same cut, for the byte-by-byte compare
    uint64_t keep;        // all ones for a real compare, 0 for a forced one
    uint64_t force;       // all ones for cut 0, else 0
};

inline ByteCut MakeByteCut(int32_t cut) {
    if (cut <= 0) return {0, 0, 0, ~uint64_t{0}};
    if (cut >= 256) return {0, 0, 0, 0};
    const auto below = static_cast<uint8_t>(cut - 1);
    return {static_cast<int8_t>(below ^ 0x80u), static_cast<uint8_t>(cut), ~uint64_t{0}, 0};
}

#if defined(CASSIX_LEVEL_WORDS_SSE2)

inline uint64_t AtLeastSse2(const uint8_t* samples, const ByteCut& cut) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i below = _mm_set1_epi8(static_cast<char>(cut.flippedBelow));
    uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * part)), flip);
        const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, below)));
        bits |= static_cast<uint64_t>(mask) << (16 * part);
    }
    return bits;
}

#endif

inline uint64_t AtLeastScalar(const uint8_t* samples, const ByteCut& cut) {
    uint64_t bits = 0;
    for (size_t i = 0; i < kWordSamples; ++i) {
        bits |= static_cast<uint64_t>(samples[i] >= cut.cut) << i;
    }
    return bits;
}

// Bit i set when samples[i] >= the cut, for 64 readable samples.
inline uint64_t AtLeast(const uint8_t* samples, const ByteCut& cut) {
#if defined(CASSIX_LEVEL_WORDS_SSE2)
    const uint64_t bits = AtLeastSse2(samples, cut);
#else
    const uint64_t bits = AtLeastScalar(samples, cut);
#endif
    return (bits & cut.keep) | cut.force;
}

}  // namespace cassix
