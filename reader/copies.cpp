#include "copies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace cassix::reader {
namespace {

constexpr int64_t kBytePulses = 9;
constexpr int64_t kHalfByte = 4;
// How far the framing may wander from where the last byte ended, and how
// many pulses one byte may gain or lose: a click splits a long pulse in two
// (+1), a dropout merges two (-1); wider damage spreads over several bytes.
constexpr int kMaxShift = 2;
// How far, in pulses, the framing may wander from where an undamaged copy
// puts it: lost or repeated buffers of 10 ms each move it by about 14, and a
// copy may meet several.
constexpr int kDeviation = 63;
constexpr size_t kSpareBytes = 8;
constexpr size_t kChangeDoubt = 1;
// A shift costs more than one start pulse read short (at most 2), so noise on
// a single start pulse does not move the framing, while a real shift is taken
// once two start pulses after it would read short.
constexpr float kShiftCost = 3.0f;
// A jump of any size costs more than two start pulses read short, so that
// noise alone does not move the framing, and less than three.
constexpr float kResyncCost = 7.0f;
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
// The last data bytes in which a slip is sought against the checksum.
constexpr size_t kTailSpan = 12;
// Shifts this close together mean the framing is guessed, not found.
constexpr int64_t kCrowdSpan = 4;
// Start pulses read short this close together (in bytes) are noise that
// frames now and then: the bytes from three before the first to three after
// the second are in doubt.
constexpr size_t kCrowdedStarts = 7;
constexpr size_t kDoubtBefore = 3;
constexpr size_t kDoubtAfter = 3;
// A pulse longer than this (in x) is a stretch without signal.
constexpr float kSilentX = 2.5f;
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

// What each byte's start pulse costs at every place a framing of count bytes
// from origin may put it: byte k's start pulse in state q (a deviation of
// q - kDeviation) lies at origin + 9 (k + 1) + q - kDeviation. Neighbouring
// bytes' places overlap, so each place is looked up once. After the last
// byte comes the unexamined pulse: no start pulse, and no cost.
// Looked up as the framing reaches them, for a framing given up early.
struct StartCosts {
    static constexpr int kWidth = 2 * kDeviation + 1;
    const PulseStore& store;
    int64_t origin;
    size_t count;
    std::vector<float> places;
    std::vector<float> none;

