// The decoder's engine: pulses found in bit words of levels rather than by
// reading one sample at a time.
//
// Why this gives the same pulses. Every sample passes through the level
// decision once, in order, so the levels form one fixed sequence: a decided
// sample has its own level; a dead-band sample has the dead-band level, or in
// hold mode the level of the sample before it (the last level when the scan
// began, for the first). Reading "until the trailing level, then until the
// leading level" from the cursor c stops at the first leading edge x >= c + 1,
// an edge being a sample at the leading level right after one at the
// trailing level. So a pulse read from c is: x = first edge >= c + 1, decision
// sample x + skip + 1, cursor after it; a bare step leaves the cursor at
// x + 1. Each word holds 64 samples' levels as bits, and an edge search is a
// mask and a count of trailing zeros.
//
// The last level is never tracked sample by sample: it is the level of the
// last decided sample read, found from the back when the scan is stored.
//
// A scan is loaded from the context, runs on locals only, and is stored back
// by the ScanGuard on every way out. The stages copy it into a local of their
// own for their loops, so that its fields live in registers.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/level_cuts.h"
#include "decoder/level_words.h"
#include "decoder/levels.h"
#include "interface/context.h"

#if defined(__GNUC__)
#define CASSIX_HOT inline __attribute__((always_inline))
#else
#define CASSIX_HOT inline
#endif

namespace cassix {

inline constexpr size_t kNoEdge = SIZE_MAX;

// Without a population-count instruction in the build's baseline the
// compiler calls out for std::popcount; this stays in line.
CASSIX_HOT int CountBits(uint64_t bits) {
#if defined(__POPCNT__)
    return std::popcount(bits);
#else
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((bits * 0x0101010101010101u) >> 56);
#endif
}

struct PulseScanner {
    const uint8_t* base;  // the context's cursor when the scan began
    size_t size;          // samples from base to the end of the recording
    size_t cursor;        // next unread sample, counted from base
    size_t skip;          // samples between an edge and its decision sample
    LevelCuts cuts;
    ByteCut highCut;      // level 1; in hold mode: decided high
    ByteCut notLowCut;    // hold mode only: not decided low
    bool hold;
    bool leadHigh;        // pulses lead with the high level
    uint64_t holdHigh;    // hold mode: 1 when the last sample computed so far is high
    size_t wordStart;     // first sample of the current word
    uint64_t lead;        // bit i: sample wordStart + i is at the leading level
    uint64_t nextLead;    // the same for the word after it
    uint64_t edges;       // bit i: sample wordStart + i is a leading edge
    // Every edge of the current word at or after cursor + 1 is in pending;
    // words before the current one hold none.
    uint64_t pending;
};

// Leading-level bits of the word starting at start; samples past the end read
// as trailing.
CASSIX_HOT uint64_t ComputeLeadWord(PulseScanner& scan, size_t start) {
    if (start >= scan.size) return 0;
    const size_t count = scan.size - start;
    const uint8_t* samples = scan.base + start;
    uint64_t valid = ~uint64_t{0};
    uint8_t tail[kWordSamples];
    if (count < kWordSamples) {
        // The last, partial word is read from a copy: nothing past the end of
        // the mapping is touched.
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, samples, count);
        samples = tail;
        valid = (uint64_t{1} << count) - 1;
    }
    uint64_t high = AtLeast(samples, scan.highCut);
    if (scan.hold) {
        // A dead-band sample repeats the level before it: each run of dead
        // bits that follows a high sample (or the high carried in from the
        // word before) turns high. Adding the run's first bit to the dead
        // bits carries through exactly that run.
        const uint64_t dead = AtLeast(samples, scan.notLowCut) & ~high;
        const uint64_t seeds = ((high << 1) | scan.holdHigh) & dead;
        high |= ((dead + seeds) ^ dead) & dead;
        scan.holdHigh = high >> 63;
    }
    return (scan.leadHigh ? high : ~high) & valid;
}

CASSIX_HOT void AdvanceWord(PulseScanner& scan) {
    const uint64_t lastOfPrevious = scan.lead >> 63;
    scan.wordStart += kWordSamples;
    scan.lead = scan.nextLead;
    scan.nextLead = ComputeLeadWord(scan, scan.wordStart + kWordSamples);
    scan.edges = scan.lead & ~((scan.lead << 1) | lastOfPrevious);
    scan.pending = scan.edges;
}

