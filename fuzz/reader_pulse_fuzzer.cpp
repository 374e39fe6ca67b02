// The reader's block stage and verdict on pulses, without the front end and
// the pulse tracker before them, so that each input costs little and every
// one reaches the blocks. The input draws a side of one to three programs
// from everything the format allows (gaps, the kind of each unexamined
// pulse, any number of short pulses before a copy, contents of every kind),
// loses whole blocks of any program, and damages the pulses of both copies
// the way tapes and sound cards do: pulses set or jittered, split by a
// click, merged by a dropout, lost or repeated with a buffer, or a stretch
// gone silent.
//
//   byte 0, 1  the layout of every program (a seed)
//   byte 2     the programs' contents (a seed)
//   byte 3     bits 0-1: programs (1 to 3); bits 2-3: the pulses' jitter
//   byte 4     blocks lost: bit 2p + b, block b of program p (never every
//              header: a side without one tests only the search); removed,
//              or with bit 6 left as silence of their length (bit 7: twice
//              that, the recorder paused)
//   then       up to 32 records of four bytes (place low, high, run, how): how's
//              low three bits the kind, bits 3 and 4 scale the run by 1, 4,
//              16 or 64
//
// Promises: every block the reader settles is one of the side's blocks that
// is still on it, but for bytes where damage rewrote one copy into clean
// pulses of other kinds and the other copy read nothing there (a true
// recording of another value: one clean copy is all the reader asks of a
// byte the other lost); no program is joined across a silence that could
// hold both copies of a header and of its body; an undamaged side with
// little jitter reads whole.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "reader_promises.h"
#include "grammar.h"
#include "reader_tape.h"

namespace {

namespace tape = cassix::tape;
namespace reader = cassix::reader;
using cassix::testing::kLongSeconds;
using cassix::testing::kShortSeconds;
using cassix::testing::MakePulse;
using cassix::testing::Random;

constexpr size_t kMostPrograms = 3;
// Small bodies and leads: a run stays a few thousand pulses, while every
// choice the format leaves open still comes up.
constexpr size_t kLongestBody = 40;
constexpr size_t kLongestLead = 300;
constexpr double kJitters[] = {0.02, 0.05, 0.1, 0.15};
constexpr double kCleanJitter = 0.05;

float XOf(double duration) { return static_cast<float>((duration - kShortSeconds) / (kLongSeconds - kShortSeconds)); }

reader::Pulse PulseOfDuration(double duration) {
    reader::Pulse pulse = MakePulse(0, 0);
    pulse.duration = static_cast<float>(duration);
    pulse.lead = pulse.duration / 2;
    pulse.x = XOf(duration);
    return pulse;
}

double DurationOf(const std::vector<reader::Pulse>& pulses, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += pulses[i].duration;
    return sum;
}

// Kinds to pulses, each x off its kind by jitter times a sum of three
// uniform draws (near enough to normal, and a fraction of its cost, which
// counts here: the draws were a sixth of each run).
void AppendJittered(std::vector<reader::Pulse>& out, const tape::Pulses& kinds, Random& random, double jitter) {
    for (uint8_t kind : kinds) {
        const double spread = random.Uniform() + random.Uniform() + random.Uniform() - 1.5;
        out.push_back(MakePulse(0, static_cast<float>(kind + 2.0 * jitter * spread)));
    }
}

// Where each pulse was recorded: the copy (program, block and copy) and the
// byte of it, or none; what the damage rewrote is told to the side's
// account as it is done, and the tags follow the pulses through it.
constexpr uint8_t kNoCopy = 0xff;
struct Tag {
    uint8_t copy = kNoCopy;  // 4 p + 2 b + c
    uint16_t byte = 0;
};
struct Copies {
    std::vector<Tag> of;  // beside the pulses
    SideDamage damage;

