#include "decoder/pulse_scanner.h"

#include "decoder/level_words_avx2.h"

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

#if defined(CASSIX_HAVE_AVX2)
namespace {

// The sweep's instructions: the vector compare and the bit counts, which
// every processor with AVX2 has but the build's baseline does not.
#define CASSIX_SWEEP_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))

template <bool kHold>
CASSIX_SWEEP_TARGET void SweepWordsWith(PulseScanner& scan, uint64_t flip, int target, int& count,
                                         size_t& searchFrom) {
    const size_t lastStart = scan.size < 2 * kWordSamples ? 0 : scan.size - 2 * kWordSamples;
    const __m256i byteFlip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i belowHigh = _mm256_set1_epi8(static_cast<char>(scan.highCut.flippedBelow));
    const __m256i belowNotLow = _mm256_set1_epi8(static_cast<char>(scan.notLowCut.flippedBelow));
    const uint64_t leadFlip = scan.leadHigh ? 0 : ~uint64_t{0};
    const size_t skip = scan.skip;
    const uint64_t closeFactor = scan.closeFactor;
    const int mostPerWord = scan.mostPerWord;
    // The word at start, whose leading-level bits are known, the leading bit
    // of the sample before it, and in hold mode the level after it.
    size_t start = scan.batchStart + scan.batchWords * kWordSamples;
    uint64_t lead = scan.lead[scan.batchWords];
    uint64_t before = scan.lead[scan.batchWords - 1] >> 63;
    uint64_t carry = scan.holdHigh;
    size_t from = searchFrom;
    int run = count;
    while (start <= lastStart) {
        // The word after it lies whole before the end.
        const FlippedWord samples = LoadFlipped(scan.base + start + kWordSamples, byteFlip);
        uint64_t bits = CompareWord(samples, belowHigh);
        uint64_t nextCarry = carry;
        if constexpr (kHold) {
            // As in ComputeLeadWords.
            const uint64_t dead = CompareWord(samples, belowNotLow) & ~bits;
            const uint64_t seeds = (bits << 1) & dead;
            bits |= ((dead + seeds) ^ dead) & dead;
            const uint64_t firstRun = dead & ~(dead + 1);
            bits |= firstRun & (0 - carry);
            nextCarry = bits >> 63;
        }
        const uint64_t next = bits ^ leadFlip;
        const uint64_t edges = lead & ~((lead << 1) | before);
        if (edges != 0) {
            const uint64_t decisions = (lead >> (skip + 1)) | (next << (63 - skip));
            const uint64_t matching = edges & (decisions ^ flip);
            const int inWord = std::popcount(edges);
            const bool regular = (start + static_cast<size_t>(std::countr_zero(edges)) >= from) &
                                 ((edges & (edges * closeFactor)) == 0) &
                                 ((run + mostPerWord < target) | (run + inWord < target));
            if (!regular) break;
            const uint64_t others = edges ^ matching;
            const int after = std::popcount(matching >> (63 - std::countl_zero(others | 1)));
            run = others == 0 ? run + inWord : after;
            from = start + static_cast<size_t>(63 - std::countl_zero(edges)) + skip + 3;
        }
        before = lead >> 63;
        lead = next;
        carry = nextCarry;
        start += kWordSamples;
    }
    // A batch from the word where the sweep stopped.
    scan.batchStart = start;
    scan.lead[0] = lead;
    scan.holdHigh = carry;
    FillBatch(scan, before, kBatchWords);
    scan.word = 0;
    scan.pending = scan.edges[0];
    count = run;
    searchFrom = from;
}

}  // namespace

void SweepWords(PulseScanner& scan, uint64_t flip, int target, int& run, size_t& from) {
    if (scan.hold) {
        SweepWordsWith<true>(scan, flip, target, run, from);
    } else {
        SweepWordsWith<false>(scan, flip, target, run, from);
    }
}

bool ProcessorCanSweep() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("lzcnt");
}
#else
// Never called: the scanner only sweeps where the processor can.
void SweepWords(PulseScanner& scan, uint64_t, int, int&, size_t&) { AdvanceWord(scan); }

bool ProcessorCanSweep() { return false; }
#endif

bool ProcessorHasFastPext() {
#if defined(CASSIX_HAVE_PEXT)
    return __builtin_cpu_supports("bmi2") &&
           !(__builtin_cpu_is("amd") && (__builtin_cpu_is("amdfam15h") || __builtin_cpu_is("amdfam17h")));
#else
    return false;
#endif
}

namespace {

uint64_t KindsAtLoop(uint64_t decisions, uint64_t edges) { return KindsAt<false>(decisions, edges); }

#if defined(CASSIX_HAVE_PEXT)
uint64_t KindsAtPext(uint64_t decisions, uint64_t edges) {
    return KindsAt<true>(decisions, edges);
}
#endif

}  // namespace

KindsAtWays AvailableKindsAtWays() {
    KindsAtWays ways{KindsAtLoop, nullptr};
#if defined(CASSIX_HAVE_PEXT)
    if (__builtin_cpu_supports("bmi2")) ways.pext = KindsAtPext;
#endif
    return ways;
}

}  // namespace cassix
