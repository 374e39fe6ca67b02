// The tape reader on a known side of two programs at 22,050 Hz, the pulses
// at their full length, with whole blocks lost and damage anywhere in both
// copies of every block. The input's first byte loses blocks (bit 2p + b:
// block b of program p), removed or, with bit 6, left as silence of their
// length; then records of four bytes (offset low and high, run, value, how)
// overwrite, add to or silence a run of up to 32 samples: clicks and short
// dropouts, in the first copies and the second alike.
// Promises: every block the reader settles is one of the side's blocks that
// is still on it, but for bytes where damage rewrote one copy (overwrote or
// shifted its samples) and the other read nothing there (a true recording of another
// value); no program is joined across a silence, left where blocks
// were lost, that could hold both copies of a header and of a body.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "cassix/reader.h"
#include "cassix/tape_signal.h"
#include "fuzz_check.h"
#include "reader_promises.h"

namespace {

namespace tape = cassix::tape;
namespace reader = cassix::reader;

constexpr size_t kPrograms = 2;
// One body length for both: a header joined to the other program's body
// reads it at its own length, and the join shows as the pair it is.
constexpr uint16_t kBodyBytes = 16;
constexpr double kRate = 22050;

struct KnownSide {
    tape::Pulses blocks[kPrograms][2];
    SideBlocks bytes;
};

KnownSide MakeKnownSide() {
    KnownSide side;
    side.bytes.resize(kPrograms);
    tape::BlockLayout header{120, 40, 40};
    const tape::BlockLayout body{110, 20, 20};
    for (size_t p = 0; p < kPrograms; ++p) {
        side.bytes[p][0] = tape::MakeHeader(kBodyBytes, static_cast<uint32_t>(3 + p));
        side.bytes[p][1] = tape::PatternBytes(kBodyBytes, static_cast<uint32_t>(9 + p));
        // The first leading edge is never seen: the first gap has one more.
        header.gap = p == 0 ? 121 : 120;
        tape::AppendBlock(side.blocks[p][0], side.bytes[p][0], header);
        tape::AppendBlock(side.blocks[p][1], side.bytes[p][1], body);
    }
    return side;
}

// A stretch of samples: one left silent where blocks were lost, or the end
// of a header's gap, where the reader measures the short pulse that tells
// how long a silence could hold blocks.
struct Silence {
    size_t from;
    size_t to;
    bool touched = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const KnownSide side = MakeKnownSide();
    const uint8_t drops = size > 0 ? data[0] : 0;
    KeptBlocks kept(kPrograms);
    SideDamage damage;
    tape::Pulses pulses;
    // The copy (4 p + 2 b + c) and byte each pulse was recorded in, or none.
    std::vector<std::pair<uint8_t, uint16_t>> tags;
    std::vector<size_t> lost;  // first pulse and pulse count of each silenced block
    size_t marks[kPrograms] = {};  // pulse where each header's mark begins, or 0
    for (size_t p = 0; p < kPrograms; ++p) {
        damage.push_back({CopyDamage(tape::kHeaderBytes), CopyDamage(kBodyBytes)});
        for (size_t b = 0; b < 2; ++b) {
            kept[p][b] = ((drops >> (2 * p + b)) & 1) == 0;
            const tape::Pulses& block = side.blocks[p][b];
            if (!kept[p][b] && (drops & 0x40) == 0) continue;
            const size_t gap = b == 1 ? 110 : p == 0 ? 121 : 120;
            if (b == 0) marks[p] = pulses.size() + gap;
            if (!kept[p][b]) {
                lost.push_back(pulses.size());
                lost.push_back(block.size());
            }
            // Gap, mark, the unexamined pulse; a copy; the unexamined pulse
            // and 8 short ones; the other copy.
            const size_t copy = 9 * (side.bytes[p][b].size() + 2);
            const size_t first = gap + (b == 0 ? 80 : 40) + 1;
            const size_t second = first + copy + 1 + 8;
            for (size_t i = 0; i < block.size(); ++i) {
                std::pair<uint8_t, uint16_t> tag{0xff, 0};
                for (size_t c = 0; c < 2 && kept[p][b]; ++c) {
                    const size_t from = c == 0 ? first : second;
                    if (i >= from && i < from + copy) tag = {static_cast<uint8_t>(4 * p + 2 * b + c), static_cast<uint16_t>((i - from) / 9)};
                }
                tags.push_back(tag);
            }
            pulses.insert(pulses.end(), block.begin(), block.end());
        }
    }
    // Where each pulse's samples begin, and the end of the last.
    std::vector<size_t> starts{0};
    for (uint8_t kind : pulses) starts.push_back(starts.back() + (kind != 0 ? 21 : 11));
    tape::AppendPulses(pulses, 0, 8);
    std::vector<uint8_t> samples = tape::PulsesToSamples(pulses);
    // Silences next to each other are one.
    std::vector<Silence> silences;
    for (size_t i = 0; i + 1 < lost.size(); i += 2) {
        const size_t from = tape::SampleOffsetOf(pulses, lost[i]);
        const size_t to = tape::SampleOffsetOf(pulses, lost[i] + lost[i + 1]);
        std::fill(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to),
                  uint8_t{128});
        if (!silences.empty() && silences.back().to == from) {
            silences.back().to = to;
        } else {
            silences.push_back({from, to});
        }
    }
    std::vector<Silence> gaps;
    for (size_t p = 0; p < kPrograms; ++p) {
        if (marks[p] == 0) {
            gaps.push_back({0, 0});
        } else {
            gaps.push_back({tape::SampleOffsetOf(pulses, marks[p] - 100), tape::SampleOffsetOf(pulses, marks[p])});
        }
    }
    const size_t total = samples.size();
    for (size_t at = 1; at + 4 <= size && at < 1 + 4 * 64; at += 4) {
        const size_t offset = (static_cast<size_t>(data[at] | data[at + 1] << 8) * total) >> 16;
        const size_t run = 1 + (data[at + 2] & 31);
        const uint8_t value = data[at + 3];
        const int how = data[at + 2] >> 5;
        const size_t end = std::min(total, offset + run);
        for (std::vector<Silence>* list : {&silences, &gaps}) {
            for (Silence& stretch : *list) stretch.touched = stretch.touched || (offset < stretch.to && end > stretch.from);
        }
        // Overwritten or shifted samples can make clean pulses of the other
        // kind; silenced ones cannot.
        auto pulse = std::upper_bound(starts.begin(), starts.end(), offset);
        for (size_t i = static_cast<size_t>(pulse - starts.begin()) - 1; i < tags.size() && starts[i] < end; ++i) {
            const auto [copy, byte] = tags[i];
            if (copy != 0xff) damage[copy / 4][(copy / 2) % 2].Mark(copy % 2, byte, how < 6);
        }
        for (size_t s = offset; s < end; ++s) {
            if (how < 4) {
                samples[s] = value;
            } else if (how < 6) {
                samples[s] = static_cast<uint8_t>(samples[s] + value);
            } else {
                samples[s] = 128;
            }
        }
    }
    std::vector<float> frames(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) frames[i] = (static_cast<float>(samples[i]) - 128.0f) / 128.0f;
    const reader::Account account = reader::ReadSamples(frames, 1, kRate);

