// The library's decoder against the plain one of reference_decoder.cpp, on
// signals made to find where a word-at-a-time decoder could go wrong: runs
// that cross or fill words, dead-band samples anywhere, pulses shorter than
// the decision point, settings at and past their limits, and recordings cut
// at every sample. After every stage both must agree on the result, the
// bytes, the cursor and the last level.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decoder/blocks.h"
#include "decoder/level_words.h"
#include "decoder/levels.h"
#include "decoder/pulse_scanner.h"
#include "decoder/test_seams.h"
#include "reference_decoder.h"
#include "cassix/tape_signal.h"

namespace {

namespace ref = cassix::reference;
using Samples = std::vector<uint8_t>;
using Rng = std::mt19937;

uint32_t Draw(Rng& rng) { return static_cast<uint32_t>(rng()); }

struct Settings {
    int32_t polarity;
    int32_t holdMode;
    int32_t deadBandLevel;
    int32_t skipCount;
    int32_t threshold;
    int32_t lastLevel;  // the process's last level before the first stage
};

std::string Describe(const Settings& s) {
    return "polarity " + std::to_string(s.polarity) + ", hold " + std::to_string(s.holdMode) +
           ", dead-band level " + std::to_string(s.deadBandLevel) + ", skip " + std::to_string(s.skipCount) +
           ", threshold " + std::to_string(s.threshold) + ", last level " + std::to_string(s.lastLevel);
}

// Decision points and dead bands around the word size, at zero, negative and
// at the ends of their range.
const int32_t kSkips[] = {INT32_MIN, -1, 0, 1, 2, 6, 9, 61, 62, 63, 64, 130, INT32_MAX};
const int32_t kThresholds[] = {INT32_MIN, -129, -1, 0, 1, 20, 72, 127, 128, 129, INT32_MAX};

// Every combination of polarity, hold mode, dead-band level and starting
// last level, with the given skip counts and thresholds.
template <typename Skips, typename Thresholds>
std::vector<Settings> AllSettings(const Skips& skips, const Thresholds& thresholds) {
    std::vector<Settings> all;
    for (int32_t polarity : {0, 1})
        for (int32_t hold : {0, 1})
            for (int32_t dead : {0, 1})
                for (int32_t skip : skips)
                    for (int32_t threshold : thresholds) {
                        // Either starting level, spread over the table.
                        const uint32_t parity = static_cast<uint32_t>(polarity) + static_cast<uint32_t>(skip) +
                                                static_cast<uint32_t>(threshold);
                        all.push_back({polarity, hold, dead, skip, threshold, static_cast<int32_t>(parity & 1)});
                    }
    return all;
}

// The two decoders over the same samples.
struct Pair {
    cassix::DecoderContext context{};
    ref::Decoder reference{};
    const uint8_t* base;

    Pair(const Samples& samples, size_t count, const Settings& s) : base(samples.data()) {
        context.cursor = base;
        context.end = base + count;
        context.skipCount = s.skipCount;
        context.threshold = s.threshold;
        context.deadBandLevel = s.deadBandLevel;
        context.holdMode = s.holdMode;
        context.polarity = s.polarity;
        reference = {base, base + count, s.skipCount, s.threshold, s.deadBandLevel, s.holdMode, s.polarity,
                     s.lastLevel};
        cassix::lastLevel = s.lastLevel;
    }

