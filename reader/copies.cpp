#include "copies.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace cassix::reader {
namespace {

constexpr int64_t kBytePulses = 9;
// How far the framing may wander from where the last byte ended, and how
// many pulses one byte may gain or lose: a click splits a long pulse in two
// (+1), a dropout merges two (-1); wider damage spreads over several bytes.
constexpr int kBand = 12;
constexpr int kMaxShift = 2;
// A shift costs more than one start pulse read short (at most 2), so noise on
// a single start pulse does not move the framing, while a real shift is taken
// once two start pulses after it would read short.
constexpr float kShiftCost = 3.0f;
// Taking a later long pulse than the first for a copy's first start pulse
// takes a pulse read wrong: it costs more than a shift, so that a pulse
// merged into a start pulse early in the copy does not move the copy's start
// by a byte. The unexamined pulse before a copy is taken for its first start
// pulse only when it is a little cheaper to frame from than the pulse after
// it: a pulse lost in the mark moves the mark's end onto the copy's start.
constexpr float kSkipCost = 3.5f;
constexpr float kUnexaminedCost = 1.0f;
// Bytes framed to choose between candidates for a copy's first start pulse.
constexpr size_t kFramedSpan = 40;
// Candidates for the first start pulse beyond the first long pulse: two bytes.
constexpr uint64_t kCandidateSpan = 18;
// Bytes either side of a shift that could have held it instead.
constexpr size_t kAmbiguitySpan = 32;
// Shifts this close together mean the framing is guessed, not found.
constexpr int64_t kCrowdSpan = 4;
// Start pulses read short this close together (in bytes) are noise that
// frames now and then: the bytes from three before the first to three after
// the second are in doubt.
constexpr size_t kCrowdedStarts = 7;
constexpr size_t kDoubtBefore = 3;
constexpr size_t kDoubtAfter = 3;
// x beyond this distance outside the estimates: not a pulse of the tape.
// Jitter of 0.15 (heavy noise) reaches it about once in 30,000 pulses; a
// burst of noise, a split or a merged pulse often.
constexpr float kWildX = 0.6f;
// Trusted bytes between untrusted ones that it takes to trust them.
constexpr size_t kShortestRun = 4;
// A copy with more than this share of its bytes untrusted is unreadable
// throughout: the bytes that happen to frame are noise that lines up.
constexpr double kUnreadableShare = 0.5;

float StartCost(const PulseStore& store, int64_t position) {
    if (position < 0 || !store.Has(static_cast<uint64_t>(position))) return 1.0f;
    const float x = store.X(static_cast<uint64_t>(position));
    if (x > 0.5f) return 0.0f;
    return 1.0f + 2.0f * std::min(0.5f, 0.5f - x);
}

bool LongAt(const PulseStore& store, int64_t position) {
    return position >= 0 && store.Has(static_cast<uint64_t>(position)) && store.Long(static_cast<uint64_t>(position));
}

// The framing of bytes count bytes from start: Viterbi over the position of
// each byte's start pulse, where every ninth pulse should be long and gaining
// or losing a pulse is costly. The window follows the best path, so any
// number of clicks can be followed. Returns the framing's cost; position gets
// the start of every byte and the end of the last, when given.
float Frame(const PulseStore& store, uint64_t start, size_t count, std::vector<int64_t>* position) {
    constexpr int kWidth = 2 * kBand + 1;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<int8_t> back(position != nullptr ? count * kWidth : 0, 0);
    std::vector<int64_t> centre(count + 1, 0);
    std::vector<float> cost(kWidth, kInf);
    std::vector<float> next(kWidth, kInf);
    centre[0] = static_cast<int64_t>(start);
    cost[kBand] = 0;
    static constexpr int kOrder[] = {0, -1, 1, -2, 2};
    for (size_t k = 0; k < count; ++k) {
        const int bestSlot = static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
        const int64_t low = centre[k] - kBand;
        centre[k + 1] = low + bestSlot + kBytePulses;
        const int64_t nextLow = centre[k + 1] - kBand;
        for (int q = 0; q < kWidth; ++q) {
            const int64_t at = nextLow + q;
            float best = kInf;
            int bestShift = 0;
            for (int d : kOrder) {
                if (std::abs(d) > kMaxShift) continue;
                const int64_t slot = at - kBytePulses - d - low;
                if (slot < 0 || slot >= kWidth) continue;
                const float c = cost[static_cast<size_t>(slot)] + kShiftCost * static_cast<float>(std::abs(d));
                if (c < best) {
                    best = c;
                    bestShift = d;
                }
            }
            // After the last byte comes the unexamined pulse: no start pulse.
            const float observed = k + 1 < count ? StartCost(store, at) : 0.0f;
            next[static_cast<size_t>(q)] = best + observed;
            if (position != nullptr) back[k * kWidth + static_cast<size_t>(q)] = static_cast<int8_t>(bestShift);
        }
        std::swap(cost, next);
    }
    // Ties go to the position the unshifted framing gives.
    int slot = kBand;
    for (int q = 0; q < kWidth; ++q) {
        if (cost[static_cast<size_t>(q)] < cost[static_cast<size_t>(slot)]) slot = q;
    }
    const float total = cost[static_cast<size_t>(slot)];
    if (position == nullptr) return total;
    position->assign(count + 1, 0);
    (*position)[count] = centre[count] - kBand + slot;
    for (size_t k = count; k-- > 0;) {
        const int d = back[k * kWidth + static_cast<size_t>(slot)];
        (*position)[k] = (*position)[k + 1] - kBytePulses - d;
        slot = static_cast<int>((*position)[k] - (centre[k] - kBand));
    }
    return total;
}

}  // namespace