inline PulseScanner StartScan(const ConversionContext& context) {
    PulseScanner scan{};
    scan.base = context.cursor;
    scan.size = context.cursor < context.end ? static_cast<size_t>(context.end - context.cursor) : 0;
    scan.cursor = 0;
    scan.skip = context.skipCount > 0 ? static_cast<size_t>(context.skipCount) : 0;
    scan.cuts = MakeLevelCuts(context.threshold);
    scan.hold = context.holdMode == 1;
    // Any polarity but 0 leads with the low level; any dead-band level but 0
    // reads high.
    scan.leadHigh = context.polarity == 0;
    if (scan.hold) {
        scan.highCut = MakeByteCut(scan.cuts.highMin);
        scan.notLowCut = MakeByteCut(scan.cuts.lowMax + 1);
    } else {
        scan.highCut = MakeByteCut(context.deadBandLevel == 0 ? scan.cuts.highMin : scan.cuts.lowMax + 1);
        scan.notLowCut = scan.highCut;
    }
    scan.holdHigh = lastLevel == 1 ? 1 : 0;
    scan.wordStart = 0;
    scan.lead = ComputeLeadWord(scan, 0);
    scan.nextLead = ComputeLeadWord(scan, kWordSamples);
    // An edge needs a sample before it read in the same scan, so sample 0
    // never is one.
    scan.edges = scan.lead & ~((scan.lead << 1) | 1);
    scan.pending = scan.edges;
    return scan;
}

inline void FinishScan(ConversionContext& context, const PulseScanner& scan) {
    context.cursor = scan.base + scan.cursor;
    lastLevel = LastDecidedLevel(scan.base, scan.cursor, scan.cuts, lastLevel);
}

// Stores the scan back into the context when the stage returns.
struct ScanGuard {
    ConversionContext& context;
    PulseScanner scan;
    explicit ScanGuard(ConversionContext& owner) : context(owner), scan(StartScan(owner)) {}
    ~ScanGuard() { FinishScan(context, scan); }
    ScanGuard(const ScanGuard&) = delete;
    ScanGuard& operator=(const ScanGuard&) = delete;
};

// First leading edge at or after from, or kNoEdge; the edge's word becomes
// the current one, and pending keeps the edges after it.
inline size_t NextEdge(PulseScanner& scan, size_t from) {
    if (from >= scan.size) return kNoEdge;
    while (from >= scan.wordStart + kWordSamples) AdvanceWord(scan);
    uint64_t candidates = scan.edges;
    if (from > scan.wordStart) candidates &= ~uint64_t{0} << (from - scan.wordStart);
    for (;;) {
        if (candidates != 0) {
            scan.pending = candidates & (candidates - 1);
            return scan.wordStart + static_cast<size_t>(std::countr_zero(candidates));
        }
        if (scan.wordStart + kWordSamples >= scan.size) return kNoEdge;
        AdvanceWord(scan);
        candidates = scan.edges;
    }
}

// 1 when the sample at (at or after the current word, before the end) is at
// the leading level.
inline uint64_t LeadAt(PulseScanner& scan, size_t at) {
    while (at - scan.wordStart >= 2 * kWordSamples) AdvanceWord(scan);
    const size_t offset = at - scan.wordStart;
    const uint64_t bits = offset < kWordSamples ? scan.lead : scan.nextLead;
    return (bits >> (offset % kWordSamples)) & 1;
}

inline int ReadPulseSlowly(PulseScanner& scan) {
    const size_t edge = NextEdge(scan, scan.cursor + 1);
    // The decision sample lies skip + 1 after the edge; the scan fails when
    // it would lie at or past the end, having read everything.
    if (edge == kNoEdge || scan.size - edge - 1 <= scan.skip) {
        scan.cursor = scan.size;
        return kEndOfSamples;
    }
    const size_t decision = edge + scan.skip + 1;
    const int kind = LeadAt(scan, decision) != 0 ? kLongPulse : kShortPulse;
    scan.cursor = decision + 1;
    return kind;
}

