/*
 * Turns runs of samples into masks, 64 samples to a word, with a bit set where the sample reaches
 * a cut. The batch calls choose their loop on each call: AVX2 where it is built in and the
 * processor has it, else the SSE2 or byte loop the build selected. Each loop first answers cuts
 * that have no byte value with constant words, and only then compares. A partial word is padded in
 * a local copy and sent through the same batch call, so it is decided exactly like whole words. No
 * state is kept between calls.
 */
#include "decoder/level_words.h"

#include <cstring>

#include "decoder/test_seams.h"

#if !defined(CASSIX_NO_SIMD) && defined(__SSE2__)
#include <emmintrin.h>
#define CASSIX_HAVE_SSE2 1
#endif

// AVX2 is chosen at run time, so the library runs on any x86-64 processor.
#include "decoder/level_words_avx2.h"

namespace cassix {
namespace {

// Answers for the cuts that need no compare; false when a compare is needed.
bool FillForced(size_t words, const ByteCut& cut, uint64_t* bits) {
    if (!cut.always && !cut.never) return false;
    const uint64_t all = cut.always ? ~uint64_t{0} : 0;
    for (size_t w = 0; w < words; ++w) bits[w] = all;
    return true;
}

void AtLeastWordsScalar(const uint8_t* samples, size_t words, const ByteCut& cut, uint64_t* bits) {
    // Must come before the compare: a cut of 256 is stored with cut 0, which every sample would
    // reach.
    if (FillForced(words, cut, bits)) return;
    const uint8_t at = cut.cut;
    for (size_t w = 0; w < words; ++w, samples += kWordSamples) {
        uint64_t word = 0;
        // Widened before the shift, since i goes up to 63 and an int would be too narrow. The
        // earliest sample lands in the lowest bit.
        for (size_t i = 0; i < kWordSamples; ++i) word |= static_cast<uint64_t>(samples[i] >= at) << i;
        bits[w] = word;
    }
}

#if defined(CASSIX_HAVE_SSE2)
void AtLeastWordsSse2(const uint8_t* samples, size_t words, const ByteCut& cut, uint64_t* bits) {
    if (FillForced(words, cut, bits)) return;
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    // For a cut of 200 this is 199 ^ 0x80 = 71: sample 200 flips to 72 and passes, sample 199
    // flips to 71 and does not.
    const __m128i below = _mm_set1_epi8(static_cast<char>(cut.flippedBelow));
    for (size_t w = 0; w < words; ++w, samples += kWordSamples) {
        uint64_t word = 0;
        for (int part = 0; part < 4; ++part) {
            // The unaligned load lets a run start at any address.
            const __m128i v = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * part)), flip);
            const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, below)));
            // Each part yields 16 bits, placed at 0, 16, 32 and 48 so that the word keeps sample
            // order.
            word |= static_cast<uint64_t>(mask) << (16 * part);
        }
        bits[w] = word;
    }
}
#endif

#if defined(CASSIX_HAVE_AVX2)
template <bool kAbove>
__attribute__((target("avx2"))) void AtLeastWordsFrom(const uint8_t* samples, size_t words, __m256i amount,
                                                       uint64_t* bits) {
    for (size_t w = 0; w < words; ++w, samples += kWordSamples) {
        bits[w] = AtLeastWord<kAbove>(LoadHalf(samples), LoadHalf(samples + 32), amount);
    }
}

__attribute__((target("avx2"))) void AtLeastWordsAvx2(const uint8_t* samples, size_t words,
                                                       const ByteCut& cut, uint64_t* bits) {
    if (FillForced(words, cut, bits)) return;
    // The direction is settled once here, so the loop has no branch on it. Cut 200 subtracts 72,
    // taking 200 to 128 (top bit set) and 199 to 127; cut 100 adds 28, taking 100 to 128 and 99 to
    // 127.
    if (CutFromAbove(cut)) return AtLeastWordsFrom<true>(samples, words, SaturatingAmount(cut), bits);
    AtLeastWordsFrom<false>(samples, words, SaturatingAmount(cut), bits);
}