uint64_t FindCopyStart(const PulseStore& store, uint64_t from, uint64_t limit, size_t blockBytes, bool afterShort,
                       bool unexamined) {
    // The first long pulse after the lead is the copy's first start pulse,
    // unless noise made a lead pulse long: of the long pulses within two
    // bytes, the one whose framing of the first bytes costs least wins, the
    // earliest among equals.
    const uint64_t end = std::min(limit, store.End());
    const size_t span = std::min(kFramedSpan, blockBytes + 2);
    uint64_t firstLong = store.End();
    uint64_t best = store.End();
    float bestCost = std::numeric_limits<float>::infinity();
    for (uint64_t i = std::max(from, store.base); i < end; ++i) {
        if (!store.Long(i)) continue;
        if (afterShort && (!store.Has(i - 1) || store.Long(i - 1))) continue;
        if (firstLong == store.End()) firstLong = i;
        if (!afterShort && i > firstLong + kCandidateSpan) break;
        // Passing over the first long pulse takes a pulse read wrong; where
        // the copy before gave no end, every long pulse after a short one in
        // the span is as likely.
        float cost = Frame(store, i, span, nullptr) + (i == firstLong || afterShort ? 0.0f : kSkipCost);
        if (unexamined && i == from) cost += kUnexaminedCost;
        if (cost < bestCost) {
            bestCost = cost;
            best = i;
        }
    }
    return best;
}

