// The AVX2 compare of one word of samples, shared by the batch compare and
// the decoder's sweep over regular words, so that both decide exactly alike.
// Only for code built with the avx2 target and run where the processor has it.
#pragma once

#if !defined(CASSIX_NO_SIMD) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstdint>

#define CASSIX_HAVE_AVX2 1

namespace cassix {

// A word's 64 samples as two halves of 32, flipped by 0x80 for the signed
// compare.
struct FlippedWord {
    __m256i low;
    __m256i high;
};

__attribute__((target("avx2"))) inline FlippedWord LoadFlipped(const uint8_t* samples, __m256i flip) {
    return {_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples)), flip),
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 32)), flip)};
}

// Bit i set when sample i of the word is at or above the cut whose flipped
// "below" byte is below.
__attribute__((target("avx2"))) inline uint64_t CompareWord(const FlippedWord& word, __m256i below) {
    const auto low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(word.low, below)));
    const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(word.high, below)));
    return static_cast<uint64_t>(high) << 32 | low;
}

}  // namespace cassix
#endif
