#include <cstdio>
#include <cstdlib>
// The tape as it is laid out, program after program: a gap of short pulses,
// the header's tape mark (40 long, 40 short), one unexamined pulse, any short
// pulses, the first copy, one pulse and short pulses, the second copy; then
// the same for the body with a mark of 20 and 20. Marks are found with a few
// pulses of tolerance, so noise in them does not lose a block, and a copy's
// framing is found from its start pulses (copies.cpp).
#include "blocks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "copies.h"
#include "pulse_store.h"
#include "verdict.h"

namespace cassix::reader {
namespace {

// The library accepts gaps from 100 short pulses on; so does the reader.
constexpr uint64_t kGapPulses = 100;
// Long pulses allowed among a gap's last 100: noise in the gap.
constexpr size_t kGapTolerance = 5;

struct MarkPattern {
    uint64_t longs;
    uint64_t shorts;
    size_t tolerance;  // pulses of either run that may read the other way
};
constexpr MarkPattern kHeaderMark{40, 40, 3};
constexpr MarkPattern kBodyMark{20, 20, 2};

// Pulses kept behind the search, for the mark's exact end and its time.
constexpr uint64_t kHistory = 1024;
constexpr uint64_t kDropEvery = 8192;
// Short pulses before a copy that the reader waits for: the layout allows
// any number, tapes have a handful, the library's own tests 300.
constexpr uint64_t kLeadAllowance = 4096;
// Where the first copy's framing is in doubt at its end, the second copy's
// first start pulse is looked for from this many pulses before it.
constexpr uint64_t kSecondCopyBackoff = 18;
constexpr uint64_t kSecondCopySpan = 64;
// Where the first copy's framing changed: how far from its ends the second
// copy's start is sought, and the first bytes whose agreement finds it.
constexpr uint64_t kSecondCopyReach = 96;
constexpr size_t kContentBytes = 48;
constexpr size_t kContentFloor = 4;
constexpr int64_t kDoubtBytes = 3;
constexpr uint64_t kEndShorts = 8;
// How far apart, in bytes, two copies' framings are looked for, and the
// agreeing bytes it takes to move one.
constexpr int64_t kAlignBytes = 8;
constexpr size_t kAlignFloor = 8;
// A pulse this long is no tape signal: the recording has none there.
constexpr float kSilenceSeconds = 0.25f;
// Pulses without stray signal that close a stretch of it, and the stray
// pulses a stretch needs to be noted.
constexpr uint64_t kStrayQuiet = 2000;
constexpr uint64_t kStrayNoted = 2;
// x of a pulse clamped by the store: silence, noted on its own.
constexpr float kSilentX = 7.9f;
// Clear long pulses after a gap, with no gap between them, that no body gap
// holds: another block's data. A header copy carries at least 130 (its start
// pulses), so a header whose mark is lost still shows as one; a burst of
// noise in a gap stays far below. A body mark found after such a stretch is
// the mark of a program whose header was missed, and its body is not this
// header's.
constexpr size_t kOtherBlockLongs = 128;
constexpr uint64_t kMostShortsInData = 8;

// Clear pulses in a row that only the tape makes: hiss in the pulses' band
// makes clear pulses about one time in two, and runs of 16 every few
// seconds, never this many in a row.
constexpr size_t kTapeRun = 64;
constexpr float kTapeClear = 0.2f;

bool ClearPulse(float x) {
    const float distance = std::fabs(x - 0.5f);
    return std::min(distance, 1.0f - distance) >= kTapeClear;
}
constexpr float kClearLongLow = 0.7f;
constexpr float kClearLongHigh = 1.3f;

// Counts, over a sliding window, the long pulses of the last S pulses (the
// mark's short run), of the L before them (its long run) and of the 100
// before those (the gap). Pulses before from do not count.
struct MarkDetector {
    MarkPattern mark;
    uint64_t from = 0;
    size_t shortRun = 0;
    size_t longRun = 0;
    size_t gap = 0;

    void Reset(uint64_t at) {
        from = at;
        shortRun = longRun = gap = 0;
    }
    uint64_t Window() const { return kGapPulses + mark.longs + mark.shorts; }

