#include "decoder/pulse_scanner.h"

#include <array>
#include <utility>

#include "decoder/level_words_avx2.h"

#if defined(CASSIX_HAVE_AVX2)
#include <cpuid.h>
#endif

namespace cassix {

// One pass, each word's bits kept in registers for the next.
CASSIX_STAGE_LOOP void FillBatch(PulseScanner& scan, uint64_t lastBefore, size_t words) {
    const size_t skip = scan.skip;
    const bool near = scan.nearDecisions;
    uint64_t previous = scan.lead[0];
    ComputeLeadWords(scan, scan.batchStart + kWordSamples, words, [&](size_t i, uint64_t lead) {
        scan.lead[i + 1] = lead;
        scan.edges[i] = EdgesOf(previous, lastBefore);
        scan.decisions[i] = near ? DecisionsOf(previous, lead, skip) : 0;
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

// Where a sweep stands: the word at start, whose leading-level bits are
// known, the leading bit of the sample before it, and in hold mode the level
// after it.
struct SweepPlace {
    size_t start;
    uint64_t lead;
    uint64_t before;
    uint64_t carry;
};

// How many of the words a sweep has taken without counting them the count at
// the end may look back over: as far back as the run they make can reach.
constexpr size_t kLookBack = 16;

// The samples are asked for this far ahead of the compare: the processor's
// own prefetching does not run on into the next page.
constexpr size_t kPrefetchAhead = 4096;

// What the compare with each cut adds or takes (see level_words_avx2.h).
struct SweepCuts {
    __m256i high;
    __m256i notLow;
};

// What a sweep's loop is built for: hold mode, pulses that lead low, a run of
// short pulses, and each cut 128 or more.
struct SweepKind {
    bool hold;
    bool leadLow;
    bool wantShort;
    bool highAbove;
    bool notLowAbove;
};

// The leading-level bits of the 64 samples at word, which must lie whole
// before the end; before is the level of the sample before them (hold mode
// only reads it).
template <SweepKind kKind>
CASSIX_SWEEP_TARGET inline __attribute__((always_inline)) uint64_t LeadOfWord(const uint8_t* word,
                                                                             const SweepCuts& cuts,
                                                                             uint64_t before) {
    // As a number: the address asked for may lie past the end of the
    // mapping, where asking is harmless but a pointer may not point.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(word) + kPrefetchAhead), _MM_HINT_T0);
    const __m256i low = LoadHalf(word);
    const __m256i high = LoadHalf(word + 32);
    uint64_t bits = AtLeastWord<kKind.highAbove>(low, high, cuts.high);
    if constexpr (kKind.hold) bits = HoldLevels(bits, AtLeastWord<kKind.notLowAbove>(low, high, cuts.notLow), before);
    return kKind.leadLow ? ~bits : bits;
}

// The level of a word's last sample, from its leading-level bits.
template <SweepKind kKind>
CASSIX_SWEEP_TARGET inline __attribute__((always_inline)) uint64_t LevelAfter(uint64_t lead) {
    return (lead >> 63) ^ (kKind.leadLow ? 1 : 0);
}

// The leading-level bits of the word after the place's, which must lie whole
// before the end; in hold mode carry becomes the level after it.
template <SweepKind kKind>
CASSIX_SWEEP_TARGET inline __attribute__((always_inline)) uint64_t NextLead(const PulseScanner& scan,
                                                                           const SweepCuts& cuts,
                                                                           const SweepPlace& place,
                                                                           uint64_t& carry) {
    const uint64_t lead = LeadOfWord<kKind>(scan.base + place.start + kWordSamples, cuts, place.carry);
    carry = kKind.hold ? LevelAfter<kKind>(lead) : place.carry;
    return lead;
}

CASSIX_SWEEP_TARGET inline __attribute__((always_inline)) void MoveOn(SweepPlace& place, uint64_t next,
                                                                    uint64_t carry) {
    place.before = place.lead >> 63;
    place.lead = next;
    place.carry = carry;
    place.start += kWordSamples;
}

// The place's word as a sweep reads it: its edges, and the next word's
// leading-level bits (with the level after it, in hold mode) for its
// decisions and for moving on.
struct SweepWord {
    uint64_t edges;
    uint64_t next;
    uint64_t carry;
};

template <SweepKind kKind>
CASSIX_SWEEP_TARGET inline __attribute__((always_inline)) SweepWord ReadSweepWord(const PulseScanner& scan,
                                                                                const SweepCuts& cuts,
                                                                                const SweepPlace& place) {
    SweepWord word{EdgesOf(place.lead, place.before), 0, 0};
    word.next = NextLead<kKind>(scan, cuts, place, word.carry);
    return word;
}

// The word after the batch, whose leading-level bits the batch holds.
CASSIX_SWEEP_TARGET inline SweepPlace AfterBatch(const PulseScanner& scan) {
    return {scan.batchStart + scan.batchWords * kWordSamples, scan.lead[scan.batchWords],
            scan.lead[scan.batchWords - 1] >> 63, scan.holdHigh};
}

// Makes the batch start at the place's word.
CASSIX_SWEEP_TARGET inline void BatchAt(PulseScanner& scan, const SweepPlace& place) {
    scan.batchStart = place.start;
    scan.lead[0] = place.lead;
    scan.holdHigh = place.carry;
    FillBatch(scan, place.before, kBatchWords);
    scan.word = 0;
    scan.pending = scan.edges[0];
}

// The high half of the product: a x b over 2^64.
CASSIX_SWEEP_TARGET inline __attribute__((always_inline)) uint64_t HighProduct(uint64_t a, uint64_t b) {
    unsigned long long high = 0;
    _mulx_u64(a, b, &high);
    return high;
}

// Where a sweep's count stands: the run, and where the next search starts.
struct SweepCount {
    int run;
    size_t from;
};

// A word's pulses (not none) counted, matching those of the kind the run
// counts and others the rest: the run goes on through the word, or starts
// again after its last pulse of the other kind, and the next search starts
// gap after its last pulse.
CASSIX_SWEEP_TARGET inline __attribute__((always_inline)) SweepCount CountPulses(uint64_t pulses, uint64_t matching,
                                                                               uint64_t others, size_t start,
                                                                               size_t gap, int run) {
    const int after = std::popcount(matching >> (63 - std::countl_zero(others | 1)));
    return {others == 0 ? run + std::popcount(pulses) : after,
            start + static_cast<size_t>(63 - std::countl_zero(pulses)) + gap};
}

// A noisy word in a sweep, in which the run cannot reach its target: the
// edges a reading one by one takes, counted as a regular word's are. Out of
// the sweep's line, so that noise, which needs more registers, does not take
// them from the loop that regular words run through.
[[gnu::noinline]] CASSIX_SWEEP_TARGET SweepCount CountNoisyWord(uint64_t edges, uint64_t matching, size_t start,
                                                               const PulseGap& gap, SweepCount count) {
    const uint64_t pulses = SelectPulses(edges, start, gap, count.from);
    if (pulses == 0) return count;
    return CountPulses(pulses, pulses & matching, pulses & ~matching, start, gap.gap, count.run);
}

// Where passing words stands between chunks: the next word's leading bits,
// the leading bit of the sample before it, the close edges carried into it,
// and how many more words may follow the last taken without a pulse of the
// other kind.
struct PassState {
    uint64_t lead;
    uint64_t before;
    uint64_t spill;
    int64_t room;
};

// What does not change while words are passed.
struct PassSettings {
    uint64_t closeFactor;
    size_t skip;
    int64_t passLimit;
};

// Up to count words from word on, passed as SweepWordsWith describes, their
// leading bits written to leads; returns how many were taken. Not inlined,
// so that the loop has the registers to itself: it carries only the
// samples' address, its count, the word's and the last one's leading bits,
// the close edges and the room left.
template <SweepKind kKind>
[[gnu::noinline]] CASSIX_SWEEP_TARGET size_t PassChunk(const SweepCuts& cuts, const uint8_t* word, size_t count,
                                                       const PassSettings& settings, PassState& state,
                                                       uint64_t* leads) {
    constexpr uint64_t flip = kKind.wantShort ? ~uint64_t{0} : 0;
    // A copy: vector types may alias anything, so the cuts read through the
    // reference would be read again after every word's store to leads.
    const SweepCuts localCuts = cuts;
    const uint64_t closeFactor = settings.closeFactor;
    const size_t skip = settings.skip;
    const int64_t passLimit = settings.passLimit;
    uint64_t lead = state.lead;
    uint64_t before = state.before;
    uint64_t spill = state.spill;
    int64_t room = state.room;
    size_t j = 0;
    for (; j < count; ++j) {
        const uint8_t* const ahead = word + kWordSamples;
        const uint64_t top = lead >> 63;
        const uint64_t next = LeadOfWord<kKind>(ahead, localCuts, LevelAfter<kKind>(lead));
        const uint64_t edges = EdgesOf(lead, before);
        // Both halves of one product: the edges close within the word, and
        // those close to the next word's.
        unsigned long long spillNext = 0;
        const uint64_t near = _mulx_u64(edges, closeFactor, &spillNext) | spill;
        const uint64_t others = edges & ~(DecisionsOf(lead, next, skip) ^ flip);
        const int64_t roomNow = others != 0 ? passLimit : room - 1;
        if (((edges & near) != 0) | (roomNow < 0)) break;
        room = roomNow;
        leads[j] = lead;
        spill = spillNext;
        before = top;
        lead = next;
        word = ahead;
    }
    state = {lead, before, spill, room};
    return j;
}

// The words a sweep passes without counting (see SweepWordsWith), from the
// place's on, until one has close edges, the run could reach its target in
// it, or the end is near; run and from become what counting them one by one
// would have made them. Each word's leading bits are kept, a chunk of words
// at a time with the last kLookBack + 1 before it, for the count at the end.
constexpr size_t kPassChunk = 256;

template <SweepKind kKind>
CASSIX_SWEEP_TARGET inline __attribute__((always_inline)) void PassWords(const PulseScanner& scan,
                                                                       const SweepCuts& cuts, SweepPlace& place,
                                                                       uint64_t spill, size_t passLimit,
                                                                       size_t lastStart, int& run, size_t& from) {
    constexpr uint64_t flip = kKind.wantShort ? ~uint64_t{0} : 0;
    constexpr size_t kHistory = kLookBack + 1;
    const size_t skip = scan.skip;
    const PassSettings settings{scan.closeFactor, skip, static_cast<int64_t>(passLimit)};
    // leads[kHistory + j]: the leading bits of the chunk's word j; before
    // them those of the words before, and before the first word passed only
    // the last bit of the word before it is known.
    uint64_t leads[kHistory + kPassChunk];
    leads[kHistory - 1] = place.before << 63;
    const uint8_t* word = scan.base + place.start;
    const uint8_t* const last = scan.base + lastStart;
    // The word before the first passed held a pulse of the other kind.
    PassState state{place.lead, place.before, spill, static_cast<int64_t>(passLimit)};
    size_t passed = 0;
    size_t j = 0;
    while (word <= last) {
        const size_t count = std::min(static_cast<size_t>(last - word) / kWordSamples + 1, kPassChunk);
        j = PassChunk<kKind>(cuts, word, count, settings, state, leads + kHistory);
        word += j * kWordSamples;
        if (j < count || word > last) break;
        passed += count;
        std::memcpy(leads, leads + count, kHistory * sizeof leads[0]);
        j = 0;
    }
    const size_t taken = passed + j;
    const uint64_t lead = state.lead;
    place.start += taken * kWordSamples;
    place.lead = lead;
    place.before = state.before;
    if constexpr (kKind.hold) place.carry = LevelAfter<kKind>(lead);
    // The run and the last edge, counted as the sweep counts a word from
    // the last word taken with a pulse of the other kind on: only the words
    // since matter, and they are the last kept.
    const auto leadOf = [&](size_t back) { return back == 0 ? lead : leads[kHistory + j - back]; };
    const auto since = static_cast<size_t>(static_cast<int64_t>(passLimit) - state.room);
    for (size_t back = std::min(taken, since + 1); back >= 1; --back) {
        const uint64_t edges = EdgesOf(leadOf(back), leadOf(back + 1) >> 63);
        if (edges == 0) continue;
        const uint64_t matching = edges & (DecisionsOf(leadOf(back), leadOf(back - 1), skip) ^ flip);
        const SweepCount counted =
            CountPulses(edges, matching, edges ^ matching, place.start - back * kWordSamples, skip + 3, run);
        run = counted.run;
        from = counted.from;
    }
}

// The settings that do not change within a scan are constants of the
// loop, so that all it moves stays in registers.
template <SweepKind kKind>
CASSIX_SWEEP_TARGET void SweepWordsWith(PulseScanner& scan, int target, int& count, size_t& searchFrom) {
    constexpr uint64_t flip = kKind.wantShort ? ~uint64_t{0} : 0;
    const size_t lastStart = scan.size < 2 * kWordSamples ? 0 : scan.size - 2 * kWordSamples;
    const SweepCuts cuts{SaturatingAmount(scan.highCut), SaturatingAmount(scan.notLowCut)};
    const size_t skip = scan.skip;
    const uint64_t closeFactor = scan.closeFactor;
    const int mostPerWord = scan.mostPerWord;
    const PulseGap gap = MakePulseGap(skip);
    // Where every word holds a pulse of the other kind, a run never gets
    // further than two words' worth of pulses: the words need not be counted
    // one by one, see below.
    const bool mayPass = 2 * mostPerWord < target && skip + 2 < kWordSamples;
    // Words without a pulse of the other kind that may follow the last with
    // one before the run could reach target, no more than the count at the
    // end looks back over.
    const auto passLimit = static_cast<size_t>(
        std::clamp((target - 1) / std::max(mostPerWord, 1) - 2, 0, static_cast<int>(kLookBack) - 2));
    SweepPlace place = AfterBatch(scan);
    size_t from = searchFrom;
    int run = count;
    while (place.start <= lastStart) {
        const SweepWord word = ReadSweepWord<kKind>(scan, cuts, place);
        const uint64_t edges = word.edges;
        const uint64_t next = word.next;
        if (edges != 0) {
            const uint64_t decisions = DecisionsOf(place.lead, next, skip);
            const uint64_t matching = edges & (decisions ^ flip);
            const int inWord = std::popcount(edges);
            // A word in which the run may reach target is left to the
            // careful count, which stops at the very pulse.
            const bool cannotReach = (run + mostPerWord < target) | (run + inWord < target);
            const bool regular = (place.start + static_cast<size_t>(std::countr_zero(edges)) >= from) &
                                 ((edges & (edges * closeFactor)) == 0) & cannotReach;
            if (!regular) {
                if (!cannotReach) break;
                // Noise: the word's pulses are those a reading one by one
                // takes; the run cannot reach target in it, so only which
                // they are matters, not the order of their count.
                const SweepCount counted = CountNoisyWord(edges, matching, place.start, gap, {run, from});
                run = counted.run;
                from = counted.from;
                MoveOn(place, next, word.carry);
                continue;
            }
            const uint64_t others = edges ^ matching;
            const SweepCount counted = CountPulses(edges, matching, others, place.start, gap.gap, run);
            run = counted.run;
            from = counted.from;
            MoveOn(place, next, word.carry);
            if (!mayPass || others == 0) continue;
            // The run is now at most one word's pulses, and from lies skip + 3
            // after the last edge. While no two edges come closer than
            // skip + 3, across the words' boundaries too, each word is
            // regular (its first edge lies at or after from) as long as the
            // run cannot reach target in it; it cannot while fewer than
            // passLimit words have gone by since the last that held a pulse
            // of the other kind. The run after a word is then the matching
            // pulses after the last other one, plus those of the words since:
            // worked out once at the end, from the last words' leading bits,
            // which are kept. The edges of a word closer than reach to the word
            // before are found in the high half of the shifted copies that
            // find them within a word.
            PassWords<kKind>(scan, cuts, place, HighProduct(edges, closeFactor), passLimit, lastStart, run, from);
            continue;
        }
        MoveOn(place, next, word.carry);
    }
    BatchAt(scan, place);
    count = run;
    searchFrom = from;
}

template <SweepKind kKind>
CASSIX_SWEEP_TARGET void SweepBytesWith(PulseScanner& scan, ByteWords& bytes) {
    const size_t lastStart = scan.size < 2 * kWordSamples ? 0 : scan.size - 2 * kWordSamples;
    const SweepCuts cuts{SaturatingAmount(scan.highCut), SaturatingAmount(scan.notLowCut)};
    const size_t skip = scan.skip;
    const uint64_t closeFactor = scan.closeFactor;
    const bool fastPext = scan.fastPext;
    const auto roomy = static_cast<uint32_t>(64 - scan.mostPerWord);
    SweepPlace place = AfterBatch(scan);
    uint8_t* const destination = bytes.destination;
    uint32_t index = bytes.index;
    uint64_t kinds = bytes.kinds;
    uint32_t queued = bytes.queued;
    uint32_t remaining = bytes.remaining;
    uint32_t oneBits = bytes.oneBits;
    size_t from = bytes.from;
    size_t last = bytes.last;
    bool allTaken = false;
    while (place.start <= lastStart) {
        const SweepWord word = ReadSweepWord<kKind>(scan, cuts, place);
        const uint64_t edges = word.edges;
        const uint64_t next = word.next;
        if (edges != 0) {
            const auto pulses = static_cast<uint32_t>(std::popcount(edges));
            const bool irregular = (place.start + static_cast<size_t>(std::countr_zero(edges)) < from) |
                                   ((edges & (edges * closeFactor)) != 0) | (pulses > remaining);
            if (irregular) break;
            const uint64_t decisions = DecisionsOf(place.lead, next, skip);
            kinds |= (fastPext ? _pext_u64(decisions, edges) : KindsAt<false>(decisions, edges)) << queued;
            queued += pulses;
            remaining -= pulses;
            if (queued > roomy) TakeBytes(destination, index, kinds, queued, oneBits);
            last = place.start + static_cast<size_t>(63 - std::countl_zero(edges));
            from = last + skip + 3;
            if (remaining == 0) {
                allTaken = true;
                break;
            }
        }
        MoveOn(place, next, word.carry);
    }
    BatchAt(scan, place);
    if (allTaken) scan.pending = 0;
    bytes.index = index;
    bytes.kinds = kinds;
    bytes.queued = queued;
    bytes.remaining = remaining;
    bytes.oneBits = oneBits;
    bytes.from = from;
    bytes.last = last;
}

using ByteSweepFunction = void (*)(PulseScanner&, ByteWords&);

template <int kIndex>
constexpr ByteSweepFunction ByteSweepAt() {
    constexpr bool hold = (kIndex & 1) != 0;
    return &SweepBytesWith<SweepKind{hold, (kIndex & 2) != 0, false, (kIndex & 8) != 0,
                                     hold && (kIndex & 16) != 0}>;
}

template <int... kIndex>
constexpr std::array<ByteSweepFunction, sizeof...(kIndex)> ByteSweepTable(std::integer_sequence<int, kIndex...>) {
    return {ByteSweepAt<kIndex>()...};
}

constexpr auto kByteSweeps = ByteSweepTable(std::make_integer_sequence<int, 32>{});

using SweepFunction = void (*)(PulseScanner&, int, int&, size_t&);

// Every kind of loop, by the kind's bits; a cut that only hold mode uses is
// left out of the others' kinds, so that they are built once.
template <int kIndex>
constexpr SweepFunction SweepAt() {
    constexpr bool hold = (kIndex & 1) != 0;
    return &SweepWordsWith<SweepKind{hold, (kIndex & 2) != 0, (kIndex & 4) != 0, (kIndex & 8) != 0,
                                     hold && (kIndex & 16) != 0}>;
}

template <int... kIndex>
constexpr std::array<SweepFunction, sizeof...(kIndex)> SweepTable(std::integer_sequence<int, kIndex...>) {
    return {SweepAt<kIndex>()...};
}

constexpr auto kSweeps = SweepTable(std::make_integer_sequence<int, 32>{});

// The bits of a sweep's kind, but for the kind of run it counts.
size_t SweepKindOf(const PulseScanner& scan) {
    return (scan.hold ? 1u : 0u) | (scan.leadHigh ? 0u : 2u) | (CutFromAbove(scan.highCut) ? 8u : 0u) |
           (CutFromAbove(scan.notLowCut) ? 16u : 0u);
}

}  // namespace

void SweepWords(PulseScanner& scan, uint64_t flip, int target, int& run, size_t& from) {
    kSweeps[SweepKindOf(scan) | (flip != 0 ? 4u : 0u)](scan, target, run, from);
}

void SweepBytes(PulseScanner& scan, ByteWords& bytes) { kByteSweeps[SweepKindOf(scan)](scan, bytes); }

// Not every compiler can ask __builtin_cpu_supports about lzcnt: the
// processor's extended features (leaf 0x80000001, ecx bit 5) tell.
bool ProcessorHasLzcnt() {
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
}

bool ProcessorCanSweep() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt") && ProcessorHasLzcnt();
}
#else
// Never called: the scanner only sweeps where the processor can.
void SweepWords(PulseScanner& scan, uint64_t, int, int&, size_t&) { AdvanceWord(scan); }
void SweepBytes(PulseScanner& scan, ByteWords&) { AdvanceWord(scan); }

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

}  // namespace cassix