CASSIX_HOT int ScanReadPulse(PulseScanner& scan) {
    // The common case: the next edge is the lowest pending one and its
    // decision sample lies in this word or the next.
    if (scan.skip < kWordSamples - 1) {
        for (;;) {
            if (scan.pending != 0) {
                const auto offset = static_cast<size_t>(std::countr_zero(scan.pending));
                const size_t edge = scan.wordStart + offset;
                const size_t decision = edge + scan.skip + 1;
                if (edge <= scan.cursor || decision >= scan.size) break;
                const size_t at = offset + scan.skip + 1;
                const uint64_t bits = at < kWordSamples ? scan.lead : scan.nextLead;
                scan.pending &= scan.pending - 1;
                scan.cursor = decision + 1;
                return static_cast<int>((bits >> (at % kWordSamples)) & 1);
            }
            // No edge is left in this word at or after cursor + 1.
            if (scan.wordStart + kWordSamples >= scan.size) break;
            AdvanceWord(scan);
        }
    }
    return ReadPulseSlowly(scan);
}

CASSIX_HOT bool ScanStepPulse(PulseScanner& scan) {
    for (;;) {
        if (scan.pending != 0) {
            const size_t edge = scan.wordStart + static_cast<size_t>(std::countr_zero(scan.pending));
            if (edge <= scan.cursor) break;
            scan.pending &= scan.pending - 1;
            scan.cursor = edge + 1;
            return true;
        }
        if (scan.wordStart + kWordSamples >= scan.size) break;
        AdvanceWord(scan);
    }
    const size_t edge = NextEdge(scan, scan.cursor + 1);
    if (edge == kNoEdge) {
        scan.cursor = scan.size;
        return false;
    }
    scan.cursor = edge + 1;
    return true;
}

// Bits of a that have another bit of a at most reach places below them.
CASSIX_HOT uint64_t CloseBits(uint64_t a, size_t reach) {
    uint64_t below = a << 1;
    size_t covered = 1;
    while (covered * 2 <= reach) {
        below |= below << covered;
        covered *= 2;
    }
    if (covered < reach) below |= below << (reach - covered);
    return a & below;
}

// Takes all the pulses of the current word at once, when that is certain to
// give what reading them one by one would: every edge left in the word is
// at least skip + 3 after the one before (so each is a pulse of its own),
// every decision sample lies in this word or the next, and the run cannot
// reach target inside the word. Returns false, having moved no pulse, when
// the word needs the pulse-by-pulse path.
CASSIX_HOT bool CountWholeWord(PulseScanner& scan, int wanted, int target, int& count) {
    if (scan.skip + 1 >= kWordSamples) return false;
    const size_t from = scan.cursor + 1;
    const size_t fromStart = from - from % kWordSamples;
    // The word after the one searched must be whole, for the decision bits.
    if (std::max(fromStart, scan.wordStart) + 2 * kWordSamples > scan.size) return false;
    while (scan.wordStart < fromStart) AdvanceWord(scan);
    uint64_t pulses = scan.pending;
    if (from > scan.wordStart) pulses &= ~uint64_t{0} << (from - scan.wordStart);
    if (pulses == 0) {
        AdvanceWord(scan);
        return true;
    }
    if (CloseBits(pulses, scan.skip + 2) != 0) return false;
    const int found = CountBits(pulses);
    if (count + found >= target) return false;
    const uint64_t decisions = (scan.lead >> (scan.skip + 1)) | (scan.nextLead << (63 - scan.skip));
    const uint64_t longs = pulses & decisions;
    const uint64_t matching = wanted == kLongPulse ? longs : pulses & ~longs;
    const uint64_t others = pulses ^ matching;
    if (others == 0) {
        count += found;
    } else {
        count = CountBits(matching >> (63 - std::countl_zero(others)));
    }
    const auto last = static_cast<size_t>(63 - std::countl_zero(pulses));
    scan.cursor = scan.wordStart + last + scan.skip + 2;
    // No edge is left in this word, so the next search starts in the next.
    AdvanceWord(scan);
    return true;
}

// Reads pulses until target of kind wanted have come in a row; a pulse of
// the other kind sets count back to 0. count holds the run so far. false at
// the end of the samples.
CASSIX_HOT bool CountRun(PulseScanner& scan, int wanted, int target, int& count) {
    while (count < target) {
        if (CountWholeWord(scan, wanted, target, count)) continue;
        // One by one until the search has left the word that could not be
        // taken whole.
        const size_t slowStart = std::max(scan.wordStart, scan.cursor + 1);
        do {
            const int pulse = ScanReadPulse(scan);
            if (pulse == kEndOfSamples) return false;
            count = pulse == wanted ? count + 1 : 0;
        } while (count < target && (scan.cursor + 1) / kWordSamples <= slowStart / kWordSamples);
    }
    return true;
}

}  // namespace cassix
