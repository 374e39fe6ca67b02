// Samples to levels and levels to pulses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/test_seams.h"
#include "cassix/tape_signal.h"

namespace {

using cassix::DecoderContext;
using cassix::kEndOfSamples;
using cassix::kLongPulse;
using cassix::kShortPulse;
using cassix::lastLevel;
using cassix::ReadLevel;
using cassix::ReadPulse;
using cassix::SkipSamples;
using cassix::StepPulse;

using Samples = std::vector<uint8_t>;

// A context reading samples with the settings most tests use; the samples
// must outlive it.
DecoderContext Over(const Samples& samples, int32_t threshold = 20) {
    DecoderContext context;
    // Zeroing turns hold mode off and sets the dead-band level and polarity to 0, so a test
    // assigns only the settings it is about.
    std::memset(&context, 0, sizeof context);
    // The context borrows the vector's storage as the half-open range from cursor to end. Growing
    // or destroying the vector while the context is in use would leave both pointers dangling.
    context.cursor = samples.data();
    context.end = samples.data() + samples.size();
    context.threshold = threshold;
    context.skipCount = 6;
    return context;
}

// Sets the process-wide level the way the decoder does: by reading a sample
// outside the dead band.
void DecideLevel(int level) {
    // With the threshold of 20 the dead band runs from 109 to 147, so 0 and 255 fall well outside
    // it and decide the level whatever was held before.
    const Samples sample = {static_cast<uint8_t>(level == 0 ? 0 : 255)};
    DecoderContext context = Over(sample);
    // A failed ASSERT leaves only this helper; the calling test carries on, with the failure
    // recorded.
    ASSERT_EQ(ReadLevel(context), level);
    ASSERT_EQ(lastLevel, level);
}

std::vector<int> Levels(DecoderContext& context) {
    std::vector<int> levels;
    // The loop relies on kEndOfSamples being neither 0 nor 1, and the end marker itself is not
    // stored.
    for (int level = ReadLevel(context); level != kEndOfSamples; level = ReadLevel(context)) levels.push_back(level);
    return levels;
}

// A marker for the tables only: it says that the expected result is whatever deadBandLevel the
// context holds.
constexpr int kDeadBand = 2;

TEST(Levels, ThresholdDecidesTheDeadBand) {
    struct Case {
        int32_t threshold;
        uint8_t sample;
        int level;  // 0, 1 or kDeadBand
    };
    // A sample is low when it is at most 128 - threshold, otherwise high when it is at least 128 +
    // threshold, otherwise in the band. Threshold 20 gives 108 and 148 as the nearest deciding
    // samples. With -5 the low bound rises to 133 and overlaps the high bound of 123, and as the
    // low test wins, 133 reads 0 and 134 reads 1.
    const Case cases[] = {
        {20, 0, 0},           {20, 108, 0},         {20, 109, kDeadBand}, {20, 128, kDeadBand},
        {20, 147, kDeadBand}, {20, 148, 1},         {20, 255, 1},         {1, 127, 0},
        {1, 128, kDeadBand},  {1, 129, 1},
        // With no band at all the low test, which comes first, takes 128.
        {0, 127, 0},          {0, 128, 0},          {0, 129, 1},          {-5, 133, 0},
        {-5, 134, 1},         {127, 1, 0},          {127, 2, kDeadBand},  {127, 255, 1},
        {128, 0, 0},          {128, 255, kDeadBand},
        // Bounds that would overflow 32 bits: everything in the band, or everything low.
        {INT32_MAX, 0, kDeadBand}, {INT32_MAX, 255, kDeadBand}, {INT32_MIN, 0, 0}, {INT32_MIN, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", sample " << int{c.sample});
        for (const int before : {0, 1}) {
            // Both earlier levels are crossed with both dead-band levels, so a result taken from
            // the wrong one of the two differs in at least one round.
            for (const int32_t deadBandLevel : {0, 1}) {
                // This has to come before the read under test, because lastLevel is shared by all
                // contexts and still holds what the previous round left.
                DecideLevel(before);
                const Samples samples = {c.sample};
                DecoderContext context = Over(samples, c.threshold);
                context.deadBandLevel = deadBandLevel;
                const int level = ReadLevel(context);
                if (c.level == kDeadBand) {
                    EXPECT_EQ(level, deadBandLevel);
                    EXPECT_EQ(lastLevel, before) << "a dead-band sample decides nothing";
                } else {
                    EXPECT_EQ(level, c.level);
                    EXPECT_EQ(lastLevel, c.level);
                }
                // One call consumes one sample, even when that sample decides nothing.
                EXPECT_EQ(context.cursor, context.end);
            }
        }
    }
}

TEST(Levels, DeadBandSamplesHoldOrTakeTheDeadBandLevel) {
    // At threshold 20 these read as high, band, band, low, band, band, high. Starting with a
    // deciding sample makes the expected levels independent of what an earlier test left in
    // lastLevel.
    const Samples samples = {255, 128, 140, 0, 128, 115, 200};
    struct Case {
        int32_t holdMode;
        int32_t deadBandLevel;
        std::vector<int> levels;
    };
    const Case cases[] = {
        {1, 0, {1, 1, 1, 0, 0, 0, 1}},
        {1, 1, {1, 1, 1, 0, 0, 0, 1}},
        {0, 1, {1, 1, 1, 0, 1, 1, 1}},
        {0, 0, {1, 0, 0, 0, 0, 0, 1}},
        {2, 0, {1, 0, 0, 0, 0, 0, 1}},  // only 1 turns hold mode on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hold " << c.holdMode << ", dead-band level " << c.deadBandLevel);
        DecoderContext context = Over(samples);
        context.holdMode = c.holdMode;
        context.deadBandLevel = c.deadBandLevel;
        EXPECT_EQ(Levels(context), c.levels);
    }
}

TEST(Levels, HoldModeStartsWithTheLevelAnEarlierReadingEndedOn) {
    const Samples deadBand = {128, 128, 120};
    for (const int before : {0, 1}) {
        SCOPED_TRACE(before);
        DecideLevel(before);
        DecoderContext context = Over(deadBand);
        context.holdMode = 1;
        // The opposite of the held level, so that falling back to the dead-band level would show
        // up.
        context.deadBandLevel = 1 - before;
        EXPECT_EQ(Levels(context), std::vector<int>(3, before));
    }
}

TEST(Levels, EndOfSamplesLeavesTheCursorAtTheEnd) {
    const Samples none;
    DecoderContext context = Over(none);
    EXPECT_EQ(ReadLevel(context), kEndOfSamples);
    EXPECT_EQ(context.cursor, context.end);

    const Samples two = {200, 56};
    DecoderContext twice = Over(two);
    EXPECT_EQ(Levels(twice), (std::vector<int>{1, 0}));
    // Reading again after the end gives the end once more and must not move the cursor beyond it.
    EXPECT_EQ(ReadLevel(twice), kEndOfSamples);
    EXPECT_EQ(twice.cursor, two.data() + 2);
}

TEST(Levels, SkipSamplesReadsSkipCountOrNothing) {
    const Samples three = {200, 200, 200};
    struct Case {
        int32_t skipCount;
        bool succeeds;
        ptrdiff_t read;
    };
    // Counts of zero or less read nothing and succeed. Asking for 4 of 3 samples fails, but the
    // three that exist are still consumed.
    const Case cases[] = {{INT32_MIN, true, 0}, {-1, true, 0}, {0, true, 0}, {2, true, 2}, {3, true, 3}, {4, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipCount);
        DecoderContext context = Over(three);
        context.skipCount = c.skipCount;
        EXPECT_EQ(SkipSamples(context), c.succeeds);
        EXPECT_EQ(context.cursor - three.data(), c.read);
    }
    // Skipping nothing succeeds even with nothing left.
    const Samples none;
    DecoderContext empty = Over(none);
    empty.skipCount = 0;
    EXPECT_TRUE(SkipSamples(empty));
}

// One trailing sample to step in from, then a pulse of the given runs.
Samples OnePulse(int polarity, size_t leading, size_t trailing) {
    const uint8_t lead = polarity == 0 ? 200 : 56;
    const uint8_t trail = polarity == 0 ? 56 : 200;
    // Everything starts as the trailing level and the leading run is then written over it from
    // index 1. For polarity 0, a leading run of 2 and a trailing run of 3 give 56, 200, 200, 56,
    // 56, 56, with the edge between the first two samples.
    Samples samples(1 + leading + trailing, trail);
    std::fill_n(samples.begin() + 1, leading, lead);
    return samples;
}

TEST(Pulses, DecisionSampleSeparatesLongFromShortInBothPolarities) {
    struct Case {
        size_t leading;
        size_t trailing;
        int pulse;
    };
    // With skipCount 6 the eighth sample of the pulse decides. In 8+1 it is still in the leading
    // run, so the pulse is long; in 7+12 it is already in the trailing run, so the pulse is short
    // although it has more samples in all.
    const Case cases[] = {{10, 10, kLongPulse}, {5, 5, kShortPulse}, {8, 1, kLongPulse}, {7, 12, kShortPulse}};
    for (const int polarity : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "polarity " << polarity << ", " << c.leading << "+" << c.trailing);
            const Samples samples = OnePulse(polarity, c.leading, c.trailing);
            DecoderContext context = Over(samples);
            context.polarity = polarity;
            EXPECT_EQ(ReadPulse(context), c.pulse);
        }
    }
}