    void Mark(size_t from, size_t to, bool rewrites) {
        for (size_t i = from; i < to && i < of.size(); ++i) {
            const Tag tag = of[i];
            if (tag.copy != kNoCopy) damage[tag.copy / 4][(tag.copy / 2) % 2].Mark(tag.copy % 2, tag.byte, rewrites);
        }
    }
};

void Damage(std::vector<reader::Pulse>& pulses, Copies& copies, const uint8_t* record, Random& random) {
    if (pulses.empty()) return;
    const size_t offset = (static_cast<size_t>(record[0] | record[1] << 8) * pulses.size()) >> 16;
    const size_t run = (1 + static_cast<size_t>(record[2] & 63)) << (2 * ((record[3] >> 3) & 3));
    const size_t end = std::min(pulses.size(), offset + run);
    const uint8_t value = record[2];
    const auto at = [&](size_t i) { return pulses.begin() + static_cast<std::ptrdiff_t>(i); };
    const auto tag = [&](size_t i) { return copies.of.begin() + static_cast<std::ptrdiff_t>(i); };
    switch (record[3] & 7) {
        case 0:
            // Any x at all, from far below a short pulse to a long stretch.
            copies.Mark(offset, end, true);
            for (size_t i = offset; i < end; ++i) pulses[i] = PulseOfDuration(kShortSeconds * (0.25 + value / 32.0));
            break;
        case 1:
            copies.Mark(offset, end, true);
            for (size_t i = offset; i < end; ++i) {
                pulses[i] = PulseOfDuration(std::max(1e-5, pulses[i].duration * (1.0 + 0.4 * random.Normal())));
            }
            break;
        case 2: {
            // A click inside a pulse: two pulses where there was one.
            copies.Mark(offset, offset + 1, true);
            const double whole = pulses[offset].duration;
            const double part = whole * (1 + (value & 127)) / 129.0;
            pulses[offset] = PulseOfDuration(part);
            pulses.insert(at(offset + 1), PulseOfDuration(whole - part));
            copies.of.insert(tag(offset + 1), copies.of[offset]);
            break;
        }
        case 3: {
            // A dropout between pulses: one pulse where there were several.
            const size_t last = std::min(pulses.size(), offset + 2 + (value & 3));
            copies.Mark(offset, last, true);
            const double whole = DurationOf(pulses, offset, last);
            pulses.erase(at(offset + 1), at(last));
            copies.of.erase(tag(offset + 1), tag(last));
            pulses[offset] = PulseOfDuration(whole);
            break;
        }
        case 4:
            copies.Mark(offset, std::min(pulses.size(), end + 1), false);
            pulses.erase(at(offset), at(end));
            copies.of.erase(tag(offset), tag(end));
            break;
        case 5: {
            const size_t from = offset >= run ? offset - run : 0;
            copies.Mark(from, offset + 1, false);
            const std::vector<reader::Pulse> again(at(from), at(offset));
            const std::vector<Tag> againOf(tag(from), tag(offset));
            pulses.insert(at(offset), again.begin(), again.end());
            copies.of.insert(tag(offset), againOf.begin(), againOf.end());
            break;
        }
        case 6: {
            // Silence: no edges, so one pulse as long as the stretch.
            copies.Mark(offset, end, false);
            const double whole = DurationOf(pulses, offset, end);
            pulses.erase(at(offset + 1), at(end));
            copies.of.erase(tag(offset + 1), tag(end));
            pulses[offset] = PulseOfDuration(whole);
            break;
        }
        default:
            copies.Mark(offset, end, true);
            for (size_t i = offset; i < end; ++i) pulses[i] = PulseOfDuration(pulses[i].x > 0.5f ? kShortSeconds : kLongSeconds);
            break;
    }
}

// The least time both copies of a header and of a body of length bytes
// take, at the longest pulse still read as short: a silence this long
// between a header and a body could have held another program's.
double RoomForBlocks(size_t length) {
    const double longestShort = kShortSeconds + 0.5 * (kLongSeconds - kShortSeconds);
    return longestShort * 9.0 * 2.0 * static_cast<double>(length + 2 + tape::kHeaderBytes + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint64_t layoutSeed = static_cast<uint64_t>(data[0] | data[1] << 8);
    const uint64_t contentSeed = data[2];
    const size_t programs = 1 + (data[3] & 3) % kMostPrograms;
    SideBlocks blocks(programs);
    KeptBlocks kept(programs);
    const double jitter = kJitters[(data[3] >> 2) & 3];
    uint8_t drops = data[4];
    bool everyHeader = true;
    for (size_t p = 0; p < programs; ++p) everyHeader = everyHeader && ((drops >> (2 * p)) & 1) != 0;
    if (everyHeader) drops = static_cast<uint8_t>(drops & ~1u);
    Random random(static_cast<uint64_t>(data[0]) << 32 | data[3]);

    std::vector<reader::Pulse> pulses;
    pulses.reserve(programs * 16384);
    Copies copies;
    copies.of.reserve(programs * 16384);
    // One body length on the side: a header joined to another program's
    // body then reads it at its own length, and the join shows as the pair
    // it is rather than as a misread block. (At another length, a body can
    // read clean with its lead taken for zero bytes: a true reading of such
    // a tape.)
    const size_t length = cassix::grammar::DrawProgram(contentSeed * kMostPrograms, kLongestBody).body.size();
    for (size_t p = 0; p < programs; ++p) {
        const cassix::grammar::Drawn drawn = cassix::grammar::DrawProgram(contentSeed * kMostPrograms + p, length, true);
        const tape::TapeLayout layout = cassix::grammar::DrawLayout(layoutSeed * kMostPrograms + p, kLongestLead);
        blocks[p][0] = drawn.header;
        blocks[p][1] = drawn.body;
        copies.damage.push_back({CopyDamage(drawn.header.size()), CopyDamage(drawn.body.size())});
        for (size_t b = 0; b < 2; ++b) {
            tape::Pulses kinds;
            const tape::BlockLayout& block = b == 0 ? layout.header : layout.body;
            tape::AppendBlock(kinds, blocks[p][b], block);
            kept[p][b] = ((drops >> (2 * p + b)) & 1) == 0;
            if (kept[p][b]) {
                // Gap, mark, the unexamined pulse and the lead; the first
                // copy; the unexamined pulse and the lead; the second.
                const size_t copy = 9 * (blocks[p][b].size() + 2);
                const size_t first = block.gap + block.markLong + block.markShort + 1 + block.leadShorts;
                const size_t second = first + copy + 1 + block.copyGap;
                for (size_t i = 0; i < kinds.size(); ++i) {
                    Tag tag;
                    for (size_t c = 0; c < 2; ++c) {
                        const size_t from = c == 0 ? first : second;
                        if (i < from || i >= from + copy) continue;
                        tag.copy = static_cast<uint8_t>(4 * p + 2 * b + c);
                        tag.byte = static_cast<uint16_t>((i - from) / 9);
                    }
                    copies.of.push_back(tag);
                }
                AppendJittered(pulses, kinds, random, jitter);
            } else if ((drops & 0x40) != 0) {
                copies.of.push_back(Tag{});
                std::vector<reader::Pulse> lost;
                AppendJittered(lost, kinds, random, jitter);
                const double pause = (drops & 0x80) != 0 ? 2.0 : 1.0;
                pulses.push_back(PulseOfDuration(pause * DurationOf(lost, 0, lost.size())));
            }
        }
    }
    AppendJittered(pulses, tape::Pulses(8, 0), random, jitter);
    copies.of.resize(pulses.size(), Tag{});
    for (size_t at = 5; at + 4 <= size && at < 5 + 4 * 32; at += 4) Damage(pulses, copies, data + at, random);
    cassix::testing::Retime(pulses);

    const cassix::testing::ReadResult result = cassix::testing::ReadPulses(pulses);
    RequireKeptBlocks(result.programs, blocks, kept, &copies.damage);
    for (const reader::Program& program : result.programs) {
        if (!program.Decoded()) continue;
        // The reader measures the short pulse in the header's gap, just
        // before its mark; where damage left no run of short pulses there,
        // it cannot tell how long a silence would hold blocks.
        const auto mark = std::lower_bound(pulses.begin(), pulses.end(), program.header.markSeconds,
                                           [](const reader::Pulse& pulse, double t) { return pulse.start < t - 1e-9; });
        const size_t markAt = static_cast<size_t>(mark - pulses.begin());
        bool measured = markAt >= 100;
        for (size_t i = markAt >= 100 ? markAt - 100 : 0; i < markAt && measured; ++i) measured = pulses[i].x <= 0.5f;
        if (!measured) continue;
        // From the header's last copy found to the body's mark.
        double from = program.header.markSeconds;
        for (const reader::CopyAccount& copy : program.header.copies) from = std::max(from, copy.startSeconds);
        const double room = RoomForBlocks(program.body.bytes.size());
        for (const reader::Pulse& pulse : pulses) {
            if (pulse.start > from && pulse.start < program.body.markSeconds) FUZZ_REQUIRE(pulse.duration < room);
        }
    }
    if (size == 5 && drops == 0 && jitter <= kCleanJitter) {
        FUZZ_REQUIRE(result.programs.size() == programs);
        for (size_t p = 0; p < programs; ++p) {
            FUZZ_REQUIRE(result.programs[p].header.bytes == blocks[p][0]);
            FUZZ_REQUIRE(result.programs[p].body.bytes == blocks[p][1]);
        }
    }
    return 0;
}