    // Cursor and last level agree; false (after reporting) when not.
    bool SameState() const {
        const auto fast = context.cursor - base;
        const auto plain = reference.cursor - base;
        EXPECT_EQ(fast, plain) << "cursor";
        EXPECT_EQ(cassix::lastLevel, reference.lastLevel) << "last level";
        return fast == plain && cassix::lastLevel == reference.lastLevel;
    }
};

// A value of the given level, or (with probability deadShare) one near the
// centre, so that thresholds from 0 to 128 all find some in their dead band.
uint8_t SampleOf(Rng& rng, int level, double deadShare) {
    std::uniform_real_distribution<double> unit(0, 1);
    if (unit(rng) < deadShare) return static_cast<uint8_t>(std::uniform_int_distribution<int>(90, 166)(rng));
    std::uniform_int_distribution<int> far(0, 127);
    return static_cast<uint8_t>(level == 1 ? 255 - far(rng) / 2 : far(rng) / 2);
}

// Pulses of random width: mostly a few samples, some around the word size,
// some far longer, each sample possibly in the dead band.
Samples PulseSignal(Rng& rng, size_t pulses, double deadShare) {
    Samples samples;
    std::uniform_int_distribution<int> shape(0, 99);
    auto run = [&] {
        const int pick = shape(rng);
        if (pick < 70) return std::uniform_int_distribution<size_t>(1, 12)(rng);
        if (pick < 95) return std::uniform_int_distribution<size_t>(13, 140)(rng);
        return std::uniform_int_distribution<size_t>(141, 1200)(rng);
    };
    const int first = shape(rng) & 1;
    for (size_t p = 0; p < pulses; ++p) {
        for (int half = 0; half < 2; ++half) {
            const size_t width = run();
            const int level = half == 0 ? first : 1 - first;
            for (size_t i = 0; i < width; ++i) samples.push_back(SampleOf(rng, level, deadShare));
        }
    }
    return samples;
}

Samples Noise(Rng& rng, size_t count, int low, int high) {
    Samples samples(count);
    std::uniform_int_distribution<int> value(low, high);
    for (uint8_t& sample : samples) sample = static_cast<uint8_t>(value(rng));
    return samples;
}

// A real tape with short gaps, random pulse shapes and polarity, and some of
// its samples replaced by random ones.
Samples TapeSignal(Rng& rng, uint16_t bodyLength, double damage, bool badFirstCopies) {
    cassix::tape::TapeLayout layout;
    layout.header.gap = 100 + Draw(rng) % 8;
    layout.body.gap = 100 + Draw(rng) % 8;
    layout.header.badFirstCopy = badFirstCopies;
    layout.body.badFirstCopy = badFirstCopies;
    layout.header.leadShorts = Draw(rng) % 3;
    cassix::tape::SignalShape shape;
    shape.longPulse = {6 + Draw(rng) % 8, 6 + Draw(rng) % 8};
    shape.shortPulse = {2 + Draw(rng) % 4, 2 + Draw(rng) % 4};
    shape.polarity = static_cast<int>(Draw(rng) % 2);
    shape.leadIn = Draw(rng) % 70;
    const uint32_t seed = Draw(rng);
    Samples samples = cassix::tape::PulsesToSamples(
        cassix::tape::TapePulses(cassix::tape::MakeHeader(bodyLength, seed),
                                 cassix::tape::PatternBytes(bodyLength, seed), layout),
        shape);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> any(0, 255);
    for (uint8_t& sample : samples) {
        if (unit(rng) < damage) sample = static_cast<uint8_t>(any(rng));
    }
    return samples;
}

// Runs the same random sequence of stages on both decoders, comparing after
// each; stops at the first difference.
void CompareStages(const Samples& samples, const Settings& s, uint32_t seed) {
    SCOPED_TRACE(Describe(s) + ", stage seed " + std::to_string(seed));
    Pair pair(samples, samples.size(), s);
    Rng rng(seed);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int step = 0; step < 400 && pair.context.cursor < pair.context.end; ++step) {
        const int what = pick(rng);
        SCOPED_TRACE("step " + std::to_string(step) + ", stage " + std::to_string(what));
        if (what < 5) {
            ASSERT_EQ(cassix::ReadLevel(pair.context), ref::ReadLevel(pair.reference));
        } else if (what < 10) {
            ASSERT_EQ(cassix::SkipSamples(pair.context), ref::SkipSamples(pair.reference));
        } else if (what < 25) {
            ASSERT_EQ(cassix::StepPulse(pair.context), ref::StepPulse(pair.reference));
        } else if (what < 70) {
            ASSERT_EQ(cassix::ReadPulse(pair.context), ref::ReadPulse(pair.reference));
        } else if (what < 95) {
            uint32_t fastOnes = static_cast<uint32_t>(what);
            uint32_t plainOnes = fastOnes;
            ASSERT_EQ(cassix::ReadByte(pair.context, fastOnes), ref::ReadByte(pair.reference, plainOnes));
            ASSERT_EQ(fastOnes, plainOnes);
        } else {
            const int longRun = static_cast<int>(Draw(rng) % 45) - 2;
            const int shortRun = static_cast<int>(Draw(rng) % 45) - 2;
            ASSERT_EQ(cassix::FindTapeMark(pair.context, longRun, shortRun),
                      ref::FindTapeMark(pair.reference, longRun, shortRun));
        }
        if (!pair.SameState()) return;
    }
}