TEST(Pulses, DecisionSampleIsNumberSkipCountPlusTwo) {
    for (const int32_t skipCount : {-3, 0, 1, 6, 100}) {
        SCOPED_TRACE(skipCount);
        // Negative counts skip nothing, so -3 and 0 both put the decision on sample 2, while 6
        // puts it on sample 8.
        const size_t decision = static_cast<size_t>(std::max(skipCount, 0)) + 2;
        const Samples longPulse = OnePulse(0, decision, 3);
        // One sample moves from the leading to the trailing run, so both recordings have the same
        // length and differ only at the decision sample.
        const Samples shortPulse = OnePulse(0, decision - 1, 4);
        DecoderContext atLong = Over(longPulse);
        DecoderContext atShort = Over(shortPulse);
        atLong.skipCount = atShort.skipCount = skipCount;
        EXPECT_EQ(ReadPulse(atLong), kLongPulse);
        EXPECT_EQ(ReadPulse(atShort), kShortPulse);
        // Reading stops just after the decision sample, the 1 being the sample before the edge.
        // The rest of the pulse is left for the next read to cross.
        EXPECT_EQ(atLong.cursor - longPulse.data(), static_cast<ptrdiff_t>(1 + decision));
    }
}

TEST(Pulses, StepPulseCrossesRunsOfAnyLength) {
    constexpr size_t kRun = 70000;
    Samples samples(kRun, 200);
    samples.insert(samples.end(), kRun, 56);
    samples.insert(samples.end(), kRun, 200);
    DecoderContext context = Over(samples);
    ASSERT_TRUE(StepPulse(context));
    // Starting inside a high run, the step crosses it and the low run, then consumes the first
    // sample of the next high run, which reveals the edge.
    EXPECT_EQ(context.cursor - samples.data(), static_cast<ptrdiff_t>(2 * kRun + 1));

    // Pulses whose runs and decision offsets lie far past any 16-bit count.
    DecoderContext pulse = Over(samples);
    // The decision falls on sample 69992 of the last run, 8 short of its end, so the pulse is
    // long. The second read finds only those 8 high samples and no further edge.
    pulse.skipCount = static_cast<int32_t>(kRun - 10);
    EXPECT_EQ(ReadPulse(pulse), kLongPulse);
    EXPECT_EQ(ReadPulse(pulse), kEndOfSamples);
    EXPECT_EQ(pulse.cursor, pulse.end);
}

