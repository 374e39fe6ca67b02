#include "decoder/pulse_scanner.h"

#if defined(CASSIX_X86_64_EXTENSIONS)
#include <immintrin.h>
#endif

namespace cassix {

// One pass, each word's bits kept in registers for the next.
CASSIX_STAGE_LOOP void FillBatch(PulseScanner& scan, uint64_t lastBefore, size_t words) {
    const size_t skip = scan.skip;
    const bool near = scan.nearDecisions;
    uint64_t previous = scan.lead[0];
    ComputeLeadWords(scan, scan.batchStart + kWordSamples, words, [&](size_t i, uint64_t lead) {
        scan.lead[i + 1] = lead;
        scan.edges[i] = previous & ~((previous << 1) | lastBefore);
        scan.decisions[i] = near ? (previous >> (skip + 1)) | (lead << (63 - skip)) : 0;
        lastBefore = previous >> 63;
        previous = lead;
    });
    scan.edges[words] = 0;
    scan.batchWords = words;
}

#if defined(CASSIX_X86_64_EXTENSIONS)
namespace {

__attribute__((target("avx2"))) inline uint64_t AtLeastBits(__m256i low, __m256i high, __m256i below) {
    const auto lowBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(low, below)));
    const auto highBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(high, below)));
    return static_cast<uint64_t>(highBits) << 32 | lowBits;
}

// Built once for each mode, so that the loop holds no test of it.
template <bool kHold>
__attribute__((target("avx2,bmi,bmi2,popcnt"), always_inline)) inline void StreamAvx2(PulseScanner& scan,
                                                                                    uint64_t flip, int target,
                                                                                    size_t& fromOut, int& runOut) {
    const size_t lastStart = scan.size - 2 * kWordSamples;
    const size_t skip = scan.skip;
    const uint64_t closeFactor = scan.closeFactor;
    // Below this, no word can bring the run to target.
    const int safeRun = target - scan.mostPerWord;
    const uint64_t leadFlip = scan.leadHigh ? 0 : ~uint64_t{0};
    const __m256i flip80 = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i belowHigh = _mm256_set1_epi8(static_cast<char>(scan.highCut.flippedBelow));
    const __m256i belowNotLow = _mm256_set1_epi8(static_cast<char>(scan.notLowCut.flippedBelow));
    // Word q, the first not yet counted, and what its edges need of the word
    // before; carry is the hold-mode level after word q.
    size_t start = scan.batchStart + scan.batchWords * kWordSamples;
    uint64_t lead = scan.lead[scan.batchWords];
    uint64_t lastTop = scan.lead[scan.batchWords - 1] >> 63;
    uint64_t carry = scan.holdHigh;
    size_t from = fromOut;
    int run = runOut;
    for (; start <= lastStart; start += kWordSamples) {
        // Word q + 1, which q's decision samples reach into.
        const uint8_t* samples = scan.base + start + kWordSamples;
        const __m256i low = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples)), flip80);
        const __m256i high =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 32)), flip80);
        uint64_t bits = AtLeastBits(low, high, belowHigh);
        uint64_t nextCarry = carry;
        if constexpr (kHold) bits = FillHeld(bits, AtLeastBits(low, high, belowNotLow), nextCarry);
        const uint64_t next = bits ^ leadFlip;
        const uint64_t pulses = lead & ~((lead << 1) | lastTop);
        if (pulses != 0) {
            const uint64_t decisions = (lead >> (skip + 1)) | (next << (63 - skip));
            const uint64_t matching = pulses & (decisions ^ flip);
            const int inWord = std::popcount(pulses);
            const bool regular = (start + static_cast<size_t>(std::countr_zero(pulses)) >= from) &
                                 ((pulses & (pulses * closeFactor)) == 0) &
                                 ((run < safeRun) | (run + inWord < target));
            if (!regular) break;
            const uint64_t others = pulses ^ matching;
            const int after = std::popcount(matching >> (63 - std::countl_zero(others | 1)));
            run = others == 0 ? run + inWord : after;
            from = start + static_cast<size_t>(63 - std::countl_zero(pulses)) + skip + 3;
        }
        lastTop = lead >> 63;
        lead = next;
        carry = nextCarry;
    }
    scan.batchStart = start;
    scan.lead[0] = lead;
    scan.holdHigh = carry;
    FillBatch(scan, lastTop, kBatchWords);
    scan.word = 0;
    scan.pending = scan.edges[0];
    fromOut = from;
    runOut = run;
}

__attribute__((target("avx2,bmi,bmi2,popcnt"))) void StreamHeld(PulseScanner& scan, uint64_t flip, int target,
                                                              size_t& from, int& run) {
    StreamAvx2<true>(scan, flip, target, from, run);
}

__attribute__((target("avx2,bmi,bmi2,popcnt"))) void StreamPlain(PulseScanner& scan, uint64_t flip, int target,
                                                               size_t& from, int& run) {
    StreamAvx2<false>(scan, flip, target, from, run);
}

}  // namespace
#endif

bool CanStream(const PulseScanner& scan) {
#if defined(CASSIX_X86_64_EXTENSIONS)
    const auto compared = [](const ByteCut& cut) { return !cut.always && !cut.never; };
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt") && compared(scan.highCut) && (!scan.hold || compared(scan.notLowCut));
#else
    (void)scan;
    return false;
#endif
}

void StreamWholeWords(PulseScanner& scan, uint64_t flip, int target, size_t& from, int& run) {
#if defined(CASSIX_X86_64_EXTENSIONS)
    if (scan.hold) {
        StreamHeld(scan, flip, target, from, run);
    } else {
        StreamPlain(scan, flip, target, from, run);
    }
#else
    (void)flip;
    (void)target;
    (void)from;
    (void)run;
    AdvanceWord(scan);
#endif
}

bool ProcessorHasFastPext() {
#if defined(CASSIX_X86_64_EXTENSIONS)
    return __builtin_cpu_supports("bmi2") &&
           !(__builtin_cpu_is("amd") && (__builtin_cpu_is("amdfam15h") || __builtin_cpu_is("amdfam17h")));
#else
    return false;
#endif
}

namespace {

uint64_t KindsAtLoop(uint64_t decisions, uint64_t edges) { return KindsAt<false>(decisions, edges); }

#if defined(CASSIX_X86_64_EXTENSIONS)
uint64_t KindsAtPext(uint64_t decisions, uint64_t edges) {
    return KindsAt<true>(decisions, edges);
}
#endif

}  // namespace

KindsAtWays AvailableKindsAtWays() {
    KindsAtWays ways{KindsAtLoop, nullptr};
#if defined(CASSIX_X86_64_EXTENSIONS)
    if (__builtin_cpu_supports("bmi2")) ways.pext = KindsAtPext;
#endif
    return ways;
}

}  // namespace cassix
