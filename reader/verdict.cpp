// The rules that keep a wrong block from passing. A block passes when
//  - both copies, as framed, pass their checksum and agree byte for byte,
//    however unsure their pulses (confirmed): two copies alike by chance
//    are not a risk worth a margin;
//  - every bit, from the soft values of both copies added, is clear of the
//    boundary by kClearMargin, no bit is read clearly as opposite values by
//    the two copies, and the result passes the checksum (repaired); a bit
//    from one copy alone is thereby clear in that copy;
//  - one copy was not read at all and the other passes its checksum with
//    every pulse clear by kOneCopyMargin (one copy).
// No bit is ever guessed to make the checksum pass: the count of 1 bits
// cannot see a 0 and a 1 that swap places, so it is the last check, never the
// one that chooses between readings.
//
// The margins, measured on seeded damage:
//  - Jitter alone (x spread by 0.03 to 0.15 around each kind, 300 tapes at
//    pulse level) made bytes read wrong by a copy with a margin of at most
//    0.177: kClearMargin and kOneCopyMargin sit above it at 0.2.
//  - Merged and split pulses, noise bursts and pulses pushed across by up to
//    0.31 made wrong readings at every margin up to 0.5 (a merged pair of
//    short pulses is a clear long one), nearly all of them in bytes whose
//    framing the block stage does not trust; the rest are why two clear
//    opposite readings fail a block instead of being weighed.
//  - The whole reader on 44.1 kHz stereo dumps with white noise on each
//    channel: wrong bytes read by a copy reached a margin of 0.42 at -2 dB
//    signal-to-noise and 0.46 at -3 dB, all from framing; no wrong block.
//  - A search that flips up to two unclear bits until the checksum passes
//    settled one wrong block in 300 random damages (a byte misread at the
//    edge of a noise burst, made up for by an unclear bit elsewhere): there is
//    no such search.
#include "verdict.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