struct Records {
    std::unique_ptr<cassix::TapeRecord> fast = std::make_unique<cassix::TapeRecord>();
    std::unique_ptr<ref::Record> plain = std::make_unique<ref::Record>();
};

// A whole pass's decoding, header then body, over the first count samples.
void CompareTape(const Samples& samples, size_t count, const Settings& s, Records& records) {
    *records.fast = {};
    *records.plain = {};
    Pair pair(samples, count, s);
    const uint32_t header = cassix::ReadHeader(pair.context, *records.fast);
    ASSERT_EQ(header, ref::ReadHeader(pair.reference, *records.plain));
    ASSERT_TRUE(pair.SameState());
    ASSERT_EQ(0, std::memcmp(records.fast->header, records.plain->header, sizeof records.plain->header));
    if (header != 0) return;
    ASSERT_EQ(cassix::ReadBody(pair.context, *records.fast), ref::ReadBody(pair.reference, *records.plain));
    ASSERT_TRUE(pair.SameState());
    ASSERT_EQ(records.fast->bodyLength, records.plain->bodyLength);
    ASSERT_EQ(0, std::memcmp(records.fast->body, records.plain->body, sizeof records.plain->body));
}

TEST(LevelWords, EveryWayMatchesTheByteCompareAtEveryCut) {
    Rng rng(11);
    constexpr size_t kWords = 3;
    uint8_t samples[kWords * cassix::kWordSamples];
    for (uint8_t& sample : samples) sample = static_cast<uint8_t>(rng());
    // The first word holds every value a cut can sit on or next to.
    for (size_t i = 0; i < cassix::kWordSamples; ++i) samples[i] = static_cast<uint8_t>(i * 4 + i / 16);
    samples[1] = 255;
    const cassix::AtLeastWays ways = cassix::AvailableAtLeastWays();
    const std::pair<const char*, cassix::AtLeastWordsFunction> all[] = {
        {"scalar", ways.scalar}, {"sse2", ways.sse2}, {"avx2", ways.avx2}, {"chosen", cassix::AtLeastWords}};
    for (int32_t cut = -1; cut <= 257; ++cut) {
        const cassix::ByteCut byteCut = cassix::MakeByteCut(cut);
        uint64_t expected[kWords] = {};
        for (size_t i = 0; i < sizeof samples; ++i) {
            expected[i / 64] |= static_cast<uint64_t>(int32_t{samples[i]} >= cut) << (i % 64);
        }
        for (const auto& [name, way] : all) {
            if (way == nullptr) continue;
            uint64_t bits[kWords] = {};
            way(samples, kWords, byteCut, bits);
            for (size_t w = 0; w < kWords; ++w) ASSERT_EQ(bits[w], expected[w]) << name << ", cut " << cut;
        }
        // The two compares of hold mode, with every other cut beside this one.
        for (int32_t other = -1; other <= 257; other += 37) {
            const cassix::ByteCut otherCut = cassix::MakeByteCut(other);
            uint64_t expectedOther[kWords] = {};
            ways.scalar(samples, kWords, otherCut, expectedOther);
            for (const auto twice : {ways.avx2Twice, cassix::AtLeastWordsTwice}) {
                if (twice == nullptr) continue;
                uint64_t first[kWords] = {}, second[kWords] = {};
                twice(samples, kWords, byteCut, otherCut, first, second);
                for (size_t w = 0; w < kWords; ++w) {
                    ASSERT_EQ(first[w], expected[w]) << "cuts " << cut << ", " << other;
                    ASSERT_EQ(second[w], expectedOther[w]) << "cuts " << cut << ", " << other;
                }
            }
        }
        for (size_t count = 1; count < cassix::kWordSamples; count += 7) {
            ASSERT_EQ(cassix::AtLeastTail(samples + 64, count, byteCut), expected[1] & ((uint64_t{1} << count) - 1))
                << "tail of " << count << ", cut " << cut;
        }
    }
}

