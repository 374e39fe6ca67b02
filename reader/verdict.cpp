// The rules that keep a wrong block from passing. A block passes when
//  - both copies pass their checksum and agree byte for byte (confirmed);
//  - every bit, from the soft values of both copies added, is clear of the
//    boundary, no bit is read clearly as opposite values by the two copies,
//    and the result passes the checksum (repaired); a bit from one copy alone
//    is thereby clear in that copy;
//  - one copy was not read at all and the other passes its checksum with
//    every pulse clear by kOneCopyMargin (one copy).
// The checksum, a count of 1 bits, cannot see a 0 and a 1 that swap places,
// so it is the last check, never the one that decides between readings.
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

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::max(0.0, seconds));
    return text;
}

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
    return soft.x[kPulsesPerByte * k + 1 + static_cast<size_t>(7 - bit)];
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
            margin = std::min(margin, std::fabs(soft.x[kPulsesPerByte * k + i] - 0.5f));
        }
        smallest = std::min({smallest, margin, std::fabs(soft.x[kPulsesPerByte * k] - 0.5f)});
        if (k < length) copy.bytes[k] = ByteReading{values[k], margin, true};
    }
    copy.smallestMargin = any ? smallest : 0.0f;
    if (soft.cutOff) {
        copy.checksum = CopyChecksum::kMissing;
    } else {
        copy.checksum = all && ChecksumPasses(values, length) ? CopyChecksum::kOk : CopyChecksum::kBad;
    }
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
    if (!soft.found && soft.cutOff) return text + "is missing: the recording ends at " + Seconds(soft.cutSeconds);
    if (!soft.found) return text + "is not found";
    if (soft.cutOff) return text + "breaks off at " + Seconds(soft.cutSeconds) + ": the recording ends";
    if (!AnyRead(soft, length)) return text + "is unreadable throughout from " + Seconds(soft.startSeconds);
    if (copy.checksum == CopyChecksum::kBad) return text + "fails its checksum";
    return text + "is not read clearly throughout (its least clear pulse sits " +
           std::to_string(static_cast<int>(std::lround(copy.smallestMargin * 100))) + "/100 from the boundary)";
}

struct Combined {
    std::vector<uint8_t> values;
    std::vector<size_t> conflicts;    // bytes with a bit read clearly as opposite values
    std::vector<size_t> unread;       // bytes neither copy read
    struct Unclear {
        size_t byte;
        int bit;
    };
    std::vector<Unclear> unclear;
};

Combined Combine(size_t length, const CopySoftBits& first, const CopySoftBits& second) {
    const size_t count = ByteCount(length);
    Combined combined;
    combined.values.assign(count, 0);
    for (size_t k = 0; k < count; ++k) {
        const bool a = ReadAt(first, k);
        const bool b = ReadAt(second, k);
        if (!a && !b) {
            combined.unread.push_back(k);
            continue;
        }
        bool conflict = false;
        uint8_t value = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const float ma = a ? BitX(first, k, bit) - 0.5f : 0.0f;
            const float mb = b ? BitX(second, k, bit) - 0.5f : 0.0f;
            const bool clearA = std::fabs(ma) >= kClearMargin;
            const bool clearB = std::fabs(mb) >= kClearMargin;
            bool clear = false;
            float side = 0;
            if (clearA && clearB) {
                // Both clear: they agree, or nothing can choose between them.
                conflict = conflict || (ma > 0) != (mb > 0);
                clear = true;
                side = ma + mb;
            } else if (clearA || clearB) {
                // The copy that read it clearly decides.
                side = clearA ? ma : mb;
                clear = true;
            } else {
                side = ma + mb;
                clear = a && b && (ma > 0) == (mb > 0) && std::fabs(ma) >= kAgreeMargin &&
                        std::fabs(mb) >= kAgreeMargin;
            }
            if (side > 0) value = static_cast<uint8_t>(value | (1u << bit));
            if (!clear) combined.unclear.push_back({k, bit});
        }
        if (conflict) combined.conflicts.push_back(k);
        combined.values[k] = value;
    }
    return combined;
}