template <bool kFirstAbove, bool kSecondAbove>
__attribute__((target("avx2"))) void AtLeastTwiceFrom(const uint8_t* samples, size_t words, __m256i first,
                                                       __m256i second, uint64_t* firstBits, uint64_t* secondBits) {
    for (size_t w = 0; w < words; ++w, samples += kWordSamples) {
        // Both halves are loaded once and serve both compares.
        const __m256i low = LoadHalf(samples);
        const __m256i high = LoadHalf(samples + 32);
        firstBits[w] = AtLeastWord<kFirstAbove>(low, high, first);
        secondBits[w] = AtLeastWord<kSecondAbove>(low, high, second);
    }
}

__attribute__((target("avx2"))) void AtLeastTwiceAvx2(const uint8_t* samples, size_t words, const ByteCut& first,
                                                       const ByteCut& second, uint64_t* firstBits,
                                                       uint64_t* secondBits) {
    // A forced cut has nothing to compare; the general way answers it.
    if (first.always || first.never || second.always || second.never) {
        AtLeastWordsAvx2(samples, words, first, firstBits);
        AtLeastWordsAvx2(samples, words, second, secondBits);
        return;
    }
    const __m256i a = SaturatingAmount(first);
    const __m256i b = SaturatingAmount(second);
    // Each cut may lie on either side of 128 independently, hence four instantiations.
    if (CutFromAbove(first)) {
        if (CutFromAbove(second)) return AtLeastTwiceFrom<true, true>(samples, words, a, b, firstBits, secondBits);
        return AtLeastTwiceFrom<true, false>(samples, words, a, b, firstBits, secondBits);
    }
    if (CutFromAbove(second)) return AtLeastTwiceFrom<false, true>(samples, words, a, b, firstBits, secondBits);
    AtLeastTwiceFrom<false, false>(samples, words, a, b, firstBits, secondBits);
}

bool ProcessorHasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

void AtLeastWords(const uint8_t* samples, size_t words, const ByteCut& cut, uint64_t* bits) {
#if defined(CASSIX_HAVE_AVX2)
    if (ProcessorHasAvx2()) return AtLeastWordsAvx2(samples, words, cut, bits);
#endif
#if defined(CASSIX_HAVE_SSE2)
    AtLeastWordsSse2(samples, words, cut, bits);
#else
    AtLeastWordsScalar(samples, words, cut, bits);
#endif
}

void AtLeastWordsTwice(const uint8_t* samples, size_t words, const ByteCut& first, const ByteCut& second,
                       uint64_t* firstBits, uint64_t* secondBits) {
#if defined(CASSIX_HAVE_AVX2)
    if (ProcessorHasAvx2()) return AtLeastTwiceAvx2(samples, words, first, second, firstBits, secondBits);
#endif
    // Without AVX2 the samples are read twice, with the same resulting bits.
    AtLeastWords(samples, words, first, firstBits);
    AtLeastWords(samples, words, second, secondBits);
}

uint64_t AtLeastTail(const uint8_t* samples, size_t count, const ByteCut& cut) {
    // From a copy, so that nothing past the end of the mapping is touched.
    uint8_t word[kWordSamples] = {};
    std::memcpy(word, samples, count);
    uint64_t bits = 0;
    AtLeastWords(word, 1, cut, &bits);
    // The zero padding reaches a cut of 0, so its bits must be cleared: for count 5 the mask is
    // 31. A count of 64 would make the shift undefined.
    return bits & ((uint64_t{1} << count) - 1);
}

AtLeastWays AvailableAtLeastWays() {
    // Entries left null are ways this build or processor cannot run, so check before calling one.
    AtLeastWays ways{AtLeastWordsScalar, nullptr, nullptr, nullptr};
#if defined(CASSIX_HAVE_SSE2)
    ways.sse2 = AtLeastWordsSse2;
#endif
#if defined(CASSIX_HAVE_AVX2)
    if (ProcessorHasAvx2()) {
        ways.avx2 = AtLeastWordsAvx2;
        ways.avx2Twice = AtLeastTwiceAvx2;
    }
#endif
    return ways;
}

}  // namespace cassix