    bool Step(const PulseStore& store, uint64_t i) {
        const uint64_t s = mark.shorts;
        const uint64_t l = mark.longs;
        shortRun += store.Long(i) ? 1u : 0u;
        if (i >= from + s) {
            const size_t moved = store.Long(i - s) ? 1u : 0u;
            shortRun -= moved;
            longRun += moved;
        }
        if (i >= from + s + l) {
            const size_t moved = store.Long(i - s - l) ? 1u : 0u;
            longRun -= moved;
            gap += moved;
        }
        if (i >= from + Window()) gap -= store.Long(i - Window()) ? 1u : 0u;
        if (i + 1 < from + Window()) return false;
        return shortRun <= mark.tolerance && longRun + mark.tolerance >= l && gap <= kGapTolerance;
    }
};

enum class Phase : uint8_t { kSeekHeader, kCollectHeader, kSeekBody, kCollectBody, kDone };

}  // namespace

struct BlockReader {
    bool firstOnly = false;
    PulseStore store;
    Phase phase = Phase::kSeekHeader;
    uint64_t cursor = 0;
    MarkDetector header{kHeaderMark};
    MarkDetector body{kBodyMark};
    uint64_t detectedAt = 0;
    // The current run of short pulses, for where a gap begins.
    uint64_t run = 0;
    // While the body is sought: whether a gap has been passed, and the clear
    // long pulses since the last one, from the time of the first.
    bool pastGap = false;
    size_t dataLongs = 0;
    double dataStart = 0;
    // Times, not pulse numbers: a long gap's first pulses are dropped from
    // the store long before the mark after it is found.
    double runStart = 0;
    double gapStart = 0;
    Program program;
    size_t bodyLength = 0;
    // While the body is sought: the clear pulses in a row just read, where
    // the last run of the tape's own pulses ended, and the longest stretch
    // without them since the header.
    // A header was found but failed: the body mark after it, before any
    // other header, is that program's, not a lost one.
    bool failedHeader = false;
    // Inside the copies of a lost program's body: not stray signal.
    bool inLostBlock = false;
    size_t clearRun = 0;
    double tapeEnd = 0;
    double quietFrom = 0;
    double quietTo = 0;
    double stretchEnd = 0;  // the end of the last stretch without signal passed
    double headerShort = 0;  // seconds of a short pulse in the header's gap
    // A stretch of stray signal between programs.
    uint64_t strayCount = 0;
    uint64_t strayFirst = 0;
    uint64_t strayLast = 0;
    double strayFirstSeconds = 0;
    double strayLastSeconds = 0;
    std::vector<Program> programs;
    std::vector<Note> notes;
};

void BlockReaderDeleter::operator()(BlockReader* reader) const { delete reader; }

BlockReaderHandle MakeBlockReader(bool firstOnly) {
    BlockReaderHandle reader(new BlockReader);
    reader->firstOnly = firstOnly;
    return reader;
}

namespace {

void FlushStray(BlockReader& r) {
    if (r.strayCount >= kStrayNoted) {
        r.notes.push_back(Note{r.strayFirstSeconds, "stray signal from " + SecondsText(r.strayFirstSeconds) + " to " +
                                                        SecondsText(r.strayLastSeconds) + " passed over: " +
                                                        std::to_string(r.strayCount) +
                                                        " pulses that belong to no program",
                                 r.strayLastSeconds});
    }
    r.strayCount = 0;
}

void NoteStray(BlockReader& r, uint64_t i) {
    if (r.strayCount > 0 && i > r.strayLast + kStrayQuiet) FlushStray(r);
    if (r.strayCount == 0) {
        r.strayFirst = i;
        r.strayFirstSeconds = r.store.Seconds(i);
    }
    ++r.strayCount;
    r.strayLast = i;
    r.strayLastSeconds = r.store.Seconds(i + 1);
}

// The mark's exact end near where it was detected: the position that best
// matches L long pulses followed by S short ones.
uint64_t MarkEnd(const PulseStore& store, uint64_t detectedAt, const MarkPattern& mark) {
    uint64_t best = detectedAt + 1;
    size_t bestScore = 0;
    for (uint64_t e = detectedAt + 1; e <= detectedAt + 1 + 2 * mark.tolerance + 2 && e <= store.End(); ++e) {
        if (e < mark.longs + mark.shorts || e - mark.longs - mark.shorts < store.base) continue;
        size_t score = 0;
        for (uint64_t i = e - mark.shorts; i < e; ++i) score += store.Long(i) ? 0u : 1u;
        for (uint64_t i = e - mark.shorts - mark.longs; i < e - mark.shorts; ++i) score += store.Long(i) ? 1u : 0u;
        if (score > bestScore) {
            bestScore = score;
            best = e;
        }
    }
    return best;
}

uint64_t CollectTarget(uint64_t detectedAt, size_t length) {
    const uint64_t copy = 9 * (static_cast<uint64_t>(length) + 2);
    // Room for a few pulses more than the layout: clicks add pulses.
    return detectedAt + 16 + kLeadAllowance + 2 * copy + 9 + kLeadAllowance + 64 + copy / 16;
}

// Room for a block's pulses at once, so that the store does not double and
// copy while a long body comes in.
void Reserve(PulseStore& store, uint64_t target) {
    const size_t pulses = static_cast<size_t>(target - store.base);
    store.xs.reserve(pulses);
    store.starts.reserve(pulses / PulseStore::kStride + 1);
}

// A copy that the search found no start for: why.
CopySoftBits NotFound(const PulseStore& store, uint64_t searchEnd) {
    CopySoftBits copy;
    if (searchEnd >= store.End()) {
        copy.cutOff = true;
        copy.cutSeconds = store.lastEnd;
    }
    return copy;
}

// Each byte of a copy as read, or -1 where it was not.
std::vector<int16_t> ValuesOf(const CopySoftBits& copy, size_t count) {
    std::vector<int16_t> values(count, -1);
    for (size_t k = 0; k < count; ++k) {
        uint8_t value = 0;
        if (ByteOf(copy, k, value)) values[k] = value;
    }
    return values;
}

// Bytes that both copies read and that agree when the second copy's byte
// index is moved by delta.
size_t Agreement(const std::vector<int16_t>& first, const std::vector<int16_t>& second, int64_t delta) {
    const int64_t count = static_cast<int64_t>(first.size());
    size_t agree = 0;
    for (int64_t k = std::max<int64_t>(0, -delta); k < std::min(count, count - delta); ++k) {
        const int16_t a = first[static_cast<size_t>(k)];
        if (a >= 0 && a == second[static_cast<size_t>(k + delta)]) ++agree;
    }
    return agree;
}
size_t Agreement(const CopySoftBits& first, const CopySoftBits& second, size_t count) {
    return Agreement(ValuesOf(first, count), ValuesOf(second, count), 0);
}

// Noise over a copy's first bytes can hide its first start pulse, and the
// copy is then framed from a later byte: its bytes agree with the other
// copy's only at an offset. Such a copy is read again from where the offset
// puts its start, and kept when it then agrees clearly better.
void Align(const PulseStore& store, size_t length, uint64_t start1, uint64_t start2, CopySoftBits& first,
           CopySoftBits& second, uint64_t& end1, uint64_t& end2) {
    const size_t count = length + 2;
    const std::vector<int16_t> values1 = ValuesOf(first, count);
    const std::vector<int16_t> values2 = ValuesOf(second, count);
    const size_t aligned = Agreement(values1, values2, 0);
    int64_t best = 0;
    size_t bestAgree = aligned;
    for (int64_t delta = -kAlignBytes; delta <= kAlignBytes; ++delta) {
        const size_t agree = delta == 0 ? aligned : Agreement(values1, values2, delta);
        if (agree > bestAgree) {
            bestAgree = agree;
            best = delta;
        }
    }
    if (best == 0 || bestAgree < kAlignFloor || bestAgree < 2 * aligned + kAlignFloor / 2) return;
    const int64_t pulses = 9 * best;
    uint64_t endA = 0;
    uint64_t endB = 0;
    CopySoftBits movedSecond;
    CopySoftBits movedFirst;
    size_t agreeA = 0;
    size_t agreeB = 0;
    if (static_cast<int64_t>(start2) + pulses > static_cast<int64_t>(start1)) {
        movedSecond = ReadCopy(store, static_cast<uint64_t>(static_cast<int64_t>(start2) + pulses), length, endA);
        agreeA = Agreement(first, movedSecond, count);
    }
    if (static_cast<int64_t>(start1) - pulses >= static_cast<int64_t>(store.base)) {
        movedFirst = ReadCopy(store, static_cast<uint64_t>(static_cast<int64_t>(start1) - pulses), length, endB);
        agreeB = Agreement(movedFirst, second, count);
    }
    // The second copy's start is the one more often in doubt: it is found
    // after the first copy, where the first copy's end may be noise. Not so
    // when the first copy's start was passed over to a later byte while the
    // second's is clear. (A copy that ends where the layout puts an end is
    // no reason: a start found a byte early and a byte lost inside end
    // there too.)
    const bool firstMoves = first.startInDoubt && !second.startInDoubt;
    const bool secondFits = agreeA >= aligned + kAlignFloor / 2;
    const bool firstFits = agreeB >= aligned + kAlignFloor / 2;
    if (secondFits && !(firstMoves && firstFits)) {
        second = std::move(movedSecond);
        end2 = endA;
    } else if (firstFits) {
        first = std::move(movedFirst);
        end1 = endB;
    }
}

// Whether pulses from..to-1 are all short.
bool ShortsOnly(const PulseStore& store, uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) {
        if (!store.Has(i) || store.Long(i)) return false;
    }
    return true;
}

// Whether a copy ending at end could as well end a byte later or earlier:
// a long pulse and eight short ones after it (a long pulse after the copy,
// a lead) read as a byte of 0x00, or its last byte a 0x00 before the pulse
// after it. A whole byte lost or gained inside the copy keeps its start
// pulses in line, and would put its end there just as well.
bool EndShifts(const PulseStore& store, uint64_t end) {
    const bool later = store.Has(end) && store.Long(end) && ShortsOnly(store, end + 1, end + 9) && EndsAt(store, end + 9);
    const bool earlier = end >= store.base + 9 && store.Has(end - 9) && store.Long(end - 9) &&
                         ShortsOnly(store, end - 8, end) && EndsAt(store, end - 9);
    return later || earlier;
}

// Whether the layout puts an end where copy's last byte was placed, and
// nowhere a byte away: the pulse after it of any kind, then only short
// pulses up to next (the next copy's first start pulse) or, without one,
// for more than a byte holds; or the recording or its signal ends among
// them.
bool EndFits(const PulseStore& store, const CopySoftBits& copy, int64_t next) {
    if (!copy.found || copy.endAt < static_cast<int64_t>(store.base)) return false;
    const uint64_t end = static_cast<uint64_t>(copy.endAt);
    if (EndShifts(store, end)) return false;
    if (next > copy.endAt) {
        if (ShortsOnly(store, end + 1, static_cast<uint64_t>(next))) return true;
        // The next copy may have been found a byte late (damage hid its
        // first start pulse); more short pulses than data holds end a copy
        // all the same.
    }
    return EndsAt(store, end);
}

// Whether the pulse back pulses before start is long: a copy's start follows
// a lead of short pulses, not a byte's data.
bool LongBefore(const PulseStore& store, uint64_t start, uint64_t back) {
    return start >= store.base + back && store.Has(start - back) && store.Long(start - back);
}

// The long pulse after a short one, between from and limit, from which a
// copy's first bytes agree best with what first read of its own, clearly
// better than from any other; fallback when none does.
uint64_t StartByContent(const PulseStore& store, const CopySoftBits& first, uint64_t from, uint64_t limit,
                        size_t length, uint64_t fallback, bool* byContent) {
    *byContent = false;
    const size_t span = std::min(kContentBytes, length + 2);
    // Where the first copy's own start is in doubt, its bytes may sit a
    // byte or two from their places: they are matched at any such offset,
    // and the second copy's start is the one whose end, at exactly the
    // block's length, is where the layout puts an end.
    const int64_t reach = first.startInDoubt ? kDoubtBytes : 0;
    std::vector<int16_t> known(span + 2 * static_cast<size_t>(reach), -1);
    size_t knownCount = 0;
    for (size_t k = 0; k < known.size(); ++k) {
        uint8_t value = 0;
        if (first.segment.size() > k && first.segment[k] == 0 && ByteOf(first, k, value)) {
            known[k] = value;
            if (k < span) ++knownCount;
        }
    }
    if (knownCount < kContentFloor) return fallback;
    struct Candidate {
        uint64_t at;
        size_t agree;
    };
    std::vector<Candidate> candidates;
    const uint64_t end = std::min(limit, store.End());
    for (uint64_t i = std::max(from, store.base + 1); i < end; ++i) {
        if (!store.Long(i) || store.Long(i - 1)) continue;
        std::vector<uint8_t> framed;
        for (size_t k = 0; k < span; ++k) {
            const uint64_t at = i + 9 * k;
            if (at + 9 > store.End()) break;
            uint8_t value = 0;
            for (uint64_t b = 1; b < 9; ++b) value = static_cast<uint8_t>(value << 1 | (store.Long(at + b) ? 1 : 0));
            framed.push_back(value);
        }
        size_t agree = 0;
        for (int64_t d = -reach; d <= reach; ++d) {
            size_t here = 0;
            for (size_t k = 0; k < framed.size(); ++k) {
                const int64_t j = static_cast<int64_t>(k) + d;
                if (j >= 0 && j < static_cast<int64_t>(known.size()) && known[static_cast<size_t>(j)] == framed[k]) ++here;
            }
            agree = std::max(agree, here);
        }
        candidates.push_back({i, agree});
    }
    size_t bestAgree = 0;
    size_t secondAgree = 0;
    uint64_t best = fallback;
    for (const Candidate& c : candidates) {
        if (c.agree > bestAgree) {
            secondAgree = bestAgree;
            bestAgree = c.agree;
            best = c.at;
        } else if (c.agree > secondAgree) {
            secondAgree = c.agree;
        }
    }
    const auto strong = [&](size_t agree) { return agree >= kContentFloor && 10 * agree >= 6 * knownCount; };
    if (reach == 0) {
        *byContent = strong(bestAgree) && bestAgree >= 3 * secondAgree;
        return *byContent ? best : fallback;
    }
    // Candidates a whole byte apart agree alike; the end tells them apart.
    uint64_t fitting = store.End();
    size_t fits = 0;
    const uint64_t copyPulses = 9 * (static_cast<uint64_t>(length) + 2);
    for (const Candidate& c : candidates) {
        if (!strong(c.agree) || 2 * c.agree < bestAgree) continue;
        const uint64_t e = c.at + copyPulses;
        if (!store.Has(e - 9) || !store.Long(e - 9)) continue;
        // The pulse after the copy of any kind, then short pulses: a lead
        // or the next gap, or the tail a recording ends with.
        bool ends = true;
        for (uint64_t i = e + 1; i < e + kEndShorts && ends; ++i) ends = store.Has(i) && !store.Long(i);
        if (!ends) continue;
        ++fits;
        fitting = c.at;
    }
    // Found by its end, the start is still in doubt: a slip near it moves
    // the end back into place.
    return fits == 1 ? fitting : fallback;
}

// The length of a short pulse in the gap before pulse at, from times the
// store keeps exactly (every kStride pulses), over a stretch of short
// pulses only; 0 when the store holds none such.
double ShortPulseBefore(const PulseStore& store, uint64_t at) {
    constexpr uint64_t kSpan = 4 * PulseStore::kStride;
    if (at < kSpan + 2 * PulseStore::kStride) return 0;
    const uint64_t to = (at - PulseStore::kStride) / PulseStore::kStride * PulseStore::kStride;
    const uint64_t from = to - kSpan;
    if (from < store.base) return 0;
    for (uint64_t i = from; i < to; ++i) {
        if (store.Long(i)) return 0;
    }
    return (store.Seconds(to) - store.Seconds(from)) / static_cast<double>(kSpan);
}

// Reads one block from the mark detected at r.detectedAt; returns the pulse
// after its second copy.
uint64_t ReadBlock(BlockReader& r, bool isHeader, BlockAccount& block) {
    const MarkPattern& mark = isHeader ? kHeaderMark : kBodyMark;
    const size_t length = isHeader ? kHeaderBytes : r.bodyLength;
    const PulseStore& store = r.store;
    const uint64_t markEnd = MarkEnd(store, r.detectedAt, mark);
    block.markSeconds = store.Seconds(markEnd - mark.shorts - mark.longs);
    if (isHeader) r.headerShort = ShortPulseBefore(store, markEnd - mark.shorts - mark.longs);

    // The pulse after the mark is not examined; it is looked at all the
    // same, because a pulse lost in the mark moves its end onto the first
    // start pulse (a long unexamined pulse costs more to frame from than the
    // start pulse after it).
    const uint64_t leadEnd = markEnd + 1 + kLeadAllowance;
    bool skipped1 = false;
    bool skipped2 = false;
    const uint64_t start1 = FindCopyStart(store, markEnd, leadEnd, length, false, true, &skipped1);
    CopySoftBits first;
    CopySoftBits second;
    uint64_t end1 = markEnd + 1;
    uint64_t end2 = 0;
    if (start1 < store.End()) {
        first = ReadCopy(store, start1, length, end1);
        first.startInDoubt = first.startInDoubt || skipped1;
        first.startDoubts += skipped1 ? 1 : 0;
    } else {
        first = NotFound(store, leadEnd);
    }
    uint64_t start2 = store.End();
    if (first.found && !first.cutOff) {
        const bool tailFramed = first.x[9 * (length + 1)] != CopySoftBits::kNotRead;
        if (tailFramed) {
            start2 = FindCopyStart(store, end1, end1 + 1 + kLeadAllowance, length, false, true, &skipped2);
            // Taken where the first copy's framed end puts it, the start
            // must also follow a lead: short pulses before it, not a byte's
            // data (a slip early in the copy frames well from a pulse or two
            // later).
            if (!skipped2 && start2 == end1 && (LongBefore(store, start2, 1) || LongBefore(store, start2, 2))) {
                skipped2 = true;
            }
        } else {
            // The first copy ended in noise: its framed end and the end its
            // length gives may both be off.
            const uint64_t nominal = start1 + 9 * (static_cast<uint64_t>(length) + 2);
            const uint64_t low = std::min(end1, nominal);
            const uint64_t from = std::max(start1 + 1, low - std::min(low, kSecondCopyBackoff));
            start2 = FindCopyStart(store, from, std::max(end1, nominal) + kSecondCopySpan, length, true, false, &skipped2);
            // Any long pulse after a short one is a candidate here: one that
            // follows a byte's data rather than a lead is in doubt.
            if (start2 < store.End() && LongBefore(store, start2, 2)) skipped2 = true;
        }
        // Where the first copy's framing changed, its end is known only to
        // within the change (and where its start is in doubt, or noise left
        // nothing of it readable, not at all): the second copy starts where
        // bytes framed from a long pulse agree with the first copy's first
        // bytes.
        bool byContent = false;
        const bool firstRead = std::any_of(first.x.begin(), first.x.end(), [](int16_t x) { return x >= 0; });
        const bool endMoved = first.segments > 1 || !tailFramed || first.startInDoubt;
        const bool endInDoubt = endMoved || !firstRead;
        if (endMoved) {
            const uint64_t nominal = start1 + 9 * (static_cast<uint64_t>(length) + 2);
            const uint64_t low = std::min(end1, nominal);
            const uint64_t from = std::max(start1 + 9, low - std::min(low, kSecondCopyReach));
            start2 = StartByContent(store, first, from, std::max(end1, nominal) + kSecondCopyReach, length, start2,
                                    &byContent);
            // Found where its bytes agree with the first copy's, its place is
            // anchored by them.
            if (byContent) skipped2 = false;
        }
        // Found from a first copy's end in doubt, it is in doubt too (the
        // layout may put no lead between the copies), unless more short
        // pulses than data holds come just before it.
        if (endInDoubt && !byContent && start2 < store.End() &&
            !(start2 >= store.base + 9 && ShortsOnly(store, start2 - 9, start2))) {
            skipped2 = true;
        }
        if (start2 < store.End()) {
            second = ReadCopy(store, start2, length, end2);
            second.startInDoubt = second.startInDoubt || skipped2;
            second.startDoubts += skipped2 ? 1 : 0;
        } else {
            second = NotFound(store, end1 + 1 + kLeadAllowance);
        }
    } else {
        second = NotFound(store, store.End());
    }
    // A copy framed from a wrong first start pulse agrees with the other
    // only at an offset; one whose framing changes inside is placed stretch
    // by stretch instead.
    if (std::getenv("CASSIX_TRACE")) fprintf(stderr, "block %d: start1 %llu end1 %llu skipped1 %d doubt1 %d seg1 %zu | start2 %llu end2 %llu skipped2 %d doubt2 %d seg2 %zu\n", isHeader, (unsigned long long)start1, (unsigned long long)end1, skipped1, first.startInDoubt, (size_t)first.segments, (unsigned long long)start2, (unsigned long long)end2, skipped2, second.startInDoubt, (size_t)second.segments);
    if (first.found && second.found && first.segments == 1 && second.segments == 1) {
        Align(store, length, start1, start2, first, second, end1, end2);
    }
    AnchorCopies(store, first, second, length);
    if (std::getenv("CASSIX_TRACE") && !isHeader) {
        auto dumpRange = [&](uint64_t a, uint64_t b) {
            fprintf(stderr, "pulses %llu..: ", (unsigned long long)a);
            for (uint64_t i = a; i < b && i < store.End(); ++i) fprintf(stderr, "%s%c", (i - a) % 9 == 0 ? " " : "", store.Has(i) ? (store.Long(i) ? 'L' : 's') : '?');
            fprintf(stderr, "\n");
        };
        for (const CopySoftBits* c : {&first, &second}) {
            fprintf(stderr, "copy found %d endAt %lld doubt %d segs %zu\n", c->found, (long long)c->endAt, c->startInDoubt, c->segments);
            if (c->endAt > 40) dumpRange(static_cast<uint64_t>(c->endAt) - 40, static_cast<uint64_t>(c->endAt) + 30);
            for (size_t k = 0; k < length + 2 && k < c->segment.size(); ++k) {
                uint8_t v = 0;
                const bool read = ByteOf(*c, k, v);
                if (k == 0 || c->segment[k] != c->segment[k - 1] || !read) fprintf(stderr, "[%zu s%u %s] ", k, c->segment[k], read ? "r" : "-");
            }
            fprintf(stderr, "\n");
        }
        dumpRange(start1 > 20 ? start1 - 20 : 0, start1 + 60);
        dumpRange(start2 > 20 ? start2 - 20 : 0, start2 + 60);
    }
    first.endFits = !first.endContradicted && EndFits(store, first, second.found ? static_cast<int64_t>(start2) : -1);
    second.endFits = !second.endContradicted && EndFits(store, second, -1);
    SettleBlock(length, first, second, block, isHeader ? "header" : "body");
    uint64_t resume = second.found ? end2 : first.found ? end1 : markEnd + 1;
    // Framed through pulses lost near its end, a header's last copy can end
    // past a stretch without signal after it. The body is sought from that
    // stretch at the latest, so that the silence is measured: it may hold
    // another program's lost blocks, and the body after it be theirs.
    if (isHeader) {
        const uint64_t lastStart = second.found ? start2 : first.found ? start1 : resume;
        for (const PulseStore::Stretch& stretch : store.stretches) {
            if (stretch.index >= lastStart && stretch.index < resume) {
                resume = stretch.index;
                break;
            }
        }
    }
    return std::min(resume, store.End());
}

void BeginSeek(BlockReader& r, Phase phase, uint64_t at) {
    r.phase = phase;
    r.cursor = at;
    r.header.Reset(at);
    r.body.Reset(at);
    r.run = 0;
    r.pastGap = false;
    r.dataLongs = 0;
    r.clearRun = 0;
    r.tapeEnd = r.store.Seconds(at);
    r.quietFrom = r.quietTo = r.stretchEnd = r.tapeEnd;
}

void EndProgram(BlockReader& r) {
    r.programs.push_back(std::move(r.program));
    r.program = Program{};
}

// A body's tape mark that no header leads to, detected at pulse i: the
// program whose header was lost. Its copies are not read: without the
// header nothing tells their length.
void NoteLostProgram(BlockReader& r, uint64_t i, const std::string& why) {
    Program lost;
    lost.lost = true;
    lost.startSeconds = r.gapStart;
    lost.body.markSeconds = r.store.Seconds(i + 1 >= kBodyMark.longs + kBodyMark.shorts ? i + 1 - kBodyMark.longs - kBodyMark.shorts : 0);
    lost.header.cause = "the header is not found: the body's tape mark at " + SecondsText(lost.body.markSeconds) +
                        " has no header before it" + why;
    lost.body.cause = "not read: its header is lost";
    r.programs.push_back(std::move(lost));
    r.body.Reset(i + 1);
    r.inLostBlock = true;
}

// Whether the stretch without the tape's pulses since the header could
// have held a lost block of another program: both copies of a body of the
// announced length and of a header, at the header's own short pulse. A
// shorter pause (a recorder paused in a gap) does not part them.
bool PartedByQuiet(BlockReader& r) {
    // A stretch without signal since the last run of the tape's pulses is
    // quiet too: noise in the gap after it may not have let such a run
    // close it before the mark.
    if (r.stretchEnd - r.tapeEnd > r.quietTo - r.quietFrom) {
        r.quietFrom = r.tapeEnd;
        r.quietTo = r.stretchEnd;
    }
    if (r.headerShort <= 0) return false;
    // The least time the blocks could take: every byte a long start pulse
    // and eight short ones, each at least a short pulse long.
    const double room =
        r.headerShort * 9.0 * 2.0 * static_cast<double>(r.bodyLength + 2 + kHeaderBytes + 2);
    return r.quietTo - r.quietFrom >= room;
}

void Advance(BlockReader& r, bool finishing) {
    PulseStore& store = r.store;
    for (;;) {
        switch (r.phase) {
            case Phase::kDone:
                store.DropBefore(store.End());
                return;
            case Phase::kSeekHeader:
            case Phase::kSeekBody: {
                if (r.cursor >= store.End()) return;
                const uint64_t i = r.cursor++;
                if (!store.Long(i)) {
                    if (r.run++ == 0) r.runStart = store.Seconds(i);
                    if (r.run == kGapPulses / 2) r.gapStart = r.runStart;
                } else {
                    r.run = 0;
                }
                if (r.header.Step(store, i)) {
                    r.failedHeader = false;
                    if (r.phase == Phase::kSeekBody) {
                        r.program.body.cause = "the body's tape mark is not found before the next program at " +
                                               SecondsText(r.gapStart);
                        EndProgram(r);
                    }
                    FlushStray(r);
                    r.program.startSeconds = r.gapStart;
                    r.detectedAt = i;
                    r.phase = Phase::kCollectHeader;
                    Reserve(store, CollectTarget(i, kHeaderBytes));
                    continue;
                }
                if (r.phase == Phase::kSeekBody) {
                    // The tape's own pulses come in runs of clear ones;
                    // silence gives none, and hiss none in a row.
                    r.clearRun = ClearPulse(store.X(i)) ? r.clearRun + 1 : 0;
                    if (const PulseStore::Stretch* stretch = store.StretchAt(i)) {
                        r.tapeEnd = std::min(r.tapeEnd, stretch->start);
                        r.stretchEnd = stretch->end;
                    }
                    if (r.clearRun >= kTapeRun) {
                        const double from = std::max(store.Seconds(i + 1 - kTapeRun), r.stretchEnd);
                        if (from - r.tapeEnd > r.quietTo - r.quietFrom) {
                            r.quietFrom = r.tapeEnd;
                            r.quietTo = from;
                        }
                        r.tapeEnd = store.Seconds(i + 1);
                    }
                    if (r.run >= kGapPulses) r.pastGap = true;
                    // More short pulses in a row than a byte holds: whatever
                    // came before was no block's data (hiss in a paused gap
                    // makes long pulses too, in stretches).
                    if (r.run > kMostShortsInData) {
                        r.dataLongs = 0;
                    } else if (r.pastGap && store.X(i) >= kClearLongLow && store.X(i) <= kClearLongHigh &&
                               r.dataLongs++ == 0) {
                        r.dataStart = store.Seconds(i);
                    }
                    if (r.dataLongs > kOtherBlockLongs) {
                        r.program.body.cause = "the body's tape mark is not found before other data at " +
                                               SecondsText(r.dataStart);
                        EndProgram(r);
                        r.phase = Phase::kSeekHeader;
                        continue;
                    }
                }
                if (r.body.Step(store, i)) {
                    if (r.phase == Phase::kSeekHeader) {
                        FlushStray(r);
                        if (r.failedHeader && !r.programs.empty()) {
                            r.programs.back().body.markSeconds = r.store.Seconds(
                                i + 1 >= kBodyMark.longs + kBodyMark.shorts ? i + 1 - kBodyMark.longs - kBodyMark.shorts : 0);
                            r.failedHeader = false;
                            r.body.Reset(i + 1);
                        } else {
                            NoteLostProgram(r, i, "");
                        }
                        continue;
                    }
                    if (PartedByQuiet(r)) {
                        r.program.body.cause = "not joined to this header: no tape signal from " +
                                               SecondsText(r.quietFrom) + " to " + SecondsText(r.quietTo) +
                                               ", room for another program's blocks, before the body's tape mark";
                        EndProgram(r);
                        NoteLostProgram(r, i, ", after the stretch without tape signal from " + SecondsText(r.quietFrom) +
                                                  " to " + SecondsText(r.quietTo));
                        BeginSeek(r, Phase::kSeekHeader, i + 1);
                        continue;
                    }
                    r.detectedAt = i;
                    r.phase = Phase::kCollectBody;
                    Reserve(store, CollectTarget(i, r.bodyLength));
                    continue;
                }
                if (r.run >= kGapPulses) r.inLostBlock = false;
                if (r.phase == Phase::kSeekHeader && !r.inLostBlock && i >= r.header.from + r.header.Window()) {
                    const uint64_t j = i - r.header.Window();
                    if (store.Long(j) && store.X(j) < kSilentX) NoteStray(r, j);
                }
                if (r.cursor - store.base > kDropEvery) store.DropBefore(r.cursor - kHistory);
                break;
            }
            case Phase::kCollectHeader:
            case Phase::kCollectBody: {
                const bool isHeader = r.phase == Phase::kCollectHeader;
                const size_t length = isHeader ? kHeaderBytes : r.bodyLength;
                if (!finishing && store.End() < CollectTarget(r.detectedAt, length)) return;
                BlockAccount& block = isHeader ? r.program.header : r.program.body;
                const uint64_t resume = ReadBlock(r, isHeader, block);
                if (isHeader && block.status != BlockStatus::kFailed) {
                    r.bodyLength = static_cast<size_t>(block.bytes[18] | block.bytes[19] << 8);
                    BeginSeek(r, Phase::kSeekBody, resume);
                } else {
                    if (isHeader) r.program.body.cause = "not read: the header failed";
                    EndProgram(r);
                    BeginSeek(r, r.firstOnly ? Phase::kDone : Phase::kSeekHeader, resume);
                    r.failedHeader = isHeader;
                }
                store.DropBefore(resume >= kHistory ? resume - kHistory : 0);
                // A long body's pulses are not kept for the rest of the tape.
                if (store.xs.capacity() > 4 * kDropEvery + 2 * store.xs.size()) {
                    store.xs.shrink_to_fit();
                    store.starts.shrink_to_fit();
                }
                break;
            }
        }
    }
}

}  // namespace

void PushPulses(BlockReader& reader, std::span<const Pulse> pulses) {
    if (reader.phase == Phase::kDone) return;
    for (const Pulse& pulse : pulses) {
        if (pulse.duration >= kSilenceSeconds) {
            reader.notes.push_back(Note{pulse.start, "no signal from " + SecondsText(pulse.start) + " to " +
                                                         SecondsText(pulse.start + pulse.duration),
                                        pulse.start + pulse.duration});
        }
        reader.store.Push(pulse);
        Advance(reader, false);
    }
}

void FinishBlocks(BlockReader& reader, double endSeconds, std::vector<Program>& programs, std::vector<Note>& notes) {
    Advance(reader, true);
    if (reader.phase == Phase::kSeekBody) {
        reader.program.body.cause = "the body's tape mark is not found: the recording ends at " + SecondsText(endSeconds);
        EndProgram(reader);
    }
    FlushStray(reader);
    std::stable_sort(reader.notes.begin(), reader.notes.end(),
                     [](const Note& a, const Note& b) { return a.seconds < b.seconds; });
    programs = std::move(reader.programs);
    notes = std::move(reader.notes);
    reader.programs.clear();
    reader.notes.clear();
    reader.phase = Phase::kDone;
}

}  // namespace cassix::reader