std::string Where(const std::vector<size_t>& offsets, size_t length, const CopySoftBits& first,
                  const CopySoftBits& second) {
    const size_t k = offsets.front();
    std::string at = k < length ? "byte " + std::to_string(k) : std::string("the checksum");
    return "the first at " + at + ", " + Seconds(TimeOf(first, second, k));
}

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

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

    const CopyAccount& a = block.copies[0];
    const CopyAccount& b = block.copies[1];
    for (size_t k = 0; k < length; ++k) {
        if (k < a.bytes.size() && k < b.bytes.size() && a.bytes[k].read && b.bytes[k].read &&
            a.bytes[k].value != b.bytes[k].value) {
            block.differences.push_back(k);
        }
    }

    if (a.checksum == CopyChecksum::kOk && b.checksum == CopyChecksum::kOk && block.differences.empty()) {
        block.status = BlockStatus::kConfirmed;
        block.bytes.resize(length);
        for (size_t k = 0; k < length; ++k) block.bytes[k] = a.bytes[k].value;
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
        if (copy.checksum == CopyChecksum::kOk && copy.smallestMargin >= kOneCopyMargin) {
            block.status = BlockStatus::kOneCopy;
            block.bytes.resize(length);
            for (size_t k = 0; k < length; ++k) block.bytes[k] = copy.bytes[k].value;
            return;
        }
        block.cause = CopyTrouble(name, 1 - good, *softs[1 - good], block.copies[1 - good], length) + ", and " +
                      CopyTrouble(name, good, *softs[good], copy, length);
        return;
    }

    Combined combined = Combine(length, first, second);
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
    bool settled = false;
    if (combined.unclear.empty()) {
        settled = ChecksumPasses(combined.values, length);
        if (!settled) block.cause = blockName + "'s bytes, settled from both copies, fail the checksum";
    } else if (combined.unclear.size() <= kMaxGuessBits) {
        // Each unclear bit either way: settled only when exactly one choice
        // passes the checksum.
        const size_t n = combined.unclear.size();
        size_t passing = 0;
        std::vector<uint8_t> chosen;
        for (uint32_t pick = 0; pick < (1u << n); ++pick) {
            std::vector<uint8_t> trial = combined.values;
            for (size_t i = 0; i < n; ++i) {
                const auto& u = combined.unclear[i];
                const uint8_t mask = static_cast<uint8_t>(1u << u.bit);
                trial[u.byte] = static_cast<uint8_t>(((pick >> i) & 1u) != 0 ? trial[u.byte] | mask : trial[u.byte] & ~mask);
            }
            if (ChecksumPasses(trial, length)) {
                ++passing;
                chosen = std::move(trial);
            }
        }
        settled = passing == 1;
        if (settled) {
            combined.values = std::move(chosen);
        } else {
            block.cause = blockName + ": " + Count(n, "bit is", "bits are") + " unclear in both copies (" +
                          (passing == 0 ? "no choice of them passes the checksum"
                                        : "more than one choice of them passes the checksum") + ")";
        }
    } else {
        std::vector<size_t> bytes;
        for (const auto& u : combined.unclear) {
            if (bytes.empty() || bytes.back() != u.byte) bytes.push_back(u.byte);
        }
        block.cause = blockName + "'s copies leave " + Count(bytes.size(), "byte", "bytes") +
                      " unclear that neither read clearly (" + Where(bytes, length, first, second) + ")";
    }
    if (!settled) return;

    block.status = BlockStatus::kRepaired;
    block.bytes.assign(combined.values.begin(), combined.values.begin() + static_cast<std::ptrdiff_t>(length));
    for (size_t k = 0; k < length; ++k) {
        const bool fromA = a.bytes[k].read && a.bytes[k].value == block.bytes[k];
        const bool fromB = b.bytes[k].read && b.bytes[k].value == block.bytes[k];
        if (!(fromA && fromB)) block.repairs.push_back(k);
    }
}

std::vector<size_t> ClearContradictions(const Program& program, std::span<const uint8_t> image) {
    std::vector<size_t> offsets;
    auto scan = [&](const BlockAccount& block, size_t base) {
        for (size_t k = 0; base + k < image.size(); ++k) {
            bool any = false;
            bool contradicted = false;
            for (const CopyAccount& copy : block.copies) {
                if (k >= copy.bytes.size()) continue;
                any = true;
                if (ClearlyRead(copy.bytes[k]) && copy.bytes[k].value != image[base + k]) contradicted = true;
            }
            if (!any) return;
            if (contradicted) offsets.push_back(base + k);
        }
    };
    scan(program.header, 0);
    scan(program.body, kHeaderBytes);
    return offsets;
}

}  // namespace cassix::reader
