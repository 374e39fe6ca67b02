// The tape as it is laid out, program after program: a gap of short pulses,
// the header's tape mark (40 long, 40 short), one unexamined pulse, any short
// pulses, the first copy, one pulse and short pulses, the second copy; then
// the same for the body with a mark of 20 and 20. Marks are found with a few
// pulses of tolerance, so noise in them does not lose a block, and a copy's
// framing is found from its start pulses (copies.cpp).
#include "blocks.h"

#include <algorithm>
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
                                                        " pulses that belong to no program"});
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

// Bytes that both copies read and that agree when the second copy's byte
// index is moved by delta.
size_t Agreement(const CopySoftBits& first, const CopySoftBits& second, size_t count, int64_t delta) {
    size_t agree = 0;
    for (size_t k = 0; k < count; ++k) {
        const int64_t j = static_cast<int64_t>(k) + delta;
        if (j < 0 || j >= static_cast<int64_t>(count)) continue;
        uint8_t a = 0;
        uint8_t b = 0;
        if (ByteOf(first, k, a) && ByteOf(second, static_cast<size_t>(j), b) && a == b) ++agree;
    }
    return agree;
}

// Noise over a copy's first bytes can hide its first start pulse, and the
// copy is then framed from a later byte: its bytes agree with the other
// copy's only at an offset. Such a copy is read again from where the offset
// puts its start, and kept when it then agrees clearly better.
void Align(const PulseStore& store, size_t length, uint64_t start1, uint64_t start2, CopySoftBits& first,
           CopySoftBits& second, uint64_t& end1, uint64_t& end2) {
    const size_t count = length + 2;
    const size_t aligned = Agreement(first, second, count, 0);
    int64_t best = 0;
    size_t bestAgree = aligned;
    for (int64_t delta = -kAlignBytes; delta <= kAlignBytes; ++delta) {
        const size_t agree = delta == 0 ? aligned : Agreement(first, second, count, delta);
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
        agreeA = Agreement(first, movedSecond, count, 0);
    }
    if (static_cast<int64_t>(start1) - pulses >= static_cast<int64_t>(store.base)) {
        movedFirst = ReadCopy(store, static_cast<uint64_t>(static_cast<int64_t>(start1) - pulses), length, endB);
        agreeB = Agreement(movedFirst, second, count, 0);
    }
    // The second copy's start is the one more often in doubt: it is found
    // after the first copy, where the first copy's end may be noise.
    if (agreeA >= aligned + kAlignFloor / 2) {
        second = std::move(movedSecond);
        end2 = endA;
    } else if (agreeB >= aligned + kAlignFloor / 2) {
        first = std::move(movedFirst);
        end1 = endB;
    }
}

// The long pulse after a short one, between from and limit, from which a
// copy's first bytes agree best with what first read of its own, clearly
// better than from any other; fallback when none does.
uint64_t StartByContent(const PulseStore& store, const CopySoftBits& first, uint64_t from, uint64_t limit,
                        size_t length, uint64_t fallback) {
    const size_t span = std::min(kContentBytes, length + 2);
    std::vector<int16_t> known(span, -1);
    size_t knownCount = 0;
    for (size_t k = 0; k < span; ++k) {
        uint8_t value = 0;
        if (first.segment.size() > k && first.segment[k] == 0 && ByteOf(first, k, value)) {
            known[k] = value;
            ++knownCount;
        }
    }
    if (knownCount < kContentFloor) return fallback;
    uint64_t best = fallback;
    size_t bestAgree = 0;
    size_t secondAgree = 0;
    const uint64_t end = std::min(limit, store.End());
    for (uint64_t i = std::max(from, store.base + 1); i < end; ++i) {
        if (!store.Long(i) || store.Long(i - 1)) continue;
        size_t agree = 0;
        for (size_t k = 0; k < span; ++k) {
            if (known[k] < 0) continue;
            const uint64_t at = i + 9 * k;
            if (at + 9 > store.End()) break;
            uint8_t value = 0;
            for (uint64_t b = 1; b < 9; ++b) value = static_cast<uint8_t>(value << 1 | (store.Long(at + b) ? 1 : 0));
            if (value == known[k]) ++agree;
        }
        if (agree > bestAgree) {
            secondAgree = bestAgree;
            bestAgree = agree;
            best = i;
        } else if (agree > secondAgree) {
            secondAgree = agree;
        }
    }
    const bool clear = bestAgree >= kContentFloor && 10 * bestAgree >= 6 * knownCount && bestAgree >= 3 * secondAgree;
    return clear ? best : fallback;
}