    RequireKeptBlocks(account.programs, side.bytes, kept, &damage);
    for (const reader::Program& program : account.programs) {
        if (!program.Decoded()) continue;
        // Both copies of a header and of a body, every pulse at least as
        // long as the longest one still read as short, when the header's
        // gap is there to measure it.
        size_t p = 0;
        while (p < kPrograms && side.bytes[p][0] != program.header.bytes) ++p;
        if (gaps[p].touched) continue;
        const double room = 16.0 / kRate * 9.0 * 2.0 * (kBodyBytes + 2 + tape::kHeaderBytes + 2);
        double from = program.header.markSeconds;
        for (const reader::CopyAccount& copy : program.header.copies) from = std::max(from, copy.startSeconds);
        for (const Silence& silence : silences) {
            const double start = static_cast<double>(silence.from) / kRate;
            const double length = static_cast<double>(silence.to - silence.from) / kRate;
            if (!silence.touched && start > from && start < program.body.markSeconds) FUZZ_REQUIRE(length < room);
        }
    }
    if (size <= 1 && drops == 0) {
        FUZZ_REQUIRE(account.programs.size() == kPrograms);
        for (size_t p = 0; p < kPrograms; ++p) {
            FUZZ_REQUIRE(account.programs[p].header.bytes == side.bytes[p][0]);
            FUZZ_REQUIRE(account.programs[p].body.bytes == side.bytes[p][1]);
        }
    }
    return 0;
}
