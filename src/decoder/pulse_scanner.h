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
// by the ScanGuard on every way out. Nothing in it is read from the context
// again. The pulse loops hold the fields that move (PulsePlace) in registers
// and hand them back only when the careful path has to run.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/level_cuts.h"
#include "decoder/level_words.h"
#include "decoder/levels.h"
#include "decoder/decoder_context.h"

#if defined(__GNUC__)
#define CASSIX_HOT inline __attribute__((always_inline))
#else
#define CASSIX_HOT inline
#endif

// The decoder's loops are built twice where the system can choose between
// the two at load time: for any x86-64 processor, and for those with the
// population count, bit scan and shift instructions of x86-64-v3. Both
// copies come from the same source and give the same results.
#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(CASSIX_NO_SIMD)
#define CASSIX_STAGE_LOOP __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define CASSIX_STAGE_LOOP
#endif

// Parallel bit extraction, where the processor has it fast, packs the kinds
// of all a word's pulses in one instruction; it is chosen at run time. Written
// out as the instruction itself, so that the code around it, built for any
// x86-64 processor, can hold it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(CASSIX_NO_SIMD)
#define CASSIX_HAVE_PEXT 1
#endif

namespace cassix {

inline constexpr size_t kNoEdge = SIZE_MAX;

// Words of level bits are worked out this many at a time, so that the pulse
// loops only read them. Small, so that a stage called on its own (the tests
// do) pays for little more than it reads.
inline constexpr size_t kBatchWords = 16;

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
    bool fastPext;        // the processor extracts bits in parallel, and fast
    // Regular words may be counted straight from the samples (SweepWords):
    // the processor has the instructions, and both cuts need a compare.
    bool sweep;
    // skip < 63: a decision sample lies in its edge's word or the next, and
    // decisions holds it.
    bool nearDecisions;
    // Edges closer than skip + 3 to the one before are not pulses of their
    // own; a & (a * closeFactor) keeps the bits of a that have another bit at
    // most skip + 2 below them (the shifted copies only carry into each
    // other where two bits are that close).
    uint64_t closeFactor;
    int mostPerWord;      // edges a word holds at most when none is close
    // The last edge whose decision sample the quick path may read: before the
    // end, and in decisions. 0 (no edge is) when decisions is not used.
    size_t quickLast;
    uint64_t holdHigh;    // hold mode: 1 when the last sample worked out is high
    size_t batchStart;    // first sample of the batch's word 0
    // Words in the batch: one for the first, so that a stage called on its
    // own reads little more than it needs; kBatchWords after that.
    size_t batchWords;
    size_t word;          // the current word, in the batch
    // Every edge of the current word at or after cursor + 1 is in pending;
    // words before the current one hold none.
    uint64_t pending;
    uint64_t lead[kBatchWords + 1];   // bit i: sample i of the word is at the leading level; one word past the batch
    uint64_t edges[kBatchWords + 1];  // bit i: sample i is a leading edge; 0 past the batch
    uint64_t decisions[kBatchWords];  // bit i: sample i + skip + 1 is at the leading level
};

// The processors that have parallel bit extraction but run it as a long
// microcoded loop (AMD before family 19h) are better served by the loop.
bool ProcessorHasFastPext();

// The bits of decisions at the places of the bits of edges, packed from bit
// 0 on in their order: the kinds of the pulses whose edges those are.
template <bool kPext>
CASSIX_HOT uint64_t KindsAt(uint64_t decisions, uint64_t edges) {
#if defined(CASSIX_HAVE_PEXT)
    if constexpr (kPext) {
        uint64_t kinds = 0;
        __asm__("pextq %2, %1, %0" : "=r"(kinds) : "r"(decisions), "rm"(edges));
        return kinds;
    }
#endif
    uint64_t kinds = 0;
    for (uint32_t n = 0; edges != 0; edges &= edges - 1, ++n) {
        kinds |= ((decisions >> std::countr_zero(edges)) & 1) << n;
    }
    return kinds;
}

// The leading edges of a word of leading-level bits: each sample at the
// leading level right after one at the trailing level; before is the leading
// bit of the sample before the word.
CASSIX_HOT uint64_t EdgesOf(uint64_t lead, uint64_t before) { return lead & ~((lead << 1) | before); }