namespace cassix::reader {
namespace {

constexpr size_t kPulsesPerByte = 9;
// The last bytes of a copy have too few start pulses after them to show a
// slip by the framing alone; there the checksum, which a slip near the end
// changes for all but a few values, is left to show it.
constexpr size_t kTailBytes = 12;
// A copy read alone has no other copy to bear out its tail: there the
// framing alone must hold for all but its last few bytes.
constexpr size_t kAloneTailBytes = 6;
constexpr size_t kHeadBytes = 6;

const char* Ordinal(size_t copy) { return copy == 0 ? "first" : "second"; }

size_t ByteCount(size_t length) { return length + 2; }

// Byte k of a copy: read when all nine pulses were read.
bool ReadAt(const CopySoftBits& soft, size_t k) {
    if (!soft.found || soft.x.size() < kPulsesPerByte * (k + 1)) return false;
    for (size_t i = 0; i < kPulsesPerByte; ++i) {
        if (soft.x[kPulsesPerByte * k + i] < 0) return false;
    }
    return true;
}

float BitX(const CopySoftBits& soft, size_t k, int bit) {
    return SoftX(soft.x[kPulsesPerByte * k + 1 + static_cast<size_t>(7 - bit)]);
}

uint8_t ValueAt(const CopySoftBits& soft, size_t k) {
    uint8_t value = 0;
    for (int bit = 7; bit >= 0; --bit) {
        if (BitX(soft, k, bit) > 0.5f) value = static_cast<uint8_t>(value | (1u << bit));
    }
    return value;
}

double TimeOf(const CopySoftBits& soft, size_t k) {
    if (k < soft.byteSeconds.size()) return soft.byteSeconds[k];
    return soft.startSeconds;
}

double TimeOf(const CopySoftBits& first, const CopySoftBits& second, size_t k) {
    return first.found ? TimeOf(first, k) : TimeOf(second, k);
}

bool ChecksumPasses(std::span<const uint8_t> bytes, size_t length) {
    uint32_t ones = 0;
    for (size_t k = 0; k < length; ++k) ones += static_cast<uint32_t>(std::popcount(bytes[k]));
    const uint32_t stored = static_cast<uint32_t>(bytes[length]) << 8 | bytes[length + 1];
    return (ones & 0xFFFFu) == stored;
}

// Bytes this close together are one stretch of damage.
constexpr size_t kDamageJoin = 3;

// What the copy's framing and bytes show of damage: where the framing
// moved and by how many pulses, stretches of bytes not read clearly, and
// where the recording cut it off.
void NoteDamage(size_t length, const CopySoftBits& soft, CopyAccount& copy) {
    const size_t count = std::min(ByteCount(length), soft.placedPosition.size());
    size_t last = SIZE_MAX;  // the last byte read before, with its place
    for (size_t k = 0; k < count; ++k) {
        if (soft.placedPosition[k] < 0 || !ReadAt(soft, k)) continue;
        if (last != SIZE_MAX && k < soft.segment.size() && soft.segment[k] != soft.segment[last]) {
            const int64_t pulses = soft.placedPosition[k] - soft.placedPosition[last] - 9 * static_cast<int64_t>(k - last);
            if (pulses != 0) {
                const double at = TimeOf(soft, k);
                copy.damage.push_back(Damage{DamageKind::kSlip, at, at, std::min(last + 1, k), std::min(k, length - 1),
                                             static_cast<int>(pulses)});
            }
        }
        last = k;
    }
    const size_t readable = soft.cutOff ? std::min(soft.cutByte, length) : length;
    for (size_t k = 0; k < readable;) {
        if (ClearlyRead(copy.bytes[k])) {
            ++k;
            continue;
        }
        size_t end = k + 1;  // one past the stretch's last unclear byte
        for (size_t gap = 0; end + gap < readable && gap <= kDamageJoin;) {
            if (ClearlyRead(copy.bytes[end + gap])) {
                ++gap;
            } else {
                end += gap + 1;
                gap = 0;
            }
        }
        const double until = end < length ? TimeOf(soft, end) : soft.endSeconds;
        copy.damage.push_back(Damage{DamageKind::kUnreadable, TimeOf(soft, k), std::max(until, TimeOf(soft, k)), k, end - 1, 0});
        k = end;
    }
    if (soft.cutOff) {
        copy.damage.push_back(Damage{DamageKind::kCutOff, soft.cutSeconds, soft.cutSeconds, std::min(soft.cutByte, length),
                                     length > 0 ? length - 1 : 0, 0});
    }
    std::stable_sort(copy.damage.begin(), copy.damage.end(),
                     [](const Damage& a, const Damage& b) { return a.seconds < b.seconds; });
}

void FillCopy(size_t length, const CopySoftBits& soft, CopyAccount& copy) {
    copy = CopyAccount{};
    if (!soft.found) return;
    copy.startSeconds = soft.startSeconds;
    copy.endSeconds = soft.endSeconds;
    const size_t count = ByteCount(length);
    std::vector<uint8_t> values(count, 0);
    bool all = true;
    bool any = false;
    float smallest = 0.5f;
    copy.bytes.resize(length);
    for (size_t k = 0; k < count; ++k) {
        if (!ReadAt(soft, k)) {
            all = false;
            continue;
        }
        any = true;
        values[k] = ValueAt(soft, k);
        float margin = 0.5f;
        for (size_t i = 1; i < kPulsesPerByte; ++i) {
            margin = std::min(margin, std::fabs(SoftX(soft.x[kPulsesPerByte * k + i]) - 0.5f));
        }
        smallest = std::min({smallest, margin, std::fabs(SoftX(soft.x[kPulsesPerByte * k]) - 0.5f)});
        if (k < length) copy.bytes[k] = ByteReading{values[k], margin, true, false, 0.0f};
    }
    for (size_t k = 0; k < length; ++k) copy.bytes[k].seconds = static_cast<float>(TimeOf(soft, k));
    copy.smallestMargin = any ? smallest : 0.0f;
    if (soft.cutOff) {
        copy.checksum = CopyChecksum::kMissing;
    } else {
        // The checksum is judged on the bytes as framed: whether the copy
        // holds together, not how sure each pulse was.
        const bool passes = soft.framed.size() == count ? ChecksumPasses(soft.framed, length)
                                                        : all && ChecksumPasses(values, length);
        copy.checksum = passes ? CopyChecksum::kOk : CopyChecksum::kBad;
    }
    NoteDamage(length, soft, copy);
}

bool AnyRead(const CopySoftBits& soft, size_t length) {
    for (size_t k = 0; k < ByteCount(length); ++k) {
        if (ReadAt(soft, k)) return true;
    }
    return false;
}

// Why a copy gave nothing or not enough, in words.
std::string CopyTrouble(const char* name, size_t index, const CopySoftBits& soft, const CopyAccount& copy,
                        size_t length) {
    std::string text = std::string("the ") + name + "'s " + Ordinal(index) + " copy ";
    if (!soft.found && soft.cutOff) return text + "is missing: the recording ends at " + SecondsText(soft.cutSeconds);
    if (!soft.found) return text + "is not found";
    if (soft.cutOff) return text + "breaks off at " + SecondsText(soft.cutSeconds) + ": the recording ends";
    if (!AnyRead(soft, length)) return text + "is unreadable throughout from " + SecondsText(soft.startSeconds);
    if (copy.checksum == CopyChecksum::kBad) return text + "fails its checksum";
    return text + "is not read clearly throughout (its least clear pulse sits " +
           std::to_string(static_cast<int>(std::lround(copy.smallestMargin * 100))) + "/100 from the boundary)";
}

struct Combined {
    std::vector<uint8_t> values;
    std::vector<size_t> conflicts;    // bytes with a bit read clearly as opposite values
    std::vector<size_t> unread;       // bytes neither copy read
    std::vector<size_t> uncertain;    // bytes one copy read, where its framing does not make their place certain
    // Bytes both copies read alike, where both starts are in doubt and each
    // copy's start pulses up to the byte allow another framing too.
    std::vector<size_t> misframed;
    std::vector<size_t> unclear;      // bytes with a bit neither copy read clearly
    // Bits both copies read, as different values, settled by the clearer
    // reading: data bits settled as 1, as 0, and checksum bits.
    std::vector<size_t> weighedUp;
    std::vector<size_t> weighedDown;
    std::vector<size_t> weighedChecksum;
};

uint16_t SegmentAt(const CopySoftBits& soft, size_t k) { return k < soft.segment.size() ? soft.segment[k] : 0; }

// Whether byte k, read by copy from alone, has a place that copy's framing
// makes certain: on each side of it, with no change of framing in from
// between, either bytes that both copies read alike or the copy's own
// first start pulse found clear of damage (before it) or an end where the
// layout puts one (after it). A slip keeps the
// count of 1 bits (and a slip of nine pulses the start pulses' line), so
// the checksum cannot stand in for this.
// For every byte of copy from, whether its place is certain, against the
// other copy; tailBytes: how many last bytes are judged together towards
// the copy's end. Linear in the copy's length: the nearest anchors on each
// side are found in one pass each way.
std::vector<uint8_t> PlacesCertain(const CopySoftBits& from, const CopySoftBits& other, size_t count,
                                   size_t tailBytes = kTailBytes) {
    std::vector<uint8_t> certain(count, 0);
    if (count == 0) return certain;
    const bool fromStart = !from.startInDoubt;
    std::vector<int16_t> agreed(count, -1);
    for (size_t i = 0; i < count; ++i) {
        uint8_t a = 0;
        uint8_t b = 0;
        if (ByteOf(from, i, a) && ByteOf(other, i, b) && a == b) agreed[i] = a;
    }
    // An anchor is a byte both copies read alike next to one they read
    // alike as another value: in a run of one value (or a slip of a whole
    // byte through it) bytes agree wherever the framing is.
    std::vector<uint8_t> anchor(count, 0);
    for (size_t i = 0; i < count; ++i) {
        if (agreed[i] < 0) continue;
        const bool nextDiffers = i + 1 < count && agreed[i + 1] >= 0 && agreed[i + 1] != agreed[i];
        const bool lastDiffers = i > 0 && agreed[i - 1] >= 0 && agreed[i - 1] != agreed[i];
        anchor[i] = nextDiffers || lastDiffers ? 1 : 0;
    }
    const size_t tail = count > tailBytes ? count - tailBytes : 0;
    int64_t left = -1;
    std::vector<int64_t> nearestLeft(count, -1);
    for (size_t k = 0; k < count; ++k) {
        nearestLeft[k] = left;
        if (anchor[k] != 0) left = static_cast<int64_t>(k);
    }
    int64_t right = -1;
    for (size_t k = count; k-- > 0;) {
        // Anchored by the copy's end, a byte needs the start pulses from it
        // to the end to allow only this framing, or a slip could hide
        // there; the last bytes count as unique when the copy's last
        // tailBytes are. Anchored by its start, the same from the start to
        // the byte; the first bytes count as unique when the first
        // kHeadBytes are.
        const size_t judged = std::min(k, tail);
        const bool unique = judged < from.uniqueAfter.size() && from.uniqueAfter[judged] != 0 &&
                            !(k < from.tailAlternative.size() && from.tailAlternative[k] != 0);
        const size_t head = std::min(count - 1, std::max(k, kHeadBytes - 1));
        const bool uniqueFromStart = head < from.uniqueBefore.size() && from.uniqueBefore[head] != 0;
        const uint16_t segment = SegmentAt(from, k);
        bool sure = false;
        // Exactly the block's length from its first start pulse to an end
        // where the layout puts one, with no change of framing between.
        if (from.segments == 1 && fromStart && uniqueFromStart && from.endFits && unique) {
            sure = true;
        } else {
            const int64_t l = nearestLeft[k];
            const bool leftSure = l >= 0 ? SegmentAt(from, static_cast<size_t>(l)) == segment
                                         : fromStart && uniqueFromStart && segment == 0;
            const bool rightSure = right >= 0 ? SegmentAt(from, static_cast<size_t>(right)) == segment
                                              : from.endFits && from.lastSegment == segment && unique;
            sure = leftSure && rightSure;
        }
        certain[k] = sure ? 1 : 0;
        if (anchor[k] != 0) right = static_cast<int64_t>(k);
    }
    return certain;
}

bool UniqueBefore(const CopySoftBits& soft, size_t k) { return k < soft.uniqueBefore.size() && soft.uniqueBefore[k] != 0; }

Combined Combine(size_t length, const CopySoftBits& first, const CopySoftBits& second,
                 const std::array<std::vector<uint8_t>, 2>& certain) {
    const size_t count = ByteCount(length);
    Combined combined;
    combined.values.assign(count, 0);
    const bool bothStartsInDoubt = first.startInDoubt && second.startInDoubt;
    for (size_t k = 0; k < count; ++k) {
        const bool a = ReadAt(first, k);
        const bool b = ReadAt(second, k);
        if (!a && !b) {
            combined.unread.push_back(k);
            continue;
        }
        if (a != b && certain[a ? 0 : 1][k] == 0) {
            combined.uncertain.push_back(k);
            continue;
        }
        // Content that reads alike a few pulses off (a run of values with
        // the same leading bits) frames both copies alike from a wrong
        // start pulse, and they then agree on wrong bytes.
        if (a && b && bothStartsInDoubt && SegmentAt(first, k) == 0 && SegmentAt(second, k) == 0 &&
            !UniqueBefore(first, k) && !UniqueBefore(second, k)) {
            combined.misframed.push_back(k);
            continue;
        }
        bool conflict = false;
        bool unclear = false;
        uint8_t value = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const float ma = a ? BitX(first, k, bit) - 0.5f : 0.0f;
            const float mb = b ? BitX(second, k, bit) - 0.5f : 0.0f;
            // Both read clearly as opposite values: nothing can choose.
            if (a && b && (ma > 0) != (mb > 0) && std::fabs(ma) >= kClearMargin && std::fabs(mb) >= kClearMargin) {
                conflict = true;
            }
            // Otherwise the soft values add: two readings that agree weakly
            // make a clear one, a clear reading outweighs an unclear one, and
            // a bit from one copy alone must be clear in it.
            const float side = ma + mb;
            const bool clear = std::fabs(side) >= kClearMargin;
            if (side > 0) value = static_cast<uint8_t>(value | (1u << bit));
            unclear = unclear || !clear;
            if (a && b && (ma > 0) != (mb > 0) && !conflict) {
                (k >= length ? combined.weighedChecksum : side > 0 ? combined.weighedUp : combined.weighedDown)
                    .push_back(k);
            }
        }
        if (conflict) combined.conflicts.push_back(k);
        if (unclear) combined.unclear.push_back(k);
        combined.values[k] = value;
    }
    return combined;
}


// Noise in a copy's last byte cannot move its framing (no start pulse
// follows to show it), so the checksum bytes are where the copies most often
// disagree with both readings clear. When both copies read every data byte
// alike, the checksum those bytes give is known: if exactly one copy read
// that checksum, clearly, its reading settles the checksum bytes. No data
// byte is chosen by this.
void SettleChecksumConflict(size_t length, const std::array<const CopySoftBits*, 2>& softs, Combined& combined) {
    if (combined.conflicts.empty() || combined.conflicts.front() < length || !combined.unread.empty()) return;
    if (!combined.unclear.empty() && combined.unclear.front() < length) return;
    // Only data that both copies read alike, or that one copy read clearly
    // where its framing makes the place certain: a copy must not vouch for
    // a byte whose place it alone could have slipped.
    if (!combined.uncertain.empty() || !combined.misframed.empty()) return;
    for (size_t k = 0; k < length; ++k) {
        uint8_t a = 0;
        uint8_t b = 0;
        const bool readA = ByteOf(*softs[0], k, a);
        const bool readB = ByteOf(*softs[1], k, b);
        if (readA && readB && a != b) return;
        if (readA != readB && !ClearAt(*softs[readA ? 0 : 1], k)) return;
    }
    uint32_t ones = 0;
    for (size_t k = 0; k < length; ++k) ones += static_cast<uint32_t>(std::popcount(combined.values[k]));
    const uint16_t expected = static_cast<uint16_t>(ones & 0xFFFFu);
    size_t matching = 0;
    uint16_t stored = 0;
    for (const CopySoftBits* soft : softs) {
        uint8_t hi = 0;
        uint8_t lo = 0;
        if (!ClearAt(*soft, length) || !ClearAt(*soft, length + 1)) continue;
        if (!ByteOf(*soft, length, hi) || !ByteOf(*soft, length + 1, lo)) continue;
        if (static_cast<uint16_t>(hi << 8 | lo) != expected) continue;
        ++matching;
        stored = expected;
    }
    if (matching != 1) return;
    combined.values[length] = static_cast<uint8_t>(stored >> 8);
    combined.values[length + 1] = static_cast<uint8_t>(stored);
    combined.conflicts.clear();
    std::erase_if(combined.unclear, [&](size_t k) { return k >= length; });
}

std::string Where(const std::vector<size_t>& offsets, size_t length, const CopySoftBits& first,
                  const CopySoftBits& second) {
    const size_t k = offsets.front();
    std::string at = k < length ? "byte " + std::to_string(k) : std::string("the checksum");
    return "the first at " + at + ", " + SecondsText(TimeOf(first, second, k));
}

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool ByteOf(const CopySoftBits& copy, size_t k, uint8_t& value) {
    if (!ReadAt(copy, k)) return false;
    value = ValueAt(copy, k);
    return true;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::max(0.0, seconds));
    return text;
}