CopySoftBits ReadCopy(const PulseStore& store, uint64_t start, size_t blockBytes, uint64_t& end) {
    const size_t nb = blockBytes + 2;
    std::vector<int64_t> position;
    Frame(store, start, nb, &position);

    const int64_t storeEnd = static_cast<int64_t>(store.End());
    std::vector<uint8_t> untrusted(nb, 0);
    std::vector<int64_t> shifts(nb + 1, 0);  // prefix counts of shifted bytes
    for (size_t k = 0; k < nb; ++k) {
        const int64_t d = position[k + 1] - position[k] - kBytePulses;
        shifts[k + 1] = shifts[k] + (d != 0 ? 1 : 0);
        if (d == 0) continue;
        untrusted[k] = 1;
        // Where the alternative framing also finds long start pulses, the
        // pulse gained or lost may lie in those bytes instead.
        for (size_t j = k, n = 0; j-- > 0 && n < kAmbiguitySpan; ++n) {
            if (!LongAt(store, position[j] + d)) break;
            untrusted[j] = 1;
        }
        for (size_t j = k + 1, n = 0; j < nb && n < kAmbiguitySpan; ++j, ++n) {
            if (!LongAt(store, position[j] - d)) break;
            untrusted[j] = 1;
        }
    }
    size_t present = 0;
    size_t presentUntrusted = 0;
    size_t cutByte = nb;
    for (size_t k = 0; k < nb; ++k) {
        const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(k) - kCrowdSpan);
        const int64_t hi = std::min<int64_t>(static_cast<int64_t>(nb), static_cast<int64_t>(k) + kCrowdSpan + 1);
        if (shifts[static_cast<size_t>(hi)] - shifts[static_cast<size_t>(lo)] >= 2) untrusted[k] = 1;
        // A start pulse read short leaves the two bytes it divides in doubt;
        // several near each other mean noise that lines up with the framing
        // now and then, and the bytes around them are in doubt too.
        if (k > 0 && !LongAt(store, position[k])) {
            untrusted[k] = 1;
            untrusted[k - 1] = 1;
            for (size_t j = k + 1; j < std::min(nb, k + kCrowdedStarts); ++j) {
                if (LongAt(store, position[j])) continue;
                for (size_t i = k > kDoubtBefore ? k - kDoubtBefore : 0; i < std::min(nb, j + kDoubtAfter); ++i) {
                    untrusted[i] = 1;
                }
                break;
            }
        }
        // A pulse far from both lengths is no tape signal: noise, and the
        // bytes beside it are in doubt too.
        for (int64_t i = 0; i < kBytePulses; ++i) {
            const int64_t at = position[k] + i;
            if (at >= 0 && store.Has(static_cast<uint64_t>(at))) {
                const float x = store.X(static_cast<uint64_t>(at));
                if (x < -kWildX || x > 1.0f + kWildX) {
                    for (size_t j = k > 0 ? k - 1 : 0; j < std::min(nb, k + 2); ++j) untrusted[j] = 1;
                }
            }
        }
        if (position[k + 1] > storeEnd || position[k] < static_cast<int64_t>(store.base)) {
            cutByte = std::min(cutByte, k);
            continue;
        }
        ++present;
    }
    // Inside damage, a few bytes that frame well are more likely noise that
    // lines up than the tape: a run of trusted bytes between untrusted ones
    // must be long enough to count.
    for (size_t k = 0; k < nb;) {
        if (untrusted[k] != 0) {
            ++k;
            continue;
        }
        size_t run = k;
        while (run < nb && untrusted[run] == 0) ++run;
        if (k > 0 && run < nb && run - k < kShortestRun) std::fill(untrusted.begin() + static_cast<std::ptrdiff_t>(k), untrusted.begin() + static_cast<std::ptrdiff_t>(run), 1);
        k = run;
    }
    // Damage rarely starts or ends on a byte's edge: the bytes beside
    // untrusted ones are in doubt too.
    std::vector<uint8_t> beside(untrusted);
    for (size_t k = 0; k < nb; ++k) {
        if (untrusted[k] == 0) continue;
        if (k > 0) beside[k - 1] = 1;
        if (k + 1 < nb) beside[k + 1] = 1;
    }
    untrusted.swap(beside);
    for (size_t k = 0; k < nb; ++k) {
        if (k < cutByte && untrusted[k] != 0) ++presentUntrusted;
    }
    const bool unreadable = present > 0 && static_cast<double>(presentUntrusted) > kUnreadableShare * static_cast<double>(present);

    CopySoftBits copy;
    copy.found = true;
    copy.startSeconds = store.Seconds(start);
    copy.x.assign(nb * 9, CopySoftBits::kNotRead);
    copy.cutOff = cutByte < nb;
    copy.cutByte = cutByte;
    if (copy.cutOff) copy.cutSeconds = store.lastEnd;
    copy.endSeconds = store.Seconds(static_cast<uint64_t>(std::clamp<int64_t>(position[nb], 0, storeEnd)));
    copy.byteSeconds.resize(nb);
    for (size_t k = 0; k < nb; ++k) {
        copy.byteSeconds[k] =
            static_cast<float>(store.Seconds(static_cast<uint64_t>(std::clamp<int64_t>(position[k], 0, storeEnd))));
        if (k >= cutByte || untrusted[k] != 0 || unreadable) continue;
        for (int64_t i = 0; i < kBytePulses; ++i) {
            // Beyond the estimates a pulse is as clear as at them.
            copy.x[9 * k + static_cast<size_t>(i)] = SoftValue(store.X(static_cast<uint64_t>(position[k] + i)));
        }
    }
    if (!copy.cutOff) {
        copy.framed.assign(nb, 0);
        for (size_t k = 0; k < nb; ++k) {
            uint8_t value = 0;
            for (int64_t i = 1; i < kBytePulses; ++i) {
                value = static_cast<uint8_t>(value << 1 | (store.Long(static_cast<uint64_t>(position[k] + i)) ? 1 : 0));
            }
            copy.framed[k] = value;
        }
    }
    end = static_cast<uint64_t>(std::max<int64_t>(position[nb], 0));
    return copy;
}

}  // namespace cassix::reader