// Bit i: sample i + skip + 1 is at the leading level, from a word's bits and
// the next word's (skip below 63).
CASSIX_HOT uint64_t DecisionsOf(uint64_t lead, uint64_t next, size_t skip) {
    return (lead >> (skip + 1)) | (next << (63 - skip));
}

CASSIX_HOT size_t WordStart(const PulseScanner& scan) { return scan.batchStart + scan.word * kWordSamples; }

// Hold mode's high bits of a word, from its decided-high and not-decided-low
// bits and the level before it (carry, 0 or 1): a dead-band sample repeats
// the level before it, so each run of dead bits that follows a high sample
// turns high. Adding the run's first bit to the dead bits carries through
// exactly that run, and clears it; the level before the word seeds the run at
// bit 0 the same way.
CASSIX_HOT uint64_t HoldLevels(uint64_t high, uint64_t notLow, uint64_t carry) {
    const uint64_t dead = notLow & ~high;
    const uint64_t seeds = ((high << 1) | carry) & dead;
    return high | (dead & ~(dead + seeds));
}

// Leading-level bits of count (at most kBatchWords) words from sample start
// on, each handed to emit(index, bits) in order; samples past the end read as
// trailing.
template <typename Emit>
CASSIX_HOT void ComputeLeadWords(PulseScanner& scan, size_t start, size_t count, Emit&& emit) {
    uint64_t high[kBatchWords];
    uint64_t notLow[kBatchWords];
    const bool hold = scan.hold;
    const uint64_t flip = scan.leadHigh ? 0 : ~uint64_t{0};
    const size_t available = start < scan.size ? scan.size - start : 0;
    const size_t whole = std::min(count, available / kWordSamples);
    if (hold) {
        AtLeastWordsTwice(scan.base + start, whole, scan.highCut, scan.notLowCut, high, notLow);
    } else {
        AtLeastWords(scan.base + start, whole, scan.highCut, high);
    }
    // The last, partial word, if the end falls inside these words.
    size_t known = whole;
    uint64_t lastMask = ~uint64_t{0};
    const size_t rest = available - whole * kWordSamples;
    if (whole < count && rest > 0) {
        const uint8_t* samples = scan.base + start + whole * kWordSamples;
        high[whole] = AtLeastTail(samples, rest, scan.highCut);
        if (hold) notLow[whole] = AtLeastTail(samples, rest, scan.notLowCut);
        lastMask = (uint64_t{1} << rest) - 1;
        known = whole + 1;
    }
    uint64_t carry = scan.holdHigh;
    for (size_t i = 0; i < known; ++i) {
        uint64_t bits = high[i];
        if (hold) {
            bits = HoldLevels(bits, notLow[i], carry);
            carry = bits >> 63;
        }
        emit(i, (bits ^ flip) & (i == whole ? lastMask : ~uint64_t{0}));
    }
    for (size_t i = known; i < count; ++i) emit(i, 0);
    scan.holdHigh = carry;
}

// The processor can run SweepWords.
bool ProcessorCanSweep();

// Counts on from the word after the batch, as CountWholeWords does for a
// regular word, with each word's levels worked out from the samples as it
// goes and kept in registers, not in the batch; stops at the first word that
// is not regular, that may make the run reach target, or that lies too near
// the end, and makes the batch start there. flip is 0 when the run is of
// long pulses, all ones when of short ones.
void SweepWords(PulseScanner& scan, uint64_t flip, int target, int& run, size_t& from);

// Each pulse of a byte is one of nine: eight data pulses, then the next
// byte's start pulse.
inline constexpr uint32_t kPulsesPerByte = 9;

// The byte whose data pulses, first one lowest, are the bits of b: the first
// pulse is the most significant bit.
inline constexpr auto kFirstPulseHighest = [] {
    struct Table {
        uint8_t bytes[256];
    } table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned value = 0;
        for (unsigned bit = 0; bit < 8; ++bit) value |= ((b >> bit) & 1u) << (7 - bit);
        table.bytes[b] = static_cast<uint8_t>(value);
    }
    return table;
}();

