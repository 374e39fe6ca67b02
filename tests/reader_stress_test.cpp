// A few hundred seeded random damages to our own tapes at pulse level: every
// block the reader settles is exactly the block on the tape; the rest fail.
// The counts are held against floors so that a reader that fails everything
// fails the test too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "reader_tape.h"
#include "verdict.h"

namespace {

using cassix::reader::BlockAccount;
using cassix::reader::BlockStatus;
using cassix::reader::Pulse;
using cassix::tape::Bytes;
using namespace cassix::testing;

// Builds 300 tapes from seeded random headers, bodies and layouts, damages their pulses, reads
// them back through the block stage and compares each settled block with the bytes that went onto
// the tape. Tally adds every judged block to one Counts shared by all trials. The floors on that
// total come after the loop, so a single failed block is acceptable while too many are not. A
// block settled with wrong bytes fails the test at once, but the remaining trials still run.
struct Counts {
    size_t right = 0;
    size_t failed = 0;
    size_t wrong = 0;
    size_t byStatus[4] = {};
    // Bytes a copy read with a wrong value, and those of them read clearly.
    size_t wrongReadings = 0;
    size_t wrongClear = 0;
    float wrongMargin = 0;  // the largest margin a wrongly read byte reached
};

// Copies are examined before the block's verdict, so a misread byte is counted even when the block
// as a whole came out right.
void Tally(const BlockAccount& block, const Bytes& expected, Counts& counts, const std::string& where) {
    for (const auto& copy : block.copies) {
        for (size_t k = 0; k < copy.bytes.size() && k < expected.size(); ++k) {
            if (!copy.bytes[k].read || copy.bytes[k].value == expected[k]) continue;
            ++counts.wrongReadings;
            if (cassix::reader::ClearlyRead(copy.bytes[k])) ++counts.wrongClear;
            counts.wrongMargin = std::max(counts.wrongMargin, copy.bytes[k].margin);
        }
    }
    // The status value is the index, so byStatus must have a slot for each BlockStatus value.
    ++counts.byStatus[static_cast<int>(block.status)];
    if (block.status == BlockStatus::kFailed) {
        ++counts.failed;
        // A failed block has to give a cause and hand out no bytes, not even doubtful ones.
        EXPECT_FALSE(block.cause.empty()) << where;
        EXPECT_TRUE(block.bytes.empty()) << where;
    } else if (block.bytes == expected) {
        ++counts.right;
    } else {
        ++counts.wrong;
        std::ostringstream diff;
        // Stops at the shorter of the two, so a block that differs just in length is reported with
        // no byte listed.
        for (size_t k = 0; k < expected.size() && k < block.bytes.size(); ++k) {
            if (block.bytes[k] == expected[k]) continue;
            diff << " byte " << k << ":";
            for (const auto& copy : block.copies) {
                if (k < copy.bytes.size() && copy.bytes[k].read) {
                    diff << " " << int{copy.bytes[k].value} << "@" << copy.bytes[k].margin;
                } else {
                    diff << " -";
                }
            }
            diff << " settled " << int{block.bytes[k]} << ", on the tape " << int{expected[k]};
        }
        ADD_FAILURE() << where << ": settled as " << cassix::reader::StatusName(block.status) << " with a wrong block:" << diff.str();
    }
}

// at is an index into the undamaged pulses, amount lies in 0 to 1 and is scaled by each kind, and
// span matters to a noise run alone.
struct Damage {
    size_t at;
    int kind;  // 0 blur, 1 across, 2 split, 3 merge, 4 noise run
    float amount;
    size_t span;
};

TEST(ReaderStress, RandomDamageNeverSettlesAWrongBlock) {
    constexpr size_t kTrials = 300;
    Counts counts;
    size_t extraPrograms = 0;
    for (size_t trial = 0; trial < kTrials; ++trial) {
        // Each trial has its own seed, so the trial number in a failure message is enough to
        // repeat it. An added or moved draw changes the later ones of that trial and so the
        // measured counts.
        Random random(1000 + trial);
        // Every seventh trial takes a body of 0 to 2 bytes, the others 0 to 599.
        const uint16_t length = static_cast<uint16_t>(trial % 7 == 0 ? random.Below(3) : random.Below(600));
        const Bytes header = cassix::tape::MakeHeader(length, static_cast<uint32_t>(trial));
        const Bytes body = cassix::tape::PatternBytes(length, static_cast<uint32_t>(trial) * 3 + 1);
        cassix::tape::TapeLayout layout;
        layout.header.gap = 300 + random.Below(700);
        layout.body.gap = 100 + random.Below(400);
        const double jitter = 0.03 + 0.12 * random.Uniform();
        std::vector<Pulse> pulses;
        AppendKinds(pulses, cassix::tape::TapePulses(header, body, layout), random, jitter);
        const CopyPlaces places = PlacesOf(layout, length);

        const size_t first = places.header[0];
        // One past the second body copy: nine pulses for each byte, with two bytes more than the
        // body holds.
        const size_t last = places.body[1] + 9 * (length + 2u);
        std::vector<Damage> damages;
        const size_t count = random.Below(9);
        for (size_t i = 0; i < count; ++i) {
            // Braces evaluate their parts left to right, so the order of the draws is fixed.
            Damage damage{first + random.Below(last - first), static_cast<int>(random.Below(5)),
                          static_cast<float>(random.Uniform()), 1 + random.Below(150)};
            damages.push_back(damage);
        }
        // Highest position first, because a split or merge shifts all pulses behind it. After a
        // split at 500, a damage meant for 200 still finds its pulse there.
        std::sort(damages.begin(), damages.end(), [](const Damage& a, const Damage& b) { return a.at > b.at; });
        for (const Damage& damage : damages) {
            Pulse& pulse = pulses[damage.at];
            switch (damage.kind) {
                case 0:
                    // Puts x between 0.46 and 0.54, almost undecided between short and long; the
                    // duration stays.
                    pulse.x = 0.5f + (damage.amount - 0.5f) * 0.08f;
                    break;
                case 1: {
                    // Crosses 0.5 by 0.01 to 0.31: with amount 0.5, an x of 0.98 becomes 0.34.
                    const float margin = 0.01f + 0.3f * damage.amount;
                    pulse.x = pulse.x > 0.5f ? 0.5f - margin : 0.5f + margin;
                    break;
                }
                case 2: {
                    const float piece = pulse.duration * (0.2f + 0.6f * damage.amount);
                    const auto x = [](double seconds) {
                        return static_cast<float>((seconds - kShortSeconds) / (kLongSeconds - kShortSeconds));
                    };
                    // Computed before pulse is overwritten, and pulse is written before the
                    // insert, which may reallocate and leave the reference dangling. A 0.95 ms
                    // pulse cut in half gives two of 0.475 ms, each with x near -0.06, so like two
                    // shorts.
                    const Pulse second = MakePulse(0, x(pulse.duration - piece));
                    pulse = MakePulse(0, x(piece));
                    pulses.insert(pulses.begin() + static_cast<std::ptrdiff_t>(damage.at) + 1, second);
                    break;
                }
                case 3: {
                    // Two shorts of 0.5 ms make 1 ms, an x of about 1.11, which looks like a long.
                    const double seconds = pulse.duration + pulses[damage.at + 1].duration;
                    pulse = MakePulse(0, static_cast<float>((seconds - kShortSeconds) / (kLongSeconds - kShortSeconds)));
                    pulses.erase(pulses.begin() + static_cast<std::ptrdiff_t>(damage.at) + 1);
                    break;
                }
                default:
                    for (size_t i = damage.at; i < std::min(pulses.size(), damage.at + damage.span); ++i) {
                        pulses[i].x = static_cast<float>(2 * random.Uniform() - 0.5);
                    }
                    break;
            }
        }
        // One tape in ten breaks off somewhere after the start of the first header copy, or right
        // at it.
        if (random.Below(10) == 0) pulses.resize(first + random.Below(pulses.size() - first));
        // Split and merged pulses were made with start 0, so this has to follow all damage and
        // precede the reading.
        Retime(pulses);

        // Pieces of 1 to 5000 pulses let blocks straddle the pushes; a piece of 0 would never
        // advance the loop in ReadPulses.
        const ReadResult result = ReadPulses(pulses, false, 1 + random.Below(5000));
        const std::string where = "trial " + std::to_string(trial);
        ASSERT_LE(result.programs.size(), 1u) << where << ": damage taken for a program";
        if (result.programs.empty()) {
            ++extraPrograms;  // a header mark lost to the damage: nothing read, nothing wrong
            continue;
        }
        Tally(result.programs[0].header, header, counts, where + " header");
        // A body behind a failed header is not tallied at all, so a trial adds at most two blocks
        // and the run at most 600.
        if (result.programs[0].header.status != BlockStatus::kFailed) {
            Tally(result.programs[0].body, body, counts, where + " body");
        }
    }
    std::printf("[ stress   ] %zu trials: %zu blocks right (%zu confirmed, %zu repaired, %zu one copy), %zu failed, "
                "%zu wrong; %zu marks lost; %zu bytes read wrong by a copy, %zu of them clearly, the largest "
                "margin %.3f\n",
                kTrials, counts.right, counts.byStatus[0], counts.byStatus[1], counts.byStatus[2], counts.failed,
                counts.wrong, extraPrograms, counts.wrongReadings, counts.wrongClear,
                static_cast<double>(counts.wrongMargin));
    EXPECT_EQ(counts.wrong, 0u);
    // Floors a little under what this reader reaches, so that a reader that
    // gives up on damage it can read fails here.
    // Measured: 335 right, 154 of them repaired (and 16,910 right, 0 wrong,
    // in 15,000 trials of the same kind).
    EXPECT_GE(counts.right, 300u);
    // Guards the repairs separately, since blocks confirmed without repair could fill much of the
    // floor above.
    EXPECT_GE(counts.byStatus[static_cast<int>(BlockStatus::kRepaired)], 130u);
}

}  // namespace