TEST(Pulses, RecordingEndingInsideAPulseReportsTheEnd) {
    const Samples cases[] = {
        {56, 200, 200, 200},      // before the decision sample
        {56, 200},                // right after the edge
        {200, 200, 56, 56},       // inside the run before the edge
        {200, 200},               // no trailing run at all
        {},
    };
    for (const Samples& samples : cases) {
        SCOPED_TRACE(samples.size());
        DecoderContext context = Over(samples);
        EXPECT_EQ(ReadPulse(context), kEndOfSamples);
        EXPECT_EQ(context.cursor, context.end);
    }
}

TEST(Pulses, SuccessiveReadsTakeEachPulseOnce) {
    const cassix::tape::Pulses pulses = {0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1};
    for (const int polarity : {0, 1}) {
        SCOPED_TRACE(polarity);
        cassix::tape::SignalShape shape;
        shape.polarity = polarity;
        // The samples must be made with the polarity the context reads with, since polarity
        // settles which direction of edge starts a pulse.
        const Samples samples = cassix::tape::PulsesToSamples(pulses, shape);
        DecoderContext context = Over(samples);
        context.polarity = polarity;
        // The first pulse is only stepped into: its edge is where reading starts.
        cassix::tape::Pulses read;
        for (int pulse = ReadPulse(context); pulse != kEndOfSamples; pulse = ReadPulse(context)) {
            read.push_back(static_cast<uint8_t>(pulse));
        }
        // Twelve pulses go in and eleven are expected back. A pulse read twice or passed over
        // would change the sequence or its length.
        EXPECT_EQ(read, cassix::tape::Pulses(pulses.begin() + 1, pulses.end()));
        EXPECT_EQ(context.cursor, context.end);
    }
}

}  // namespace