TEST(PulseKinds, EveryWayPacksTheDecisionsAtTheEdges) {
    // Edges sparse and dense, at both ends of the word, and none.
    Rng rng(12);
    const cassix::KindsAtWays ways = cassix::AvailableKindsAtWays();
    for (int round = 0; round < 4000; ++round) {
        const uint64_t decisions = uint64_t{Draw(rng)} << 32 | Draw(rng);
        uint64_t edges = uint64_t{Draw(rng)} << 32 | Draw(rng);
        for (int thin = round % 4; thin > 0; --thin) edges &= uint64_t{Draw(rng)} << 32 | Draw(rng);
        if (round % 5 == 0) edges |= uint64_t{1} << 63 | 1;
        if (round == 1) edges = 0;
        uint64_t expected = 0;
        int n = 0;
        for (int bit = 0; bit < 64; ++bit) {
            if ((edges >> bit) & 1) expected |= ((decisions >> bit) & 1) << n++;
        }
        ASSERT_EQ(ways.loop(decisions, edges), expected) << "loop, round " << round;
        if (ways.pext != nullptr) {
            ASSERT_EQ(ways.pext(decisions, edges), expected) << "pext, round " << round;
        }
    }
}

TEST(DecoderDifferential, StagesOnRandomSignals) {
    Rng rng(1);
    const int32_t skips[] = {INT32_MIN, 0, 1, 6, 62, 63, 64, 300};
    const int32_t thresholds[] = {INT32_MIN, -1, 0, 20, 72, 128, INT32_MAX};
    std::vector<Samples> signals;
    signals.push_back(PulseSignal(rng, 300, 0.0));
    signals.push_back(PulseSignal(rng, 300, 0.1));
    signals.push_back(PulseSignal(rng, 300, 0.6));
    signals.push_back(Noise(rng, 5000, 0, 255));
    signals.push_back(Noise(rng, 5000, 110, 146));  // all but the smallest dead bands
    signals.push_back(TapeSignal(rng, 2, 0.0, false));
    signals.push_back(TapeSignal(rng, 1, 0.002, true));
    for (size_t i = 0; i < signals.size(); ++i) {
        SCOPED_TRACE("signal " + std::to_string(i));
        for (const Settings& s : AllSettings(skips, thresholds)) {
            CompareStages(signals[i], s, Draw(rng));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(DecoderDifferential, TapesUnderEverySetting) {
    Rng rng(2);
    Records records;
    struct Tape {
        const char* what;
        Samples samples;
    };
    const Tape tapes[] = {
        {"clean", TapeSignal(rng, 3, 0.0, false)},
        {"first copies bad", TapeSignal(rng, 5, 0.0, true)},
        {"damaged", TapeSignal(rng, 4, 0.0005, false)},
    };
    for (const Tape& tape : tapes) {
        SCOPED_TRACE(tape.what);
        for (const Settings& s : AllSettings(kSkips, kThresholds)) {
            SCOPED_TRACE(Describe(s));
            CompareTape(tape.samples, tape.samples.size(), s, records);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(DecoderDifferential, TapesFoundWithRealSettings) {
    // The signals above mostly defeat the odd settings; these must decode,
    // so that the comparison covers whole blocks read to the end.
    Rng rng(3);
    Records records;
    int decoded = 0;
    for (int round = 0; round < 24; ++round) {
        const Samples samples = TapeSignal(rng, static_cast<uint16_t>(Draw(rng) % 40), round % 3 == 0 ? 0.0003 : 0.0,
                                           round % 4 == 1);
        for (int32_t polarity : {0, 1})
            for (int32_t hold : {0, 1}) {
                const Settings s{polarity, hold, static_cast<int32_t>(round & 1), static_cast<int32_t>(Draw(rng) % 6),
                                 static_cast<int32_t>(Draw(rng) % 60), static_cast<int32_t>(Draw(rng) % 2)};
                SCOPED_TRACE("round " + std::to_string(round) + ", " + Describe(s));
                CompareTape(samples, samples.size(), s, records);
                if (::testing::Test::HasFailure()) return;
                decoded += records.plain->bodyLength > 0 ? 1 : 0;
            }
    }
    // Guards the generator: most tapes must really decode.
    EXPECT_GT(decoded, 20);
}

TEST(DecoderDifferential, LongBlocksWithStrayEdges) {
    // Blocks long enough that bytes are read many words at a time, with a
    // damaged sample now and then: edges that come too close to the one
    // before, inside a word and across the words' boundaries.
    Rng rng(9);
    Records records;
    for (int round = 0; round < 6; ++round) {
        const Samples samples = TapeSignal(rng, static_cast<uint16_t>(400 + Draw(rng) % 400), 0.0004, false);
        for (int32_t skip : {0, 2, 4}) {
            const Settings s{static_cast<int32_t>(round % 2), static_cast<int32_t>(round / 2 % 2), 0, skip, 20, 0};
            SCOPED_TRACE("round " + std::to_string(round) + ", " + Describe(s));
            CompareTape(samples, samples.size(), s, records);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Pulses shaped around the decision point of skip: long ones whose leading
// run just reaches it, short ones just short of it, pulses narrower than
// skip + 3 that the next search passes over, and glitches; in runs of
// lengths around longRun and shortRun, after a gap.
Samples MarkTrain(Rng& rng, size_t skip, int longRun, int shortRun) {
    Samples samples;
    auto put = [&](size_t leading, size_t trailing, double deadShare) {
        for (size_t i = 0; i < leading; ++i) samples.push_back(SampleOf(rng, 1, deadShare));
        for (size_t i = 0; i < trailing; ++i) samples.push_back(SampleOf(rng, 0, deadShare));
    };
    auto pulse = [&](bool isLong) {
        const uint32_t odd = Draw(rng) % 16;
        if (odd == 0) return put(1 + Draw(rng) % 2, 1 + Draw(rng) % 2, 0.3);  // glitch
        const size_t leading = isLong ? skip + 2 + Draw(rng) % 3 : 1 + Draw(rng) % (skip + 1);
        // Often exactly as wide as skip + 2 or skip + 3, where the next
        // search starts.
        const size_t width = odd < 6 ? skip + 2 + odd % 2 : leading + 1 + Draw(rng) % 9;
        put(leading, width > leading ? width - leading : 1, odd == 1 ? 0.5 : 0.0);
    };
    for (int i = 0; i < 104; ++i) put(1, skip + 3, 0.0);  // a regular gap
    for (int runs = 0; runs < 60; ++runs) {
        const bool isLong = runs % 2 == 0;
        const int around = isLong ? longRun : shortRun;
        const int length = std::max(0, around - 2 + static_cast<int>(Draw(rng) % 4)) +
                           (Draw(rng) % 5 == 0 ? around + 1 : 0);
        for (int i = 0; i < length; ++i) pulse(isLong);
        if (Draw(rng) % 7 == 0)
            for (int i = 0; i < 100; ++i) put(1, skip + 3, 0.0);  // another gap
    }
    return samples;
}

TEST(DecoderDifferential, MarkSearchesOnPulseTrains) {
    Rng rng(5);
    for (const size_t skip : {0u, 1u, 3u, 6u, 20u, 61u, 62u}) {
        for (int round = 0; round < 6; ++round) {
            const int longRun = 1 + static_cast<int>(Draw(rng) % 24);
            const int shortRun = static_cast<int>(Draw(rng) % 6);
            const Samples samples = MarkTrain(rng, skip, longRun, shortRun);
            // Whole, and cut anywhere.
            const size_t cuts[] = {samples.size(), Draw(rng) % samples.size(), Draw(rng) % samples.size()};
            for (const size_t count : cuts) {
                for (const Settings& s : AllSettings(std::vector<int32_t>{static_cast<int32_t>(skip)},
                                                     std::vector<int32_t>{0, 20})) {
                    SCOPED_TRACE(Describe(s) + ", marks " + std::to_string(longRun) + "/" +
                                 std::to_string(shortRun) + ", round " + std::to_string(round) + ", cut at " +
                                 std::to_string(count));
                    Pair pair(samples, count, s);
                    for (;;) {
                        const uint32_t found = cassix::FindTapeMark(pair.context, longRun, shortRun);
                        ASSERT_EQ(found, ref::FindTapeMark(pair.reference, longRun, shortRun));
                        ASSERT_TRUE(pair.SameState());
                        if (found != 0) break;
                    }
                }
            }
        }
    }
}

// Long trains of pulses that are each a pulse of their own (no edge closer
// than skip + 3 to the one before), so that the search counts them many
// words at a time, with a glitch now and then that stops it, and dead-band
// samples at the first and last sample of words, where the level that hold
// mode carries crosses from one word into the next.
//
// Dense trains have every pulse as short as a pulse of its own can be (skip
// + 3 samples), so that words hold as many as they can and a run reaches its
// length at the last moment the count may leave it to the end.
Samples RegularTrain(Rng& rng, size_t skip, int longRun, int shortRun, bool dense = false) {
    Samples samples;
    auto pulse = [&](bool isLong) {
        const size_t leading = dense ? (isLong ? skip + 2 : 1)
                                     : (isLong ? skip + 2 + Draw(rng) % 4 : 1 + Draw(rng) % (skip + 1));
        const size_t trailing =
            dense ? skip + 3 - leading : std::max<size_t>(skip + 3, leading + 1) - leading + Draw(rng) % 5;
        const bool glitch = Draw(rng) % 500 == 0;
        for (size_t i = 0; i < leading; ++i) samples.push_back(SampleOf(rng, 1, 0.0));
        for (size_t i = 0; i < trailing; ++i) samples.push_back(SampleOf(rng, glitch && i == 1 ? 1 : 0, 0.0));
    };
    // Half the time exactly the length that counts, else one more or less.
    auto around = [&](int length) {
        return Draw(rng) % 2 == 0 ? length : std::max(0, length - 1 + static_cast<int>(Draw(rng) % 3));
    };
    // Data, gaps of about the length that counts, and marks of about theirs.
    for (int segment = 0; segment < 40; ++segment) {
        for (int i = static_cast<int>(50 + Draw(rng) % 250); i > 0; --i) pulse(Draw(rng) % 3 != 0);
        for (int i = around(100); i > 0; --i) pulse(false);
        for (int i = around(longRun); i > 0; --i) pulse(true);
        for (int i = around(shortRun); i > 0; --i) pulse(false);
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t place = i % cassix::kWordSamples;
        if ((place == 0 || place == 63) && Draw(rng) % 8 == 0) samples[i] = 128;
    }
    return samples;
}

TEST(DecoderDifferential, MarkSearchesOnLongRegularTrains) {
    Rng rng(6);
    struct Train {
        size_t skip;
        bool dense;
    };
    // Dense with skip 6: eight pulses to a word at most, and runs of whole
    // multiples of eight among the lengths.
    for (const Train train : {Train{0, false}, Train{3, false}, Train{6, false}, Train{20, false}, Train{62, false},
                              Train{6, true}, Train{6, true}, Train{1, true}}) {
        const size_t skip = train.skip;
        const int longRun = train.dense ? 8 * (2 + static_cast<int>(Draw(rng) % 4))
                                        : 5 + static_cast<int>(Draw(rng) % 36);
        const int shortRun = 1 + static_cast<int>(Draw(rng) % 40);
        const Samples upright = RegularTrain(rng, skip, longRun, shortRun, train.dense);
        // The same train upside down, the dead-band samples in the dead band
        // still: pulses that lead low go through every path that pulses
        // leading high do.
        Samples mirrored = upright;
        for (uint8_t& sample : mirrored) sample = sample == 128 ? 128 : static_cast<uint8_t>(255 - sample);
        const size_t cuts[] = {upright.size(), upright.size() / 2 + Draw(rng) % (upright.size() / 2)};
        for (int side = 0; side < 2; ++side) {
            const Samples& samples = side == 0 ? upright : mirrored;
            for (const size_t count : cuts) {
                for (const Settings& s :
                     AllSettings(std::vector<int32_t>{static_cast<int32_t>(skip)}, std::vector<int32_t>{20})) {
                    SCOPED_TRACE(Describe(s) + ", marks " + std::to_string(longRun) + "/" + std::to_string(shortRun) +
                                 ", cut at " + std::to_string(count) + (side == 0 ? "" : ", upside down"));
                    Pair pair(samples, count, s);
                    int found = 0;
                    for (;;) {
                        const uint32_t result = cassix::FindTapeMark(pair.context, longRun, shortRun);
                        ASSERT_EQ(result, ref::FindTapeMark(pair.reference, longRun, shortRun));
                        ASSERT_TRUE(pair.SameState());
                        if (result != 0) break;
                        ++found;
                    }
                    // Guards the generator: the settings it was made for find marks.
                    if (s.polarity == side && s.holdMode == 1) {
                        EXPECT_GE(found, 5);
                    }
                }
            }
        }
    }
}

// A gap, a stretch of alternating long and short pulses, and a mark of 40
// long pulses with an extra edge at the second sample of a word inside the
// mark's pulse markPulse, five samples after that pulse's edge at the end of
// the word before: no pulse of its own, so the mark stands. The words are
// passed many at a time up to it, and only the close check that crosses from
// one word into the next stops them there.
Samples MarkWithCloseEdgeAcrossWords(Rng& rng, int dataPulses, size_t markPulse) {
    Samples samples;
    auto pulse = [&](size_t leading, size_t trailing) {
        for (size_t i = 0; i < leading; ++i) samples.push_back(SampleOf(rng, 1, 0.0));
        for (size_t i = 0; i < trailing; ++i) samples.push_back(SampleOf(rng, 0, 0.0));
    };
    // Long: the decision sample, seven after the edge, is still high.
    auto data = [&](bool isLong) { isLong ? pulse(9, 7) : pulse(2, 8); };
    for (int i = 0; i < 120; ++i) data(false);
    for (int i = 0; i < dataPulses; ++i) data(i % 2 == 0);
    // The mark's pulse markPulse starts four samples before a word ends.
    const size_t markStart = samples.size() + 16 * markPulse;
    const size_t pad = (cassix::kWordSamples + 60 - markStart % cassix::kWordSamples) % cassix::kWordSamples;
    for (size_t i = 0; i < pad; ++i) samples.push_back(SampleOf(rng, 0, 0.0));
    const size_t broken = samples.size() + 16 * markPulse;
    for (int i = 0; i < 40; ++i) data(true);
    samples[broken + 4] = SampleOf(rng, 0, 0.0);
    for (int i = 0; i < 40; ++i) data(false);
    for (int i = 0; i < 60; ++i) data(i % 2 == 0);
    return samples;
}

// Each of the mark's first pulses; and the mark after ever longer stretches
// (an even count of pulses, so that the mark has 40 long pulses, not 41),
// so that the words passed before it run to every place in the hundreds of
// words that are kept in one piece.
TEST(DecoderDifferential, MarkSearchPastACloseEdgeAcrossWords) {
    Rng rng(9);
    struct Case {
        int dataPulses;
        size_t markPulse;
    };
    std::vector<Case> cases;
    for (size_t markPulse = 0; markPulse < 6; ++markPulse) cases.push_back({300, markPulse});
    for (int dataPulses = 1000; dataPulses < 1600; dataPulses += 4) cases.push_back({dataPulses, 1});
    for (const Case& c : cases) {
        const Samples samples = MarkWithCloseEdgeAcrossWords(rng, c.dataPulses, c.markPulse);
        for (const Settings& s : AllSettings(std::vector<int32_t>{6}, std::vector<int32_t>{20})) {
            SCOPED_TRACE(Describe(s) + ", " + std::to_string(c.dataPulses) + " data pulses, extra edge in pulse " +
                         std::to_string(c.markPulse));
            Pair pair(samples, samples.size(), s);
            const uint32_t result = cassix::FindTapeMark(pair.context, 40, 20);
            ASSERT_EQ(result, ref::FindTapeMark(pair.reference, 40, 20));
            ASSERT_TRUE(pair.SameState());
            if (s.polarity == 0) {
                EXPECT_EQ(result, 0u);
            }
        }
    }
}

TEST(DecoderDifferential, BlockCutAtEverySample) {
    // One short block: gap, mark, two copies of three bytes; every length of
    // it from nothing to all, read as ReadBlock reads it.
    cassix::tape::Pulses pulses;
    cassix::tape::BlockLayout layout;
    layout.gap = 101;
    layout.badFirstCopy = true;
    const cassix::tape::Bytes bytes = {0xA5, 0x00, 0xFF};
    cassix::tape::AppendBlock(pulses, bytes, layout);
    cassix::tape::AppendPulses(pulses, 0, 2);
    cassix::tape::SignalShape shape;
    shape.longPulse = {9, 8};
    shape.shortPulse = {4, 3};
    Samples samples = cassix::tape::PulsesToSamples(pulses, shape);
    // Dead-band samples inside some pulses, so that hold mode matters.
    for (size_t i = 13; i < samples.size(); i += 29) samples[i] = 128;
    for (const Settings& s : {Settings{0, 0, 0, 6, 20, 0}, Settings{0, 1, 0, 6, 20, 1}, Settings{1, 0, 1, 4, 20, 0},
                              Settings{0, 1, 1, 0, 0, 0}}) {
        SCOPED_TRACE(Describe(s));
        for (size_t count = 0; count <= samples.size(); ++count) {
            SCOPED_TRACE("cut at " + std::to_string(count));
            Pair pair(samples, count, s);
            uint8_t fast[3] = {}, plain[3] = {};
            ASSERT_EQ(cassix::ReadBlock(pair.context, 40, 40, fast, 3),
                      ref::ReadBlock(pair.reference, 40, 40, plain, 3));
            ASSERT_TRUE(pair.SameState());
            ASSERT_EQ(0, std::memcmp(fast, plain, sizeof fast));
        }
    }
}

TEST(DecoderDifferential, PulsesOfARecordingCutAtEverySample) {
    // Pulse by pulse over a short irregular signal, cut at every length: the
    // end met in every part of a pulse, in every word position.
    Rng rng(4);
    Samples samples = PulseSignal(rng, 60, 0.2);
    samples.resize(std::min<size_t>(samples.size(), 1200));
    // A decision point in the edge's word or the next, and one past both.
    const int32_t skips[] = {3, 63};
    const int32_t thresholds[] = {20};
    for (const Settings& s : AllSettings(skips, thresholds)) {
        SCOPED_TRACE(Describe(s));
        for (size_t count = 0; count <= samples.size(); ++count) {
            SCOPED_TRACE("cut at " + std::to_string(count));
            Pair pair(samples, count, s);
            for (;;) {
                const int pulse = cassix::ReadPulse(pair.context);
                ASSERT_EQ(pulse, ref::ReadPulse(pair.reference));
                ASSERT_TRUE(pair.SameState());
                if (pulse < 0) break;
            }
        }
    }
}

}  // namespace