// Bytes being read a word of pulses at a time: where they go, the kinds of
// the pulses taken that do not yet make a whole byte (bit i the kind of the
// i-th, queued of them), the pulses still to be taken, the 1 bits of the
// bytes written, where the next pulse's edge must lie at the earliest, and
// the last edge taken (kNoEdge: none yet).
struct ByteWords {
    uint8_t* destination;
    uint32_t index;
    uint64_t kinds;
    uint32_t queued;
    uint32_t remaining;
    uint32_t oneBits;
    size_t from;
    size_t last;
};

// Writes the whole bytes of the queue.
CASSIX_HOT void TakeBytes(uint8_t* destination, uint32_t& index, uint64_t& kinds, uint32_t& queued,
                          uint32_t& oneBits) {
    while (queued >= kPulsesPerByte) {
        const auto data = static_cast<uint8_t>(kinds);
        destination[index++] = kFirstPulseHighest.bytes[data];
        oneBits += static_cast<uint32_t>(CountBits(data));
        kinds >>= kPulsesPerByte;
        queued -= kPulsesPerByte;
    }
}

// Reads bytes on from the word after the batch, as ReadBytesByWords does
// for a regular word, with each word's levels worked out from the samples as
// it goes; stops at the first word that is not regular, that holds more
// pulses than remain, or that lies too near the end, or after the word that
// takes the last pulse, and makes the batch start at that word (nothing
// pending in it when all pulses were taken).
void SweepBytes(PulseScanner& scan, ByteWords& bytes);

// Works out a batch of words (at most kBatchWords) whose word 0 starts at
// batchStart, lead[0] being known; lastBefore is the leading bit of the
// sample before it.
void FillBatch(PulseScanner& scan, uint64_t lastBefore, size_t words);

CASSIX_HOT void AdvanceWord(PulseScanner& scan) {
    if (++scan.word == scan.batchWords) {
        const uint64_t lastBefore = scan.lead[scan.batchWords - 1] >> 63;
        scan.batchStart += scan.batchWords * kWordSamples;
        scan.lead[0] = scan.lead[scan.batchWords];
        FillBatch(scan, lastBefore, kBatchWords);
        scan.word = 0;
    }
    scan.pending = scan.edges[scan.word];
}

inline PulseScanner StartScan(const DecoderContext& context) {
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
    scan.fastPext = ProcessorHasFastPext();
    if (scan.hold) {
        scan.highCut = MakeByteCut(scan.cuts.highMin);
        scan.notLowCut = MakeByteCut(scan.cuts.lowMax + 1);
    } else {
        scan.highCut = MakeByteCut(context.deadBandLevel == 0 ? scan.cuts.highMin : scan.cuts.lowMax + 1);
        scan.notLowCut = scan.highCut;
    }
    scan.nearDecisions = scan.skip + 1 < kWordSamples;
    scan.sweep = scan.nearDecisions && ProcessorCanSweep() && !scan.highCut.always && !scan.highCut.never &&
                 !scan.notLowCut.always && !scan.notLowCut.never;
    const size_t reach = std::min<size_t>(scan.skip + 2, 63);
    scan.closeFactor = (~uint64_t{0} >> (64 - reach)) << 1;
    scan.mostPerWord = static_cast<int>((kWordSamples + scan.skip + 2) / (scan.skip + 3));
    scan.quickLast = scan.nearDecisions && scan.size >= scan.skip + 2 ? scan.size - scan.skip - 2 : 0;
    scan.holdHigh = lastLevel == 1 ? 1 : 0;
    scan.batchStart = 0;
    scan.word = 0;
    ComputeLeadWords(scan, 0, 1, [&](size_t, uint64_t lead) { scan.lead[0] = lead; });
    // An edge needs a sample before it read in the same scan, so sample 0
    // never is one.
    FillBatch(scan, 1, 1);
    scan.pending = scan.edges[0];
    return scan;
}

inline void FinishScan(DecoderContext& context, const PulseScanner& scan) {
    context.cursor = scan.base + scan.cursor;
    lastLevel = LastDecidedLevel(scan.base, scan.cursor, scan.cuts, lastLevel);
}

// Stores the scan back into the context when the stage returns.
struct ScanGuard {
    DecoderContext& context;
    PulseScanner scan;
    explicit ScanGuard(DecoderContext& owner) : context(owner), scan(StartScan(owner)) {}
    ~ScanGuard() { FinishScan(context, scan); }
    ScanGuard(const ScanGuard&) = delete;
    ScanGuard& operator=(const ScanGuard&) = delete;
};