// Reads one block from the mark detected at r.detectedAt; returns the pulse
// after its second copy.
uint64_t ReadBlock(BlockReader& r, bool isHeader, BlockAccount& block) {
    const MarkPattern& mark = isHeader ? kHeaderMark : kBodyMark;
    const size_t length = isHeader ? kHeaderBytes : r.bodyLength;
    const PulseStore& store = r.store;
    const uint64_t markEnd = MarkEnd(store, r.detectedAt, mark);
    block.markSeconds = store.Seconds(markEnd - mark.shorts - mark.longs);

    // The pulse after the mark is not examined; it is looked at all the
    // same, because a pulse lost in the mark moves its end onto the first
    // start pulse (a long unexamined pulse costs more to frame from than the
    // start pulse after it).
    const uint64_t leadEnd = markEnd + 1 + kLeadAllowance;
    const uint64_t start1 = FindCopyStart(store, markEnd, leadEnd, length, false, true);
    CopySoftBits first;
    CopySoftBits second;
    uint64_t end1 = markEnd + 1;
    uint64_t end2 = 0;
    if (start1 < store.End()) {
        first = ReadCopy(store, start1, length, end1);
    } else {
        first = NotFound(store, leadEnd);
    }
    uint64_t start2 = store.End();
    if (first.found && !first.cutOff) {
        const bool tailFramed = first.x[9 * (length + 1)] != CopySoftBits::kNotRead;
        if (tailFramed) {
            start2 = FindCopyStart(store, end1, end1 + 1 + kLeadAllowance, length, false, true);
        } else {
            // The first copy ended in noise: its framed end and the end its
            // length gives may both be off.
            const uint64_t nominal = start1 + 9 * (static_cast<uint64_t>(length) + 2);
            const uint64_t low = std::min(end1, nominal);
            const uint64_t from = std::max(start1 + 1, low - std::min(low, kSecondCopyBackoff));
            start2 = FindCopyStart(store, from, std::max(end1, nominal) + kSecondCopySpan, length, true);
        }
        // Where the first copy's framing changed, its end is known only to
        // within the change: the second copy starts where bytes framed from
        // a long pulse agree with the first copy's first bytes.
        if (first.segments > 1 || !tailFramed) {
            const uint64_t nominal = start1 + 9 * (static_cast<uint64_t>(length) + 2);
            const uint64_t low = std::min(end1, nominal);
            const uint64_t from = std::max(start1 + 9, low - std::min(low, kSecondCopyReach));
            start2 = StartByContent(store, first, from, std::max(end1, nominal) + kSecondCopyReach, length, start2);
        }
        if (start2 < store.End()) {
            second = ReadCopy(store, start2, length, end2);
        } else {
            second = NotFound(store, end1 + 1 + kLeadAllowance);
        }
    } else {
        second = NotFound(store, store.End());
    }
    // A copy framed from a wrong first start pulse agrees with the other
    // only at an offset; one whose framing changes inside is placed stretch
    // by stretch instead.
    if (first.found && second.found && first.segments == 1 && second.segments == 1) {
        Align(store, length, start1, start2, first, second, end1, end2);
    }
    AnchorCopies(first, second, length);
    SettleBlock(length, first, second, block, isHeader ? "header" : "body");
    uint64_t resume = second.found ? end2 : first.found ? end1 : markEnd + 1;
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
}

void EndProgram(BlockReader& r) {
    r.programs.push_back(std::move(r.program));
    r.program = Program{};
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
                if (r.phase == Phase::kSeekBody && r.body.Step(store, i)) {
                    r.detectedAt = i;
                    r.phase = Phase::kCollectBody;
                    Reserve(store, CollectTarget(i, r.bodyLength));
                    continue;
                }
                if (r.phase == Phase::kSeekHeader && i >= r.header.from + r.header.Window()) {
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
                                                         SecondsText(pulse.start + pulse.duration)});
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