bool ClearAt(const CopySoftBits& soft, size_t k) {
    if (!ReadAt(soft, k)) return false;
    for (int bit = 0; bit < 8; ++bit) {
        if (std::fabs(BitX(soft, k, bit) - 0.5f) < kClearMargin) return false;
    }
    return true;
}

bool ClearlyRead(const ByteReading& reading) { return reading.read && reading.margin >= kClearMargin; }

void SettleBlock(size_t length, const CopySoftBits& first, const CopySoftBits& second, BlockAccount& block,
                 const char* name) {
    const std::array<const CopySoftBits*, 2> softs{&first, &second};
    for (size_t c = 0; c < 2; ++c) FillCopy(length, *softs[c], block.copies[c]);
    block.status = BlockStatus::kFailed;
    block.bytes.clear();
    block.differences.clear();
    block.repairs.clear();
    block.cause.clear();

    const std::array<std::vector<uint8_t>, 2> certain{PlacesCertain(first, second, ByteCount(length)),
                                                      PlacesCertain(second, first, ByteCount(length))};
    for (size_t c = 0; c < 2; ++c) {
        CopyAccount& copy = block.copies[c];
        for (size_t k = 0; k < copy.bytes.size(); ++k) copy.bytes[k].placed = copy.bytes[k].read && certain[c][k] != 0;
    }
    const CopyAccount& a = block.copies[0];
    const CopyAccount& b = block.copies[1];
    for (size_t k = 0; k < length; ++k) {
        if (k < a.bytes.size() && k < b.bytes.size() && a.bytes[k].read && b.bytes[k].read &&
            a.bytes[k].value != b.bytes[k].value) {
            block.differences.push_back(k);
        }
    }

    if (a.checksum == CopyChecksum::kOk && b.checksum == CopyChecksum::kOk && first.framed.size() == ByteCount(length) &&
        first.framed == second.framed) {
        block.status = BlockStatus::kConfirmed;
        block.bytes.assign(first.framed.begin(), first.framed.begin() + static_cast<std::ptrdiff_t>(length));
        return;
    }

    const std::string blockName = std::string("the ") + name;
    const bool readA = AnyRead(first, length);
    const bool readB = AnyRead(second, length);
    if (!readA && !readB) {
        block.cause = CopyTrouble(name, 0, first, a, length) + "; " + CopyTrouble(name, 1, second, b, length);
        return;
    }
    if (readA != readB) {
        const size_t good = readA ? 0 : 1;
        const CopyAccount& copy = block.copies[good];
        // Every pulse read, and read clearly.
        bool whole = true;
        for (size_t k = 0; k < ByteCount(length); ++k) whole = whole && ReadAt(*softs[good], k);
        // Read alone, every byte's place must be certain too.
        std::vector<size_t> unplaced;
        if (whole) {
            const std::vector<uint8_t> alone = PlacesCertain(*softs[good], *softs[1 - good], ByteCount(length), kAloneTailBytes);
            for (size_t k = 0; k < alone.size(); ++k) {
                if (alone[k] == 0) unplaced.push_back(k);
            }
            whole = unplaced.empty();
        }
        if (whole && copy.checksum == CopyChecksum::kOk && copy.smallestMargin >= kOneCopyMargin) {
            block.status = BlockStatus::kOneCopy;
            block.bytes.resize(length);
            for (size_t k = 0; k < length; ++k) block.bytes[k] = copy.bytes[k].value;
            return;
        }
        const std::string other = CopyTrouble(name, 1 - good, *softs[1 - good], block.copies[1 - good], length);
        if (!unplaced.empty() && copy.checksum == CopyChecksum::kOk) {
            block.cause = other + ", and in the " + Ordinal(good) + " copy alone " +
                          Count(unplaced.size(), "byte has", "bytes have") +
                          " no place that its framing makes certain (" + Where(unplaced, length, first, second) + ")";
            return;
        }
        block.cause = other + ", and " + CopyTrouble(name, good, *softs[good], copy, length);
        return;
    }

    Combined combined = Combine(length, first, second, certain);
    SettleChecksumConflict(length, softs, combined);
    if (!combined.conflicts.empty()) {
        block.cause = blockName + "'s copies disagree at " +
                      Count(combined.conflicts.size(), "byte that both read", "bytes that both read") +
                      " clearly (" + Where(combined.conflicts, length, first, second) + ")";
        return;
    }
    if (!combined.unread.empty()) {
        std::string cause = blockName + ": " +
                            Count(combined.unread.size(), "byte is", "bytes are") + " read by neither copy (" +
                            Where(combined.unread, length, first, second) + ")";
        for (size_t c = 0; c < 2; ++c) {
            if (softs[c]->cutOff) cause += "; " + CopyTrouble(name, c, *softs[c], block.copies[c], length);
        }
        block.cause = cause;
        return;
    }
    if (!combined.misframed.empty()) {
        block.cause = blockName + ": both copies' first start pulses are in doubt, and " +
                      Count(combined.misframed.size(), "byte they read alike reads", "bytes they read alike read") +
                      " as well framed from another pulse (" + Where(combined.misframed, length, first, second) + ")";
        return;
    }
    if (!combined.uncertain.empty()) {
        block.cause = blockName + ": " + Count(combined.uncertain.size(), "byte is", "bytes are") +
                      " read by one copy only, where its framing may have slipped (" +
                      Where(combined.uncertain, length, first, second) + ")";
        return;
    }
    // No bit is guessed, not even where the checksum would allow only one
    // choice: a wrong bit read clearly elsewhere would make that choice
    // wrong too, and the count of 1 bits would not see the pair.
    if (!combined.unclear.empty()) {
        block.cause = blockName + "'s copies leave " + Count(combined.unclear.size(), "byte", "bytes") +
                      " that neither read clearly (" + Where(combined.unclear, length, first, second) + ")";
        return;
    }
    if (!ChecksumPasses(combined.values, length)) {
        block.cause = blockName + "'s bytes, settled from both copies, fail the checksum";
        return;
    }
    // Where the copies read a bit differently, the clearer reading settles
    // it, and the checksum is what shows a wrong choice. It cannot when the
    // choices could be wrong in pairs that cancel: a data bit settled as 1
    // and another as 0 against the other copy (a clear misreading in one
    // copy where the other read weakly, twice, passes the count), or a data
    // bit and a checksum bit. The other copy's readings would then pass as
    // well, and choosing between them is a guess.
    const bool pairable = (!combined.weighedUp.empty() && !combined.weighedDown.empty()) ||
                          (!combined.weighedChecksum.empty() &&
                           !(combined.weighedUp.empty() && combined.weighedDown.empty()));
    if (pairable) {
        std::vector<size_t> weighed = combined.weighedUp;
        weighed.insert(weighed.end(), combined.weighedDown.begin(), combined.weighedDown.end());
        weighed.insert(weighed.end(), combined.weighedChecksum.begin(), combined.weighedChecksum.end());
        std::sort(weighed.begin(), weighed.end());
        weighed.erase(std::unique(weighed.begin(), weighed.end()), weighed.end());
        block.cause = blockName + "'s copies read " + Count(weighed.size(), "byte", "bytes") +
                      " differently in ways the checksum cannot tell apart (" + Where(weighed, length, first, second) +
                      ")";
        return;
    }

    block.status = BlockStatus::kRepaired;
    block.bytes.assign(combined.values.begin(), combined.values.begin() + static_cast<std::ptrdiff_t>(length));
    for (size_t k = 0; k < length; ++k) {
        const bool fromA = a.bytes[k].read && a.bytes[k].value == block.bytes[k];
        const bool fromB = b.bytes[k].read && b.bytes[k].value == block.bytes[k];
        if (!(fromA && fromB)) block.repairs.push_back(k);
    }
}