// First leading edge at or after from, or kNoEdge; the edge's word becomes
// the current one, and pending keeps the edges after it.
inline size_t NextEdge(PulseScanner& scan, size_t from) {
    if (from >= scan.size) return kNoEdge;
    while (from >= WordStart(scan) + kWordSamples) AdvanceWord(scan);
    uint64_t candidates = scan.edges[scan.word];
    if (from > WordStart(scan)) candidates &= ~uint64_t{0} << (from - WordStart(scan));
    for (;;) {
        if (candidates != 0) {
            scan.pending = candidates & (candidates - 1);
            return WordStart(scan) + static_cast<size_t>(std::countr_zero(candidates));
        }
        if (WordStart(scan) + kWordSamples >= scan.size) return kNoEdge;
        AdvanceWord(scan);
        candidates = scan.pending;
    }
}

// 1 when the sample at (at or after the current word, before the end) is at
// the leading level.
inline uint64_t LeadAt(PulseScanner& scan, size_t at) {
    while (at >= WordStart(scan) + 2 * kWordSamples) AdvanceWord(scan);
    const size_t offset = at - scan.batchStart;
    return (scan.lead[offset / kWordSamples] >> (offset % kWordSamples)) & 1;
}

[[gnu::noinline]] inline int ReadPulseSlowly(PulseScanner& scan) {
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

// Where the pulse reading stands: the scan's three moving fields, which the
// pulse loops hold in registers and give back before the careful path runs.
struct PulsePlace {
    size_t cursor;
    size_t word;
    uint64_t pending;
};

CASSIX_HOT PulsePlace PlaceOf(const PulseScanner& scan) { return {scan.cursor, scan.word, scan.pending}; }

CASSIX_HOT void SetPlace(PulseScanner& scan, const PulsePlace& place) {
    scan.cursor = place.cursor;
    scan.word = place.word;
    scan.pending = place.pending;
}

// Bits of a word whose first sample is start that lie at or after sample
// from: all of them, none, or the high ones.
CASSIX_HOT uint64_t BitsFrom(size_t from, size_t start) {
    const size_t shift = from > start ? std::min<size_t>(from - start, 64) : 0;
    return (~uint64_t{0} << (shift & 63)) & (shift < 64 ? ~uint64_t{0} : 0);
}

// The next edge at or after cursor + 1, when it is among the pending ones or
// in the next word: edges before it (closer to the pulse before than its
// decision sample) are passed over as the careful path would. The edges past
// the batch are 0, so the last word of a batch moves on the careful way.
// Returns false (place unchanged) when the careful path must decide.
//
// The compiler makes the word switch a branch, which the processor runs
// ahead through; done by arithmetic alone, it puts the switch in the chain
// from pulse to pulse and costs more than the branch's misses.
CASSIX_HOT bool QuickEdge(const PulseScanner& scan, const PulsePlace& place, PulsePlace& next, size_t& edge,
                          size_t& offset) {
    const size_t start = scan.batchStart + place.word * kWordSamples;
    const size_t from = place.cursor + 1;
    const uint64_t here = place.pending & BitsFrom(from, start);
    const uint64_t move = here == 0 ? ~uint64_t{0} : 0;
    const uint64_t there = scan.edges[place.word + 1] & BitsFrom(from, start + kWordSamples);
    const uint64_t candidates = (there & move) | (here & ~move);
    if (candidates == 0) return false;
    next.word = place.word + static_cast<size_t>(move & 1);
    next.pending = candidates & (candidates - 1);
    offset = static_cast<size_t>(std::countr_zero(candidates));
    edge = scan.batchStart + next.word * kWordSamples + offset;
    return true;
}

// A pulse read without the careful path: kLongPulse, kShortPulse, or
// kEndOfSamples when the careful path must decide (place unchanged).
CASSIX_HOT int QuickPulse(const PulseScanner& scan, PulsePlace& place) {
    PulsePlace next;
    size_t edge = 0;
    size_t offset = 0;
    if (!QuickEdge(scan, place, next, edge, offset) || edge > scan.quickLast) return kEndOfSamples;
    next.cursor = edge + scan.skip + 2;
    place = next;
    return static_cast<int>((scan.decisions[next.word] >> offset) & 1);
}

CASSIX_HOT bool QuickStep(const PulseScanner& scan, PulsePlace& place) {
    PulsePlace next;
    size_t edge = 0;
    size_t offset = 0;
    if (!QuickEdge(scan, place, next, edge, offset)) return false;
    next.cursor = edge + 1;
    place = next;
    return true;
}

[[gnu::noinline]] inline bool StepPulseSlowly(PulseScanner& scan) {
    const size_t edge = NextEdge(scan, scan.cursor + 1);
    if (edge == kNoEdge) {
        scan.cursor = scan.size;
        return false;
    }
    scan.cursor = edge + 1;
    return true;
}

// The two reads with the place in registers: the quick way, else the
// careful one with the place handed over and taken back.
CASSIX_HOT int ReadPulseAt(PulseScanner& scan, PulsePlace& place) {
    const int quick = QuickPulse(scan, place);
    if (quick != kEndOfSamples) return quick;
    SetPlace(scan, place);
    const int pulse = ReadPulseSlowly(scan);
    place = PlaceOf(scan);
    return pulse;
}

CASSIX_HOT bool StepPulseAt(PulseScanner& scan, PulsePlace& place) {
    if (QuickStep(scan, place)) return true;
    SetPlace(scan, place);
    const bool stepped = StepPulseSlowly(scan);
    place = PlaceOf(scan);
    return stepped;
}

CASSIX_HOT int ScanReadPulse(PulseScanner& scan) {
    PulsePlace place = PlaceOf(scan);
    const int pulse = ReadPulseAt(scan, place);
    SetPlace(scan, place);
    return pulse;
}

CASSIX_HOT bool ScanStepPulse(PulseScanner& scan) {
    PulsePlace place = PlaceOf(scan);
    const bool stepped = StepPulseAt(scan, place);
    SetPlace(scan, place);
    return stepped;
}

// A word's pulses read one by one: each is the first edge at least skip + 3
// past the last (where the search stands), so the lowest edge shifted up by
// that much and negated masks every sample it may be, four operations from
// pulse to pulse. Where no second pulse fits in a word (skip + 3 of 64 or
// more), only the first edge is kept, and a shift by one then clears it.
struct PulseGap {
    size_t gap;
    size_t shift;
    bool oneInWord;
};

CASSIX_HOT PulseGap MakePulseGap(size_t skip) {
    const size_t gap = skip + 3;
    const bool oneInWord = gap >= kWordSamples;
    return {gap, oneInWord ? 1 : gap, oneInWord};
}

// The edges of left that may still be pulses once its lowest is one.
CASSIX_HOT uint64_t AfterPulse(uint64_t left, const PulseGap& gap) {
    return left & (0 - ((left & (0 - left)) << gap.shift));
}

// The edges a reading one by one takes as pulses, of those of a word that
// starts at wordStart, from where the search stands on.
CASSIX_HOT uint64_t SelectPulses(uint64_t edges, size_t wordStart, const PulseGap& gap, size_t from) {
    uint64_t left = edges & BitsFrom(from, wordStart);
    if (gap.oneInWord) left &= 0 - left;
    uint64_t taken = 0;
    for (; left != 0; left = AfterPulse(left, gap)) taken |= left & (0 - left);
    return taken;
}

// Takes the pulses among edges (the word's, which starts at wordStart) from
// where the search stands on, counting those whose bit in matching is set
// into run and setting it back to 0 at the others, without a branch on their
// kind, which noise makes a toss of a coin. Returns the edges after the
// pulse that made run reach target, or 0 after the word's last pulse; from
// is then where the next search starts.
CASSIX_HOT uint64_t TakePulsesOneByOne(uint64_t edges, uint64_t matching, size_t wordStart, const PulseGap& gap,
                                       int target, int& run, size_t& from) {
    uint64_t left = edges & BitsFrom(from, wordStart);
    if (gap.oneInWord) left &= 0 - left;
    while (left != 0) {
        const auto offset = static_cast<size_t>(std::countr_zero(left));
        const auto isWanted = static_cast<uint32_t>(matching >> offset) & 1u;
        run = static_cast<int>((static_cast<uint32_t>(run) + 1u) & (0u - isWanted));
        from = wordStart + offset + gap.gap;
        left = AfterPulse(left, gap);
        if (run >= target) return left;
    }
    return 0;
}

// Counts whole words of pulses at once, for as long as that is certain to
// give what reading them one by one would: the word's first edge is at or
// after cursor + 1, no edge in it is closer than skip + 3 to the one before
// (so each is a pulse of its own), every decision sample lies in this word or
// the next and before the end, and the run cannot reach target inside the
// word. A word that fails the first two or may reach target is read pulse by
// pulse, but inside the word and in registers: each pulse is the first edge
// at or after the one where the search stands, and moves it on to its
// decision sample. Stops at the end of the words that may be read so, or
// just after the pulse that made the run reach target.
//
// Where the next search starts only enters a compare, never the bits of the
// next word: in a regular signal it lies before that word's first edge, so
// nothing runs from one word into the next but the count.
CASSIX_HOT void CountWholeWords(PulseScanner& scan, int wanted, int target, int& count) {
    if (!scan.nearDecisions) return;
    const uint64_t flip = wanted == kLongPulse ? 0 : ~uint64_t{0};
    const size_t lastStart = scan.size < 2 * kWordSamples ? 0 : scan.size - 2 * kWordSamples;
    const size_t skip = scan.skip;
    const uint64_t closeFactor = scan.closeFactor;
    const int mostPerWord = scan.mostPerWord;
    const PulseGap gap = MakePulseGap(skip);
    // In registers; the scan is written back before a batch is worked out
    // and on the way out.
    size_t word = scan.word;
    uint64_t pulses = scan.pending;
    size_t from = scan.cursor + 1;
    int run = count;
    for (;;) {
        const size_t wordStart = scan.batchStart + word * kWordSamples;
        if (wordStart > lastStart) break;
        if (pulses != 0) {
            const uint64_t matching = pulses & (scan.decisions[word] ^ flip);
            const int inWord = CountBits(pulses);
            const bool regular = (wordStart + static_cast<size_t>(std::countr_zero(pulses)) >= from) &
                                 ((pulses & (pulses * closeFactor)) == 0) &
                                 ((run + mostPerWord < target) | (run + inWord < target));
            if (regular) {
                // The run goes on through the word, or starts again after its
                // last pulse of the other kind.
                const uint64_t others = pulses ^ matching;
                const int after = CountBits(matching >> (63 - std::countl_zero(others | 1)));
                run = others == 0 ? run + inWord : after;
                from = wordStart + static_cast<size_t>(63 - std::countl_zero(pulses)) + skip + 3;
            } else {
                const uint64_t left = TakePulsesOneByOne(pulses, matching, wordStart, gap, target, run, from);
                if (run >= target) {
                    scan.word = word;
                    scan.pending = left;
                    scan.cursor = from - 1;
                    count = run;
                    return;
                }
            }
        }
        if (word + 1 == scan.batchWords) {
            scan.word = word;
            if (scan.sweep) {
                SweepWords(scan, flip, target, run, from);
            } else {
                AdvanceWord(scan);
            }
            word = scan.word;
        } else {
            ++word;
        }
        pulses = scan.edges[word];
    }
    scan.word = word;
    scan.pending = pulses;
    scan.cursor = from - 1;
    count = run;
}

// Reads pulses until target of kind wanted have come in a row; a pulse of
// the other kind sets count back to 0. count holds the run so far. false at
// the end of the samples.
CASSIX_HOT bool CountRun(PulseScanner& scan, int wanted, int target, int& count) {
    while (count < target) {
        CountWholeWords(scan, wanted, target, count);
        if (count >= target) break;
        // One by one until the search has left the word that could not be
        // taken whole.
        const size_t slowWord = std::max(WordStart(scan), scan.cursor + 1) / kWordSamples;
        do {
            const int pulse = ScanReadPulse(scan);
            if (pulse == kEndOfSamples) return false;
            count = pulse == wanted ? count + 1 : 0;
        } while (count < target && (scan.cursor + 1) / kWordSamples <= slowWord);
    }
    return true;
}

}  // namespace cassix