    StartCosts(const PulseStore& pulses, int64_t from, size_t bytes)
        : store(pulses), origin(from), count(bytes), none(kWidth, 0.0f) {
        places.reserve(bytes > 1 ? static_cast<size_t>(kBytePulses) * (bytes - 2) + kWidth : 0);
    }
    // Byte k's costs, indexed by state.
    const float* For(size_t k) {
        if (k + 1 >= count) return none.data();
        const size_t first = static_cast<size_t>(kBytePulses) * k;
        while (places.size() < first + kWidth) {
            places.push_back(StartCost(store, origin + kBytePulses - kDeviation + static_cast<int64_t>(places.size())));
        }
        return places.data() + first;
    }
};

// The states beyond either edge of the framing are unreachable: infinite
// costs there let every state take its five predecessors without a branch.
constexpr size_t kPad = kMaxShift;
static_assert(kMaxShift == 2, "the framing's shifts are written out");

// The cost of the framing of count bytes from start (Frame below) without
// the framing itself, given up as soon as hopeless(least) holds for the
// least cost of any state so far: costs only grow, so the framing could
// then cost no less. Returns a cost no lower than the framing's own, and
// equal to it when not given up.
template <typename Hopeless>
float FramingCost(const PulseStore& store, uint64_t start, size_t count, const Hopeless& hopeless) {
    constexpr int kWidth = StartCosts::kWidth;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (hopeless(0.0f)) return 0.0f;
    StartCosts observed(store, static_cast<int64_t>(start), count);
    std::vector<float> cost(kWidth + 2 * kPad, kInf);
    std::vector<float> next(kWidth + 2 * kPad, kInf);
    cost[kPad + kDeviation] = 0;
    float least = 0;
    for (size_t k = 0; k < count; ++k) {
        if (hopeless(least)) return least;
        const float resync = least + kResyncCost;
        const float* obs = observed.For(k);
        const float* c = cost.data();  // c[q + kPad] is state q
        float* n = next.data() + kPad;
        float nextLeast = kInf;
        for (size_t q = 0; q < static_cast<size_t>(kWidth); ++q) {
            float best = std::min(c[q + 2], std::min(c[q + 1], c[q + 3]) + kShiftCost);
            best = std::min(best, std::min(c[q], c[q + 4]) + 2.0f * kShiftCost);
            n[q] = std::min(best, resync) + obs[q];
            nextLeast = std::min(nextLeast, n[q]);
        }
        least = nextLeast;
        std::swap(cost, next);
    }
    return least;
}

// The framing of count bytes from start: Viterbi over where each byte's
// start pulse lies against where an undamaged copy would put it, where every
// ninth pulse should be long. A click or a merged pair moves the framing by a
// pulse or two (kShiftCost each); a dropout, a lost or a repeated buffer by
// any number, at kResyncCost, so that framing is found again after a stretch
// of lost, added or unreadable pulses. Returns the framing's cost; position
// gets the start of every byte and the end of the last.
float Frame(const PulseStore& store, uint64_t start, size_t count, std::vector<int64_t>& position, bool jumps = true) {
    constexpr int kWidth = StartCosts::kWidth;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const int64_t origin = static_cast<int64_t>(start);
    StartCosts observed(store, origin, count);
    std::vector<float> cost(kWidth + 2 * kPad, kInf);
    std::vector<float> next(kWidth + 2 * kPad, kInf);
    cost[kPad + kDeviation] = 0;
    // Per byte and state: the state it came from, as a deviation.
    std::vector<int8_t> back(count * kWidth, 0);
    // The first of the cheapest states.
    float least = 0;
    int leastSlot = kDeviation;
    for (size_t k = 0; k < count; ++k) {
        const float resync = jumps ? least + kResyncCost : kInf;
        const float* obs = observed.For(k);
        const float* c = cost.data();
        int8_t* from = back.data() + k * kWidth;
        float nextLeast = kInf;
        int nextSlot = 0;
        for (size_t q = 0; q < static_cast<size_t>(kWidth); ++q) {
            // Shifted by d, state q comes from state q - d; ties go to the
            // smaller shift, then to the negative one.
            const float stay = c[q + 2];
            const float less1 = c[q + 3] + kShiftCost;
            const float more1 = c[q + 1] + kShiftCost;
            const float less2 = c[q + 4] + 2.0f * kShiftCost;
            const float more2 = c[q + 0] + 2.0f * kShiftCost;
            float best = std::min(std::min(stay, std::min(less1, more1)), std::min(less2, more2));
            const int d = stay == best ? 0 : less1 == best ? -1 : more1 == best ? 1 : less2 == best ? -2 : 2;
            int source = static_cast<int>(q) - d;
            if (resync < best) {
                best = resync;
                source = leastSlot;
            }
            const float total = best + obs[q];
            next[kPad + q] = total;
            from[q] = static_cast<int8_t>(source - kDeviation);
            if (total < nextLeast) {
                nextLeast = total;
                nextSlot = static_cast<int>(q);
            }
        }
        least = nextLeast;
        leastSlot = nextSlot;
        std::swap(cost, next);
    }
    // Ties go to the unshifted framing, then to the least shifted.
    int slot = kDeviation;
    for (int q = 0; q < kWidth; ++q) {
        const float c = cost[kPad + static_cast<size_t>(q)];
        const float held = cost[kPad + static_cast<size_t>(slot)];
        if (c < held || (c == held && std::abs(q - kDeviation) < std::abs(slot - kDeviation))) slot = q;
    }
    const float total = cost[kPad + static_cast<size_t>(slot)];
    position.assign(count + 1, 0);
    int deviation = slot - kDeviation;
    for (size_t k = count + 1; k-- > 0;) {
        position[k] = origin + kBytePulses * static_cast<int64_t>(k) + deviation;
        if (k > 0) deviation = back[(k - 1) * kWidth + static_cast<size_t>(deviation + kDeviation)];
    }
    return total;
}

// Which of nb framed bytes cannot be trusted to be framed right. own: the
// copy's own length, after which the layout puts no start pulse.
std::vector<uint8_t> Untrusted(const PulseStore& store, const std::vector<int64_t>& position, size_t nb, size_t own) {
    std::vector<uint8_t> untrusted(nb, 0);
    std::vector<int64_t> shifts(nb + 1, 0);  // prefix counts of shifted bytes
    for (size_t k = 0; k < nb; ++k) {
        const int64_t d = position[k + 1] - position[k] - kBytePulses;
        // The copy's own end is followed by the unexamined pulse and a lead
        // of any length: a change of framing there is the layout's.
        shifts[k + 1] = shifts[k] + (d != 0 && k + 1 != own ? 1 : 0);
        if (d == 0 || k + 1 == own) continue;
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
    for (size_t k = 0; k < nb; ++k) {
        const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(k) - kCrowdSpan);
        const int64_t hi = std::min<int64_t>(static_cast<int64_t>(nb), static_cast<int64_t>(k) + kCrowdSpan + 1);
        if (shifts[static_cast<size_t>(hi)] - shifts[static_cast<size_t>(lo)] >= 2) untrusted[k] = 1;
        // A copy read again from a place that another copy's agreement
        // gave may begin on a pulse of the lead: that byte is none of its.
        if (k == 0 && !LongAt(store, position[0])) untrusted[0] = 1;
        // A start pulse read short leaves the two bytes it divides in doubt;
        // several near each other mean noise that lines up with the framing
        // now and then, and the bytes around them are in doubt too.
        if (k > 0 && k != own && !LongAt(store, position[k])) {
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
    return untrusted;
}

// Per framed byte k (of nb, the copy's own being own): whether every other
// phase of the framing puts a short pulse where a start pulse should be, in
// the bytes after k (towardEnd) or in those from the copy's start to k.
// Each other phase once: a framing d pulses off and one d - 9 off put start
// pulses on the same pulses a byte apart.
std::vector<uint8_t> UniqueFraming(const PulseStore& store, const std::vector<int64_t>& position, size_t own,
                                   size_t nb, bool towardEnd) {
    std::vector<int64_t> rejected(2 * kHalfByte + 1, towardEnd ? -1 : static_cast<int64_t>(own));
    for (int64_t d = -kHalfByte; d <= kHalfByte; ++d) {
        if (d == 0) continue;
        int64_t& at = rejected[static_cast<size_t>(d + kHalfByte)];
        for (size_t n = 0; n < own; ++n) {
            const size_t j = towardEnd ? own - 1 - n : n;
            if (towardEnd && j == 0) break;
            if (!LongAt(store, position[j] + d)) {
                at = static_cast<int64_t>(j);
                break;
            }
        }
    }
    std::vector<uint8_t> unique(nb, 0);
    for (size_t k = 0; k < own; ++k) {
        bool all = true;
        for (int64_t d = -kHalfByte; d <= kHalfByte && all; ++d) {
            if (d == 0) continue;
            const int64_t at = rejected[static_cast<size_t>(d + kHalfByte)];
            all = towardEnd ? at > static_cast<int64_t>(k) : at <= static_cast<int64_t>(k);
        }
        unique[k] = all ? 1 : 0;
    }
    return unique;
}

// The last bytes of a copy have few start pulses after them to show a
// slip, and a slip there keeps the copy's end where the layout puts one
// whenever its last pulses are short. Per framed byte: whether a framing
// that moves by a few pulses inside one of the copy's last kTailSpan data
// bytes, with every start pulse after the move long and an end after it,
// reads the byte otherwise and still passes the checksum, whatever count
// of 1 bits the byte the move lies in holds. Then only the other copy can
// tell the two apart.
std::vector<uint8_t> TailAlternatives(const PulseStore& store, const std::vector<int64_t>& position, size_t own,
                                      size_t nb) {
    std::vector<uint8_t> doubt(nb, 0);
    if (own < 3 || position.size() < own + 1) return doubt;
    const size_t length = own - 2;
    const auto valueAt = [&](int64_t at, uint8_t& value) {
        if (!LongAt(store, at) || !store.Has(static_cast<uint64_t>(at + kBytePulses - 1))) return false;
        value = 0;
        for (int64_t i = 1; i < kBytePulses; ++i) value = static_cast<uint8_t>(value << 1 | (LongAt(store, at + i) ? 1 : 0));
        return true;
    };
    std::vector<uint8_t> framed(own, 0);
    std::vector<uint32_t> ones(length + 1, 0);
    for (size_t k = 0; k < own; ++k) {
        if (!valueAt(position[k], framed[k]) && k < length) framed[k] = 0;
        if (k < length) ones[k + 1] = ones[k] + static_cast<uint32_t>(std::popcount(framed[k]));
    }
    std::vector<uint8_t> alternative(own, 0);
    for (size_t s = length > kTailSpan ? length - kTailSpan : 0; s < length; ++s) {
        for (int64_t d = -kHalfByte; d <= kHalfByte; ++d) {
            if (d == 0 || !EndsAt(store, static_cast<uint64_t>(std::max<int64_t>(position[own] + d, 0)))) continue;
            bool fits = true;
            uint32_t count = ones[s];
            for (size_t j = s + 1; j < own && fits; ++j) {
                fits = valueAt(position[j] + d, alternative[j]);
                if (j < length) count += static_cast<uint32_t>(std::popcount(alternative[j]));
            }
            if (!fits) continue;
            const uint32_t stored = static_cast<uint32_t>(alternative[length]) << 8 | alternative[length + 1];
            bool passes = false;
            for (uint32_t p = 0; p <= 8 && !passes; ++p) passes = ((count + p) & 0xFFFFu) == stored;
            if (!passes) continue;
            doubt[s] = 1;
            for (size_t j = s + 1; j < length; ++j) doubt[j] = doubt[j] != 0 || alternative[j] != framed[j] ? 1 : 0;
        }
    }
    return doubt;
}

}  // namespace

uint64_t FindCopyStart(const PulseStore& store, uint64_t from, uint64_t limit, size_t blockBytes, bool afterShort,
                       bool unexamined, bool* passedOver) {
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
        // The unexamined pulse may be long on any tape: it is a candidate,
        // but the lead after it, of any length, is where the copy is sought.
        if (firstLong == store.End() && !(unexamined && i == from)) firstLong = i;
        if (!afterShort && firstLong != store.End() && i > firstLong + kCandidateSpan) break;
        // Passing over the first long pulse takes a pulse read wrong; where
        // the copy before gave no end, every long pulse after a short one in
        // the span is as likely.
        const bool first = i == firstLong || (unexamined && i == from);
        const auto withExtras = [&](float framed) {
            float cost = framed + (first || afterShort ? 0.0f : kSkipCost);
            if (unexamined && i == from) cost += kUnexaminedCost;
            return cost;
        };
        // A candidate that cannot cost less than the best so far is left
        // as soon as that shows.
        const float cost =
            withExtras(FramingCost(store, i, span, [&](float least) { return withExtras(least) >= bestCost; }));
        if (cost < bestCost) {
            bestCost = cost;
            best = i;
        }
    }
    // A start other than the first long pulse after the lead may be one a
    // slip near the copy's start made look better framed. So may the
    // unexamined pulse itself: a pulse lost before it (in the mark) and one
    // lost in the copy's first byte frame alike from there.
    if (passedOver != nullptr) *passedOver = !afterShort && best != firstLong;
    return best;
}

CopySoftBits ReadCopy(const PulseStore& store, uint64_t start, size_t blockBytes, uint64_t& end) {
    // Bytes past the copy's own end are framed too: after a change of
    // framing the bytes' places are known only once anchored, and they may
    // then lie up to kSpareBytes further on.
    const size_t own = blockBytes + 2;
    const size_t nb = own + kSpareBytes;
    std::vector<int64_t> position;
    Frame(store, start, own, position);
    // The bytes past the end are framed on from it, so that what lies
    // there (a lead, the next copy) does not pull the copy's own framing.
    std::vector<int64_t> past;
    Frame(store, static_cast<uint64_t>(std::max<int64_t>(position[own], 0)), kSpareBytes, past, false);
    position.insert(position.end(), past.begin() + 1, past.end());

    const int64_t storeEnd = static_cast<int64_t>(store.End());
    // The copy's own bytes are judged as if the copy ended there: what lies
    // past its end says nothing of them. The bytes past it are judged with
    // their neighbours, for a stretch that its placing moves back.
    std::vector<uint8_t> untrusted = Untrusted(store, position, own, own);
    // Past the end nothing shows where the copy's bytes stop (the lead
    // after it is short pulses, the next copy data): a byte there is read
    // when its start pulse is long and no pulse of it is wild, and counts
    // only if its stretch is placed.
    untrusted.resize(nb, 0);
    for (size_t k = own; k < nb; ++k) {
        bool wild = k > own && !LongAt(store, position[k]);
        for (int64_t i = 0; i < kBytePulses && !wild; ++i) {
            const int64_t at = position[k] + i;
            if (at < 0 || !store.Has(static_cast<uint64_t>(at))) continue;
            const float x = store.X(static_cast<uint64_t>(at));
            wild = x < -kWildX || x > 1.0f + kWildX;
        }
        untrusted[k] = wild ? 1 : 0;
    }
    size_t present = 0;
    size_t presentUntrusted = 0;
    size_t cutByte = nb;
    for (size_t k = 0; k < nb; ++k) {
        if (position[k + 1] > storeEnd || position[k] < static_cast<int64_t>(store.base)) {
            cutByte = std::min(cutByte, k);
            continue;
        }
        if (k < own) ++present;
    }
    for (size_t k = 0; k < own; ++k) {
        if (k < cutByte && untrusted[k] != 0) ++presentUntrusted;
    }
    const bool unreadable = present > 0 && static_cast<double>(presentUntrusted) > kUnreadableShare * static_cast<double>(present);

    CopySoftBits copy;
    copy.found = true;
    copy.startSeconds = store.Seconds(start);
    copy.x.assign(nb * 9, CopySoftBits::kNotRead);
    copy.cutOff = cutByte < own;
    copy.cutByte = std::min(cutByte, own);
    if (copy.cutOff) copy.cutSeconds = store.lastEnd;
    copy.endSeconds = store.Seconds(static_cast<uint64_t>(std::clamp<int64_t>(position[own], 0, storeEnd)));
    // Damage just before the first start pulse may have hidden the true
    // one: the copy may then be framed from a later byte.
    for (uint64_t i = start >= kBytePulses ? start - kBytePulses : 0; i < start; ++i) {
        if (!store.Has(i)) continue;
        const float x = store.X(i);
        copy.startInDoubt = copy.startInDoubt || x < -kWildX || x > 1.0f + kWildX;
    }
    copy.startDoubts = copy.startInDoubt ? 1 : 0;
    copy.segment.assign(nb, 0);
    copy.smallStep.assign(1, 0);
    for (size_t k = 1; k < nb; ++k) {
        const bool moved = position[k] - position[k - 1] != kBytePulses;
        // A stretch without signal swallows pulses by the dozen: where
        // nine of them went, the start pulses after it line up as before,
        // but the bytes are a byte further on.
        bool silent = false;
        for (int64_t i = position[k - 1]; i < position[k]; ++i) {
            silent = silent || (i >= 0 && store.Has(static_cast<uint64_t>(i)) && store.X(static_cast<uint64_t>(i)) > kSilentX);
        }
        copy.segment[k] = static_cast<uint16_t>(copy.segment[k - 1] + (moved || silent ? 1 : 0));
        if (moved || silent) {
            const int64_t d = position[k] - position[k - 1] - kBytePulses;
            copy.smallStep.push_back(!silent && std::abs(d) <= kMaxShift ? 1 : 0);
        }
    }

    copy.segments = static_cast<size_t>(copy.segment[own - 1]) + 1;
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
    // Where the framing changed, the pulses gained or lost may lie a byte or
    // two either side of where the change was taken: those bytes are not
    // read.
    for (size_t k = 1; k < own; ++k) {
        if (copy.segment[k] == copy.segment[k - 1]) continue;
        const size_t from = k >= kChangeDoubt ? k - kChangeDoubt : 0;
        std::fill(copy.x.begin() + static_cast<std::ptrdiff_t>(9 * from),
                  copy.x.begin() + static_cast<std::ptrdiff_t>(9 * std::min(nb, k + kChangeDoubt)), CopySoftBits::kNotRead);
    }
    if (!copy.cutOff) {
        copy.framed.assign(own, 0);
        for (size_t k = 0; k < own; ++k) {
            uint8_t value = 0;
            for (int64_t i = 1; i < kBytePulses; ++i) {
                value = static_cast<uint8_t>(value << 1 | (store.Long(static_cast<uint64_t>(position[k] + i)) ? 1 : 0));
            }
            copy.framed[k] = value;
        }
    }
    end = static_cast<uint64_t>(std::max<int64_t>(position[own], 0));
    // Whether the framing is the only one the start pulses after each byte
    // allow: a pulse lost or gained where every start pulse from there to
    // the end would read long either way (a run of 0xFF, bytes that all
    // begin with a 1, the last few bytes of a copy) leaves no trace, and
    // the copy's end, followed by short pulses, cannot show it either.
    copy.uniqueAfter = UniqueFraming(store, position, own, nb, true);
    // The same from the copy's start: a start found a few pulses off, with
    // a slip that brings the framing back, frames the rest well.
    copy.uniqueBefore = UniqueFraming(store, position, own, nb, false);
    copy.tailAlternative = TailAlternatives(store, position, own, nb);
    copy.position = std::move(position);
    return copy;
}

namespace {

// Agreeing bytes it takes to place a stretch of one copy against the other,
// the share of compared bytes that must agree, and how far ahead of the
// next best place the best must be (content that repeats, a run of 0xFF,
// places a stretch nowhere).
constexpr size_t kAnchorFloor = 3;
constexpr double kAnchorShare = 0.7;
constexpr size_t kAnchorLead = 3;

struct Placement {
    std::vector<int64_t> shift;  // per segment of the framing: its bytes' move; kUnplaced when not placed
};
constexpr int64_t kUnplaced = INT64_MIN;

// Every byte of a copy as placed so far, by its place: the value, or -1
// where nothing placed was read.
std::vector<int16_t> PlacedValues(const CopySoftBits& copy, const Placement& placement, size_t own) {
    std::vector<int16_t> values(own, -1);
    for (size_t k = 0; k < copy.segment.size(); ++k) {
        const int64_t shift = placement.shift[copy.segment[k]];
        if (shift == kUnplaced) continue;
        const int64_t t = static_cast<int64_t>(k) + shift;
        uint8_t value = 0;
        if (t < 0 || t >= static_cast<int64_t>(own) || !ByteOf(copy, k, value)) continue;
        values[static_cast<size_t>(t)] = value;
    }
    return values;
}

// Bytes of segment s of copy (framed from first to last) that the other
// copy's placed bytes hold when the segment is moved by shift, and those
// of them that agree.
struct Agreed {
    size_t agree = 0;
    size_t compared = 0;
};

Agreed AgreementOf(const CopySoftBits& copy, size_t s, int64_t shift, const std::vector<int16_t>& other, size_t own,
                   size_t first = 0, size_t last = SIZE_MAX) {
    Agreed agreed;
    for (size_t k = first; k <= last && k < copy.segment.size(); ++k) {
        if (copy.segment[k] != s) continue;
        const int64_t t = static_cast<int64_t>(k) + shift;
        if (t < 0 || t >= static_cast<int64_t>(own)) continue;
        uint8_t a = 0;
        const int16_t b = other[static_cast<size_t>(t)];
        if (b < 0 || !ByteOf(copy, k, a)) continue;
        ++agreed.compared;
        if (a == b) ++agreed.agree;
    }
    return agreed;
}

// Where segment s of copy belongs, against what other has placed: its move,
// or kUnplaced when its bytes agree nowhere clearly.
int64_t PlaceSegment(const CopySoftBits& copy, size_t s, const std::vector<int16_t>& other, size_t own) {
    size_t first = copy.segment.size();
    size_t last = 0;
    for (size_t k = 0; k < copy.segment.size(); ++k) {
        if (copy.segment[k] != s) continue;
        first = std::min(first, k);
        last = k;
    }
    // A stretch wholly past the copy's end holds none of its bytes.
    if (first > last || first >= own) return kUnplaced;
    const int64_t spare = static_cast<int64_t>(copy.segment.size() - own);
    size_t best = 0;
    size_t second = 0;
    size_t bestCompared = 0;
    int64_t bestShift = kUnplaced;
    for (int64_t d = -spare; d <= spare; ++d) {
        const Agreed agreed = AgreementOf(copy, s, d, other, own, first, last);
        const size_t agree = agreed.agree;
        const size_t compared = agreed.compared;
        if (agree > best) {
            second = best;
            best = agree;
            bestCompared = compared;
            bestShift = d;
        } else if (agree > second) {
            second = agree;
        }
    }
    if (best < kAnchorFloor || static_cast<double>(best) < kAnchorShare * static_cast<double>(bestCompared) ||
        best < second + kAnchorLead || best < 3 * second) {
        return kUnplaced;
    }
    return bestShift;
}

// Moves every placed byte of copy to its place and drops the rest, and the
// bytes past the copy's own end.
void Apply(CopySoftBits& copy, const Placement& placement, size_t own) {
    std::vector<int16_t> x(9 * own, CopySoftBits::kNotRead);
    std::vector<float> seconds(own, static_cast<float>(copy.startSeconds));
    std::vector<uint16_t> segment(own, 0);
    std::vector<uint8_t> taken(own, 0);
    std::vector<uint8_t> unique(own, 0);
    std::vector<uint8_t> uniqueBefore(own, 0);
    std::vector<uint8_t> tailAlternative(own, 0);
    std::vector<int64_t> placedPosition(own, -1);
    for (size_t k = 0; k < copy.segment.size(); ++k) {
        const int64_t shift = placement.shift[copy.segment[k]];
        const int64_t t = shift == kUnplaced ? -1 : static_cast<int64_t>(k) + shift;
        if (k < copy.byteSeconds.size() && t >= 0 && t < static_cast<int64_t>(own)) {
            seconds[static_cast<size_t>(t)] = copy.byteSeconds[k];
        }
        if (t < 0 || t >= static_cast<int64_t>(own)) continue;
        const size_t at = static_cast<size_t>(t);
        segment[at] = copy.segment[k];
        unique[at] = k < copy.uniqueAfter.size() ? copy.uniqueAfter[k] : 0;
        uniqueBefore[at] = k < copy.uniqueBefore.size() ? copy.uniqueBefore[k] : 0;
        tailAlternative[at] = k < copy.tailAlternative.size() ? copy.tailAlternative[k] : 0;
        if (taken[at]++ != 0) {
            // Two stretches claim one place: neither is trusted there.
            std::fill_n(x.begin() + static_cast<std::ptrdiff_t>(9 * at), 9, CopySoftBits::kNotRead);
            placedPosition[at] = -1;
            continue;
        }
        std::copy_n(copy.x.begin() + static_cast<std::ptrdiff_t>(9 * k), 9, x.begin() + static_cast<std::ptrdiff_t>(9 * at));
        if (k < copy.position.size()) placedPosition[at] = copy.position[k];
        // Where the copy's last byte was placed from, its end is the pulse
        // after it, if the framing went on unchanged.
        if (at + 1 == own && k + 1 < copy.position.size() &&
            (k + 1 >= copy.segment.size() || copy.segment[k + 1] == copy.segment[k])) {
            copy.endAt = copy.position[k + 1];
            copy.lastSegment = copy.segment[k];
        }
    }
    copy.x.swap(x);
    copy.byteSeconds.swap(seconds);
    copy.segment.swap(segment);
    copy.uniqueAfter.swap(unique);
    copy.uniqueBefore.swap(uniqueBefore);
    copy.tailAlternative.swap(tailAlternative);
    copy.placedPosition.swap(placedPosition);
}

// A framed byte's value where its start pulse is long and every pulse is
// clear of the boundary and of the wild; -1 otherwise.
int FramedValueAt(const PulseStore& store, int64_t position) {
    if (position < 0 || !store.Has(static_cast<uint64_t>(position)) || !store.Has(static_cast<uint64_t>(position) + 8)) {
        return -1;
    }
    int value = 0;
    for (uint64_t i = 0; i < 9; ++i) {
        const float x = store.X(static_cast<uint64_t>(position) + i);
        if (std::fabs(x - 0.5f) < kClearMargin || x < -kWildX || x > 1.0f + kWildX) return -1;
        if (i == 0 && x < 0.5f) return -1;
        if (i > 0) value = (value << 1) | (x > 0.5f ? 1 : 0);
    }
    return value;
}

// A byte of a copy read clearly as placed, or -1.
int ClearValueAt(const CopySoftBits& copy, size_t k) {
    uint8_t value = 0;
    return ClearAt(copy, k) && ByteOf(copy, k, value) ? value : -1;
}

// Where one copy's framing moved between two bytes it read (last before,
// first after), the bytes between as each place of the move frames them:
// before it from the last byte's framing, after it from the first's, and
// the byte the move lies in, when it lies inside one, unknown (-1).
// Placements that frame a byte whose start pulse is not long or whose
// pulses are not clear are not the copy's.
struct Doubt {
    size_t last = 0, next = 0;  // the bytes read on either side
    std::vector<std::vector<int>> placements;  // each: a value or -1 per byte from last + 1 to next - 1
};

constexpr size_t kLongestDoubt = 24;  // bytes between: a longer stretch is damage, not a move

bool DoubtOf(const PulseStore& store, const CopySoftBits& copy, size_t from, size_t to, size_t own, Doubt& doubt) {
    size_t last = from;
    while (last > 0 && ClearValueAt(copy, last - 1) < 0) --last;
    size_t next = to;
    while (next < own && ClearValueAt(copy, next) < 0) ++next;
    if (last == 0 || next >= own || next - last > kLongestDoubt) return false;
    doubt.last = last - 1;
    doubt.next = next;
    const int64_t before = copy.placedPosition[doubt.last];
    const int64_t after = copy.placedPosition[doubt.next];
    if (before < 0 || after < 0) return false;
    const size_t width = doubt.next - doubt.last - 1;
    const auto frame = [&](size_t k, bool early) {
        return early ? FramedValueAt(store, before + 9 * static_cast<int64_t>(k - doubt.last))
                     : FramedValueAt(store, after - 9 * static_cast<int64_t>(doubt.next - k));
    };
    // The move just before byte m (m = next: none between), or inside it.
    for (size_t m = doubt.last + 1; m <= doubt.next; ++m) {
        for (const bool inside : {false, true}) {
            if (inside && m == doubt.next) continue;
            std::vector<int> values(width, -1);
            bool framed = true;
            for (size_t k = doubt.last + 1; k < doubt.next && framed; ++k) {
                if (inside && k == m) continue;
                const int value = frame(k, k < m);
                framed = value >= 0;
                values[k - doubt.last - 1] = value;
            }
            if (framed) doubt.placements.push_back(std::move(values));
        }
    }
    return !doubt.placements.empty();
}

// Bytes that neither copy reads, where the framing of both moved nearby
// (each copy lost or gained pulses a few bytes from the other's): each
// copy's move may lie anywhere between the bytes it read on either side.
// Every pair of placements that keeps the copies alike wherever both read
// is weighed; where every such pair reads a byte, and alike, it is read so
// in both copies. Another pair reading it otherwise, or leaving it unknown,
// leaves it unread.
void ReadWhereBothAreInDoubt(const PulseStore& store, CopySoftBits& first, CopySoftBits& second, size_t own) {
    if (first.placedPosition.size() < own || second.placedPosition.size() < own) return;
    for (size_t from = 0; from < own;) {
        uint8_t value = 0;
        if (ByteOf(first, from, value) || ByteOf(second, from, value)) {
            ++from;
            continue;
        }
        size_t to = from + 1;
        while (to < own && !ByteOf(first, to, value) && !ByteOf(second, to, value)) ++to;
        std::array<Doubt, 2> doubts;
        if (!DoubtOf(store, first, from, to, own, doubts[0]) || !DoubtOf(store, second, from, to, own, doubts[1])) {
            from = to;
            continue;
        }
        const size_t low = std::min(doubts[0].last, doubts[1].last) + 1;
        const size_t high = std::max(doubts[0].next, doubts[1].next);
        const auto valueOf = [&](size_t c, const std::vector<int>& placement, size_t k) {
            const Doubt& d = doubts[c];
            if (k > d.last && k < d.next) return placement[k - d.last - 1];
            return ClearValueAt(c == 0 ? first : second, k);
        };
        std::vector<int> agreed(to - from, -2);  // -2: no pair yet
        bool settled = true;
        size_t pairs = 0;
        for (const std::vector<int>& a : doubts[0].placements) {
            for (const std::vector<int>& b : doubts[1].placements) {
                bool alike = true;
                for (size_t k = low; k < high && alike; ++k) {
                    const int x = valueOf(0, a, k);
                    const int y = valueOf(1, b, k);
                    alike = x < 0 || y < 0 || x == y;
                }
                if (!alike) continue;
                ++pairs;
                for (size_t k = from; k < to; ++k) {
                    const int x = valueOf(0, a, k);
                    const int v = x >= 0 ? x : valueOf(1, b, k);
                    int& held = agreed[k - from];
                    if (v < 0 || (held != -2 && held != v)) settled = false;
                    held = v;
                }
            }
        }
        if (settled && pairs > 0) {
            for (size_t k = from; k < to; ++k) {
                for (CopySoftBits* copy : {&first, &second}) {
                    copy->x[9 * k] = SoftValue(1.0f);
                    for (size_t i = 0; i < 8; ++i) {
                        copy->x[9 * k + 1 + i] = SoftValue((agreed[k - from] >> (7 - i)) & 1 ? 1.0f : 0.0f);
                    }
                }
            }
        }
        from = to;
    }
}

// Whether segment s of copy, moved by shift, is borne out by the other
// copy's placed bytes: enough of them agree and hardly any differ.
bool Confirms(const CopySoftBits& copy, size_t s, int64_t shift, const std::vector<int16_t>& other, size_t own) {
    const Agreed agreed = AgreementOf(copy, s, shift, other, own);
    return agreed.agree >= kAnchorFloor &&
           static_cast<double>(agreed.agree) >= kAnchorShare * static_cast<double>(agreed.compared);
}

}  // namespace

bool EndsAt(const PulseStore& store, uint64_t end) {
    const uint64_t first = store.Has(end) && !store.Long(end) ? end : end + 1;
    for (uint64_t i = first; i < first + 9; ++i) {
        if (!store.Has(i) || store.X(i) > kEndedX) return true;
        if (store.Long(i)) return false;
    }
    return true;
}

namespace {

// Where a copy's end puts its last stretch: the move that brings a framed
// byte whose start pulse is long and after which the copy may end to the
// copy's last place, when exactly one byte near there qualifies.
struct EndPlace {
    bool found = false;
    uint16_t segment = 0;
    int64_t shift = 0;
};

EndPlace PlaceOfEnd(const PulseStore& store, const CopySoftBits& copy, size_t own) {
    EndPlace place;
    if (!copy.found || copy.position.size() < copy.segment.size() + 1) return place;
    size_t hits = 0;
    const size_t from = own - 1 > kSpareBytes ? own - 1 - kSpareBytes : 0;
    for (size_t k = from; k < copy.segment.size() && k <= own - 1 + kSpareBytes; ++k) {
        const int64_t at = copy.position[k];
        const int64_t after = copy.position[k + 1];
        if (at < static_cast<int64_t>(store.base) || !store.Has(static_cast<uint64_t>(at))) continue;
        if (!store.Long(static_cast<uint64_t>(at)) || after < 0) continue;
        if (k + 1 < copy.segment.size() && copy.segment[k + 1] != copy.segment[k]) continue;
        if (!EndsAt(store, static_cast<uint64_t>(after))) continue;
        ++hits;
        place.segment = copy.segment[k];
        place.shift = static_cast<int64_t>(own - 1) - static_cast<int64_t>(k);
    }
    place.found = hits == 1;
    return place;
}

}  // namespace

void AnchorCopies(const PulseStore& store, CopySoftBits& first, CopySoftBits& second, size_t blockBytes) {
    const size_t own = blockBytes + 2;
    std::array<CopySoftBits*, 2> copies{&first, &second};
    std::array<Placement, 2> placement;
    std::array<bool, 2> startInDoubt{false, false};
    std::array<int, 2> doubts{0, 0};
    for (size_t c = 0; c < 2; ++c) {
        const CopySoftBits& copy = *copies[c];
        const size_t count = copy.segment.empty() ? 0 : static_cast<size_t>(copy.segment.back()) + 1;
        placement[c].shift.assign(count, kUnplaced);
        if (count == 0) continue;
        // The first stretch is placed by the copy's first start pulse,
        // unless damage over the copy's first bytes may have hidden it: the
        // copy is then framed from a later byte, and its first stretch is
        // placed by agreement like the others.
        uint8_t value = 0;
        const bool firstUnread = !ByteOf(copy, 0, value) || !ByteOf(copy, 1, value);
        doubts[c] = copy.startDoubts + (firstUnread ? 1 : 0);
        startInDoubt[c] = doubts[c] > 0;
        if (!startInDoubt[c]) placement[c].shift[0] = 0;
    }
    // Both starts in doubt: the one with fewer reasons for it stands, and
    // the other is placed against it.
    if (startInDoubt[0] && startInDoubt[1] && !placement[0].shift.empty() && !placement[1].shift.empty()) {
        // Among equals, the one whose first stretch holds more bytes.
        std::array<size_t, 2> held{0, 0};
        for (size_t c = 0; c < 2; ++c) {
            uint8_t value = 0;
            for (size_t k = 0; k < copies[c]->segment.size() && copies[c]->segment[k] == 0; ++k) {
                held[c] += ByteOf(*copies[c], k, value) ? 1u : 0u;
            }
        }
        const bool later = doubts[1] < doubts[0] || (doubts[1] == doubts[0] && held[1] > held[0]);
        placement[later ? 1 : 0].shift[0] = 0;
    }
    const auto usable = [&](size_t c) { return copies[c]->found && !copies[c]->segment.empty(); };
    std::array<EndPlace, 2> ends;
    for (size_t c = 0; c < 2; ++c) ends[c] = PlaceOfEnd(store, *copies[c], own);
    // A stretch the end places elsewhere than its agreement would is not
    // placed by agreement: one of the two hides a slip.
    const auto endAllows = [&](size_t c, size_t s, int64_t shift) {
        return !ends[c].found || ends[c].segment != s || ends[c].shift == shift;
    };
    // Each stretch placed where it agrees with what the other copy has
    // placed, clearly and nowhere else, until nothing more can be: damage
    // at different places in the two copies places them in turn.
    const auto placeByAgreement = [&] {
        for (bool moved = true; moved;) {
            moved = false;
            for (size_t c = 0; c < 2; ++c) {
                if (!usable(1 - c)) continue;
                const std::vector<int16_t> placed = PlacedValues(*copies[1 - c], placement[1 - c], own);
                for (size_t s = 0; s < placement[c].shift.size(); ++s) {
                    if (placement[c].shift[s] != kUnplaced) continue;
                    const int64_t shift = PlaceSegment(*copies[c], s, placed, own);
                    if (shift == kUnplaced || !endAllows(c, s, shift)) continue;
                    placement[c].shift[s] = shift;
                    moved = true;
                }
            }
        }
    };
    placeByAgreement();
    // A stretch too short to place by agreement, or two that meet only
    // past each other's changes, may still follow the stretch before it
    // where the framing moved by a pulse or two (a click, a few samples
    // lost): the bytes keep their places. Such a following is only a
    // guess until the other copy's placed bytes bear it out.
    std::array<std::vector<uint8_t>, 2> guessed;
    for (size_t c = 0; c < 2; ++c) {
        guessed[c].assign(placement[c].shift.size(), 0);
        if (placement[c].shift.empty()) continue;
        // A first stretch in doubt that nothing placed stays where its
        // first start pulse put it, borne out by the other copy if that one
        // has anything to say.
        if (placement[c].shift[0] == kUnplaced) {
            placement[c].shift[0] = 0;
            guessed[c][0] = startInDoubt[c] && usable(1 - c) ? 1 : 0;
        }
        for (size_t s = 1; s < placement[c].shift.size(); ++s) {
            if (placement[c].shift[s] != kUnplaced || placement[c].shift[s - 1] == kUnplaced) continue;
            if (s >= copies[c]->smallStep.size() || copies[c]->smallStep[s] == 0) continue;
            placement[c].shift[s] = placement[c].shift[s - 1];
            guessed[c][s] = 1;
        }
    }
    for (size_t c = 0; c < 2; ++c) {
        if (!usable(1 - c)) continue;
        const std::vector<int16_t> placed = PlacedValues(*copies[1 - c], placement[1 - c], own);
        for (size_t s = 0; s < placement[c].shift.size(); ++s) {
            if (guessed[c][s] == 0) continue;
            if (!Confirms(*copies[c], s, placement[c].shift[s], placed, own)) placement[c].shift[s] = kUnplaced;
        }
    }
    for (size_t c = 0; c < 2; ++c) {
        if (!ends[c].found || ends[c].segment >= placement[c].shift.size()) continue;
        int64_t& shift = placement[c].shift[ends[c].segment];
        // Placed by its start or its stretches one way and by its end
        // another: a slip lies somewhere between, and the end is not the
        // copy's own.
        if (shift != kUnplaced && shift != ends[c].shift) {
            if (ends[c].segment != 0) shift = kUnplaced;
            copies[c]->endContradicted = true;
        } else if (shift == kUnplaced) {
            shift = ends[c].shift;
        }
    }
    placeByAgreement();
    for (size_t c = 0; c < 2; ++c) {
        if (usable(c)) Apply(*copies[c], placement[c], own);
    }
    if (usable(0) && usable(1)) ReadWhereBothAreInDoubt(store, first, second, own);
}

}  // namespace cassix::reader
