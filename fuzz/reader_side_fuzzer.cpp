// The tape reader on a known side of three programs, every body of one
// length, with damage anywhere in both copies and whole blocks lost. The
// input's first byte drops blocks (bit 2p + b: block b of program p),
// removed or, with bit 6, left as silence of their length; then records
// of five bytes (offset low and high, run, value, how) overwrite, add to,
// silence, remove, repeat or cover with noise a run of samples (how's low
// three bits the kind, bits 3 and 4 scale the run by 1, 4, 16 or 64).
// Promise: every block the reader settles is one of the side's blocks
// that is still on the tape. With CASSIX_FUZZ_WHOLE_PROGRAMS set, also
// that where dropped blocks were left as silence, every program it decodes
// is one of the side's programs, not one program's header joined to
// another's body across the silence. (Blocks removed without a trace make
// a tape on which such a join is a true program.) The side is recorded at
// 11,025 Hz with the writer's pulses at half their length, and gaps near
// the least the format allows, so that each run is short; undamaged, it
// must read whole.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cassix/reader.h"
#include "cassix/tape_signal.h"
#include "fuzz_check.h"
#include "reader_promises.h"

namespace {

namespace tape = cassix::tape;
namespace reader = cassix::reader;

constexpr size_t kPrograms = 3;
constexpr uint16_t kBodyBytes = 24;
constexpr double kRate = 11025;

tape::SignalShape HalfShape() {
    tape::SignalShape shape;
    shape.longPulse = {5, 6};
    shape.shortPulse = {3, 3};
    return shape;
}

struct Block {
    tape::Pulses pulses;
    tape::Bytes bytes;
};

struct KnownSide {
    Block blocks[kPrograms][2];
    SideBlocks bytes;
    tape::Bytes images[kPrograms];
    tape::Pulses tail;
};

KnownSide MakeKnownSide() {
    KnownSide side;
    side.bytes.resize(kPrograms);
    tape::BlockLayout header{120, 40, 40};
    const tape::BlockLayout body{110, 20, 20};
    for (size_t p = 0; p < kPrograms; ++p) {
        side.blocks[p][0].bytes = tape::MakeHeader(kBodyBytes, static_cast<uint32_t>(11 + p));
        side.blocks[p][1].bytes = tape::PatternBytes(kBodyBytes, static_cast<uint32_t>(21 + p));
        // The first leading edge is never seen: the first gap has one more.
        header.gap = p == 0 ? 121 : 120;
        tape::AppendBlock(side.blocks[p][0].pulses, side.blocks[p][0].bytes, header);
        tape::AppendBlock(side.blocks[p][1].pulses, side.blocks[p][1].bytes, body);
        side.bytes[p] = {side.blocks[p][0].bytes, side.blocks[p][1].bytes};
        side.images[p] = side.blocks[p][0].bytes;
        side.images[p].insert(side.images[p].end(), side.blocks[p][1].bytes.begin(), side.blocks[p][1].bytes.end());
    }
    tape::AppendPulses(side.tail, 0, 8);
    return side;
}

struct Noise {
    uint32_t state;
    uint8_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<uint8_t>(state >> 24);
    }
};

void Damage(std::vector<uint8_t>& samples, const uint8_t* record) {
    if (samples.empty()) return;
    const size_t offset = (static_cast<size_t>(record[0] | record[1] << 8) * samples.size()) >> 16;
    const size_t run = (1 + static_cast<size_t>(record[2])) << (2 * ((record[4] >> 3) & 3));
    const uint8_t value = record[3];
    const size_t end = offset + run < samples.size() ? offset + run : samples.size();
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(offset);
    switch (record[4] & 7) {
        case 0:
        case 1:
            for (size_t s = offset; s < end; ++s) samples[s] = value;
            break;
        case 2:
            for (size_t s = offset; s < end; ++s) samples[s] = static_cast<uint8_t>(samples[s] + value);
            break;
        case 3:
            for (size_t s = offset; s < end; ++s) samples[s] = 128;
            break;
        case 4:
            samples.erase(at, samples.begin() + static_cast<std::ptrdiff_t>(end));
            break;
        case 5: {
            const size_t from = offset >= run ? offset - run : 0;
            const std::vector<uint8_t> again(samples.begin() + static_cast<std::ptrdiff_t>(from), at);
            samples.insert(at, again.begin(), again.end());
            break;
        }
        default: {
            Noise noise{0x9E3779B9u ^ value ^ static_cast<uint32_t>(offset)};
            for (size_t s = offset; s < end; ++s) samples[s] = static_cast<uint8_t>(128 + (noise.Next() - 128) * value / 255);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const KnownSide side = MakeKnownSide();
    static const bool wholePrograms = std::getenv("CASSIX_FUZZ_WHOLE_PROGRAMS") != nullptr;
    const uint8_t drops = size > 0 ? data[0] : 0;
    KeptBlocks kept(kPrograms);
    tape::Pulses pulses;
    std::vector<size_t> silences;  // pulse index where each silenced block begins, then its length
    for (size_t p = 0; p < kPrograms; ++p) {
        for (size_t b = 0; b < 2; ++b) {
            kept[p][b] = ((drops >> (2 * p + b)) & 1) == 0;
            const tape::Pulses& block = side.blocks[p][b].pulses;
            if (kept[p][b]) {
                pulses.insert(pulses.end(), block.begin(), block.end());
            } else if ((drops & 0x40) != 0) {
                // Kept in the pulses for its length, silenced below.
                silences.push_back(pulses.size());
                silences.push_back(block.size());
                pulses.insert(pulses.end(), block.begin(), block.end());
            }
        }
    }
    pulses.insert(pulses.end(), side.tail.begin(), side.tail.end());
    static const tape::SignalShape shape = HalfShape();
    std::vector<uint8_t> samples = tape::PulsesToSamples(pulses, shape);
    for (size_t i = 0; i + 1 < silences.size(); i += 2) {
        const size_t from = tape::SampleOffsetOf(pulses, silences[i], shape);
        const size_t to = tape::SampleOffsetOf(pulses, silences[i] + silences[i + 1], shape);
        for (size_t s = from; s < to && s < samples.size(); ++s) samples[s] = 128;
    }
    for (size_t at = 1; at + 5 <= size && at < 1 + 5 * 64; at += 5) Damage(samples, data + at);

    std::vector<float> frames(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) frames[i] = (static_cast<float>(samples[i]) - 128.0f) / 128.0f;
    const reader::Account account = reader::ReadSamples(frames, 1, kRate);
    if (size <= 1 && drops == 0) {
        FUZZ_REQUIRE(account.programs.size() == kPrograms);
        for (size_t p = 0; p < kPrograms; ++p) FUZZ_REQUIRE(account.programs[p].Image() == side.images[p]);
    }
    RequireKeptBlocks(account.programs, side.bytes, kept);
    for (const reader::Program& program : account.programs) {
        if (wholePrograms && (drops & 0x40) != 0 && program.Decoded()) {
            bool known = false;
            for (const tape::Bytes& image : side.images) known = known || program.Image() == image;
            FUZZ_REQUIRE(known);
        }
    }
    return 0;
}