std::vector<size_t> UnconfirmedBytes(const Program& program, std::span<const uint8_t> image) {
    std::vector<size_t> offsets;
    auto scan = [&](const BlockAccount& block, size_t base, size_t length) {
        for (size_t k = 0; k < length && base + k < image.size(); ++k) {
            const uint8_t value = image[base + k];
            std::array<bool, 2> says{false, false};
            std::array<bool, 2> placed{false, false};
            bool against = false;
            for (size_t c = 0; c < 2; ++c) {
                const CopyAccount& copy = block.copies[c];
                if (k >= copy.bytes.size()) continue;
                says[c] = ClearlyRead(copy.bytes[k]) && copy.bytes[k].value == value;
                placed[c] = copy.bytes[k].placed;
                against = against || (ClearlyRead(copy.bytes[k]) && copy.bytes[k].value != value);
            }
            // A copy that reads the byte clearly as another value leaves it
            // in doubt, whichever copy is right.
            const bool confirmed =
                !against && ((says[0] && says[1]) || (says[0] && placed[0]) || (says[1] && placed[1]));
            if (!confirmed) offsets.push_back(base + k);
        }
    };
    scan(program.header, 0, std::min(image.size(), kHeaderBytes));
    if (image.size() > kHeaderBytes) scan(program.body, kHeaderBytes, image.size() - kHeaderBytes);
    return offsets;
}

std::vector<size_t> ClearContradictions(const Program& program, std::span<const uint8_t> image) {
    std::vector<size_t> offsets;
    auto scan = [&](const BlockAccount& block, size_t base) {
        for (size_t k = 0; base + k < image.size(); ++k) {
            // Evidence against the image is what both copies, each framed
            // on its own, read clearly and alike: one copy alone may be
            // misframed, which is the reader's doubt, not the tape's word.
            bool any = false;
            size_t against = 0;
            for (const CopyAccount& copy : block.copies) {
                if (k >= copy.bytes.size()) continue;
                any = true;
                if (ClearlyRead(copy.bytes[k]) && copy.bytes[k].value != image[base + k]) ++against;
            }
            if (!any) return;
            const bool alike = against == 2 && block.copies[0].bytes[k].value == block.copies[1].bytes[k].value;
            if (alike) offsets.push_back(base + k);
        }
    };
    scan(program.header, 0);
    scan(program.body, kHeaderBytes);
    return offsets;
}

}  // namespace cassix::reader
