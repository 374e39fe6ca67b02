// The AVX2 compare of samples with a cut, shared by the batch compare and
// the decoder's sweep over regular words, so that both decide exactly alike.
// Only for code built with the avx2 target and run where the processor has it.
//
// One saturating add or subtract puts "sample >= cut" in each byte's top
// bit: for a cut of 128 or more the sample less cut - 128 has its top bit set
// exactly then (below cut - 128 it stops at 0); for a cut below 128 the
// sample plus 128 - cut does (from 255 on it stays there).
#pragma once

#if !defined(CASSIX_NO_SIMD) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstdint>

#include "decoder/level_words.h"

#define CASSIX_HAVE_AVX2 1

namespace cassix {

// What is added to or taken from each sample, for a cut from 1 to 255.
__attribute__((target("avx2"))) inline __m256i SaturatingAmount(const ByteCut& cut) {
    const int value = cut.cut;
    return _mm256_set1_epi8(static_cast<char>(value >= 128 ? value - 128 : 128 - value));
}

inline bool CutFromAbove(const ByteCut& cut) { return cut.cut >= 128; }

// Bit i set when sample i of the 32 is at or above the cut; kAbove: the cut
// is 128 or more.
template <bool kAbove>
__attribute__((target("avx2"), always_inline)) inline uint32_t AtLeastHalf(__m256i samples, __m256i amount) {
    const __m256i moved = kAbove ? _mm256_subs_epu8(samples, amount) : _mm256_adds_epu8(samples, amount);
    return static_cast<uint32_t>(_mm256_movemask_epi8(moved));
}

// The same for a word of 64 samples, given as its two halves.
template <bool kAbove>
__attribute__((target("avx2"), always_inline)) inline uint64_t AtLeastWord(__m256i low, __m256i high,
                                                                         __m256i amount) {
    return static_cast<uint64_t>(AtLeastHalf<kAbove>(high, amount)) << 32 | AtLeastHalf<kAbove>(low, amount);
}

__attribute__((target("avx2"), always_inline)) inline __m256i LoadHalf(const uint8_t* samples) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
}

}  // namespace cassix
#endif
