// The reader's front end and pulse tracker: a tape's pulses rendered as a
// float recording, at many rates, shapes, speeds and kinds of damage, must
// come back as exactly the pulses that were written, each at its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"
#include "front_end.h"
#include "pulse_compare.h"
#include "pulses.h"
#include "reader_tape.h"

namespace {

using cassix::reader::Edge;
using cassix::reader::Pulse;
using cassix::tape::Pulses;

constexpr double kWriterRate = 22050.0;

// A pulse shape in samples at the writer's rate, as the library's suites
// write them.
struct Shape {
    double longLead, longTrail, shortLead, shortTrail;
};
constexpr Shape kDefault{10, 11, 5, 6};

struct Damage {
    double speed = 1.0;      // pulses last 1 / speed as long
    double driftTo = 0;      // the speed at the tape's end, from speed at its start; 0: none
    double wowShare = 0;     // peak speed deviation, as a share
    double wowHz = 0;
    double dropoutAt = -1;   // seconds; 40 ms at -40 dB
    double dcOffset = 0;
    double noiseRms = 0;     // white noise, against a signal of amplitude 0.5
    int azimuthSamples = 0;  // a second channel this many samples late
    double humAmplitude = 0;  // 50 Hz
    double gainSwingDb = 0;   // an automatic gain control pumping at 3 Hz
    bool noiseOnlyFirst = false;  // two channels, the first one noise alone
    double clickEvery = 0;        // seconds between clicks of 0.3 ms at three times the signal
    bool wholeSamples = false;    // every edge moved to the nearest sample, as a plain rate conversion does
};

struct Case {
    std::string name;
    double rate;
    Shape shape;
    int polarity;
    Damage damage;
};

// A small deterministic generator for the noise, the same on every
// standard library.
struct Noise {
    uint64_t state;
    double Uniform() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    }
    double Gauss() { return std::sqrt(-2.0 * std::log(Uniform())) * std::cos(2.0 * std::numbers::pi * Uniform()); }
};

struct Rendered {
    std::vector<float> frames;  // interleaved
    int channels = 1;
    std::vector<double> starts;  // each written pulse's leading edge, seconds
};

// Each run of the square wave is averaged over the samples it covers (sample
// n stands for the instant n / rate and the half sample either side), which
// places edges between samples as a recording of a real edge would.
Rendered Render(const Pulses& pulses, const Case& c) {
    const double leadIn = 0.02;
    const Damage& d = c.damage;
    std::vector<double> level;
    std::vector<double> starts;
    double t = leadIn;  // seconds
    auto add = [&](double seconds, double value) {
        double from = t * c.rate + 0.5, to = (t + seconds) * c.rate + 0.5;
        if (d.wholeSamples) {
            from = std::round(from);
            to = std::round(to);
        }
        const size_t last = static_cast<size_t>(to) + 1;
        if (level.size() < last + 1) level.resize(last + 1, 0.0);
        for (size_t n = static_cast<size_t>(from); n <= last && static_cast<double>(n) < to; ++n) {
            const double lo = std::max(from, static_cast<double>(n));
            const double hi = std::min(to, static_cast<double>(n) + 1.0);
            if (hi > lo) level[n] += value * (hi - lo);
        }
        t += seconds;
    };
    const double high = c.polarity == 0 ? 0.5 : -0.5;
    for (size_t i = 0; i < pulses.size(); ++i) {
        const uint8_t kind = pulses[i];
        const double along = static_cast<double>(i) / static_cast<double>(pulses.size());
        const double speed = d.driftTo > 0 ? d.speed + (d.driftTo - d.speed) * along : d.speed;
        const double scale = 1.0 / (speed * (1.0 + d.wowShare * std::sin(2.0 * std::numbers::pi * d.wowHz * t)));
        const double lead = (kind ? c.shape.longLead : c.shape.shortLead) / kWriterRate * scale;
        const double trail = (kind ? c.shape.longTrail : c.shape.shortTrail) / kWriterRate * scale;
        starts.push_back(t);
        add(lead, high);
        add(trail, -high);
    }
    level.resize(level.size() + static_cast<size_t>(0.02 * c.rate), 0.0);

    Rendered out;
    out.starts = starts;
    out.channels = d.azimuthSamples != 0 || d.noiseOnlyFirst ? 2 : 1;
    const size_t frames = level.size();
    out.frames.resize(frames * static_cast<size_t>(out.channels));
    Noise noise{12345};
    for (size_t n = 0; n < frames; ++n) {
        const double seconds = static_cast<double>(n) / c.rate;
        double gain = d.dropoutAt >= 0 && seconds >= d.dropoutAt && seconds < d.dropoutAt + 0.04 ? 0.01 : 1.0;
        gain *= std::pow(10.0, d.gainSwingDb / 20.0 * std::sin(2.0 * std::numbers::pi * 3.0 * seconds));
        double hum = d.humAmplitude * std::sin(2.0 * std::numbers::pi * 50.0 * seconds);
        if (d.clickEvery > 0) {
            const double since = std::fmod(seconds, d.clickEvery);
            if (since < 3e-4) hum += 1.5 * std::sin(std::numbers::pi * since / 3e-4);
        }
        for (int ch = 0; ch < out.channels; ++ch) {
            const size_t delay = ch == 0 ? 0 : static_cast<size_t>(d.azimuthSamples);
            double v = n >= delay ? level[n - delay] : 0.0;
            if (d.noiseOnlyFirst && ch == 0) v = 0.0;
            out.frames[n * static_cast<size_t>(out.channels) + static_cast<size_t>(ch)] =
                static_cast<float>(gain * v + hum + d.dcOffset + d.noiseRms * noise.Gauss());
        }
    }
    return out;
}

struct Tracked {
    std::vector<Pulse> pulses;
    double speed = 0;
    size_t ambiguous = 0;
    cassix::reader::Levels levels;
};

Tracked Track(const Rendered& r, double rate, int polarity, int channel = -1) {
    auto frontEnd = cassix::reader::MakeFrontEnd(rate, r.channels, channel);
    auto tracker = cassix::reader::MakePulseTracker(polarity == 0, 1.0 / rate);
    std::vector<Edge> edges;
    Tracked out;
    const size_t channels = static_cast<size_t>(r.channels);
    const size_t total = r.frames.size() / channels;
    // Pieces of an awkward size, as a file is read.
    for (size_t at = 0; at < total; at += 1531) {
        const size_t count = std::min<size_t>(1531, total - at);
        cassix::reader::PushFrames(*frontEnd, r.frames.data() + at * channels, count, edges);
        cassix::reader::PushEdges(*tracker, edges, out.pulses);
        edges.clear();
    }
    cassix::reader::FlushFrontEnd(*frontEnd, edges);
    cassix::reader::PushEdges(*tracker, edges, out.pulses);
    cassix::reader::FlushTracker(*tracker, out.pulses);
    out.speed = cassix::reader::SpeedOf(*tracker);
    out.ambiguous = cassix::reader::AmbiguousPulses(*tracker);
    out.levels = cassix::reader::LevelsOf(*frontEnd);
    return out;
}

Pulses TestTape() {
    const cassix::tape::Bytes body = cassix::tape::PatternBytes(200, 7);
    const cassix::tape::Bytes header = cassix::tape::MakeHeader(200, 5);
    cassix::tape::TapeLayout layout;
    layout.header.gap = 400;
    layout.body.gap = 200;
    return cassix::tape::TapePulses(header, body, layout);
}

// The writer's own 8-bit recording at its own rate, as the library reads it.
Rendered WriterSamples(const Pulses& pulses, const Case& c) {
    cassix::tape::SignalShape shape;
    shape.longPulse = {static_cast<size_t>(c.shape.longLead), static_cast<size_t>(c.shape.longTrail)};
    shape.shortPulse = {static_cast<size_t>(c.shape.shortLead), static_cast<size_t>(c.shape.shortTrail)};
    shape.polarity = c.polarity;
    shape.leadIn = 300;
    Rendered out;
    for (uint8_t sample : cassix::tape::PulsesToSamples(pulses, shape)) {
        out.frames.push_back((static_cast<float>(sample) - 128.0f) / 128.0f);
    }
    out.frames.resize(out.frames.size() + 300, 0.0f);  // the silence after it
    for (size_t i = 0; i < pulses.size(); ++i) {
        out.starts.push_back(static_cast<double>(cassix::tape::SampleOffsetOf(pulses, i, shape)) / kWriterRate);
    }
    return out;
}

cassix::testing::PulseComparison Compare(const Case& c, bool writerSamples = false, int channel = -1) {
    const Pulses written = TestTape();
    const Rendered r = writerSamples ? WriterSamples(written, c) : Render(written, c);
    const std::vector<Pulse> read = Track(r, c.rate, c.polarity, channel).pulses;
    const double shortSeconds = (c.shape.shortLead + c.shape.shortTrail) / kWriterRate / c.damage.speed;
    return cassix::testing::ComparePulses(written, r.starts, read, 0.3 * shortSeconds);
}

// Every written pulse comes back once, in order, of its kind, at its place.
void ExpectSamePulses(const Case& c, float clearMargin, bool writerSamples = false, int channel = -1) {
    const cassix::testing::PulseComparison comparison = Compare(c, writerSamples, channel);
    for (const cassix::testing::PulseMismatch& m : comparison.mismatches) {
        ADD_FAILURE() << c.name << ": pulse " << m.index << " at " << m.seconds << " s "
                      << (m.kind == m.kLost ? "lost" : m.kind == m.kExtra ? "extra" : "misjudged") << ", margin "
                      << m.margin;
        if (&m - comparison.mismatches.data() == 4) break;
    }
    EXPECT_GE(comparison.smallestMargin, clearMargin) << c.name << " at " << comparison.smallestAt << " s";
}

// The shapes the library's suites decode, at the writer's rate, clean.
TEST(ReaderPulses, EveryShapeTheLibraryReadsIsReadWithAClearMargin) {
    std::vector<std::pair<Shape, int>> shapes = {
        {kDefault, 0},       {{6, 6, 3, 3}, 0},  {{20, 18, 9, 10}, 0}, {{10, 2, 5, 4}, 0},
        {{8, 9, 4, 4}, 1},   {{16, 14, 8, 10}, 0}, {{10, 6, 5, 6}, 0},  {{10, 5, 5, 5}, 0},
        {{3, 2, 1, 3}, 0},   {{9, 8, 4, 3}, 0},  {kDefault, 1},       {{6, 6, 5, 5}, 0},
        {{13, 13, 2, 2}, 1}, {{6, 13, 5, 2}, 0}, {{13, 6, 2, 5}, 1},
    };
    // And some of the random ones of the differential suite: long runs of 6
    // to 13 samples, short ones of 2 to 5.
    Noise draw{99};
    auto pick = [&](int from, int to) { return from + std::floor(draw.Uniform() * (to - from + 1)); };
    for (int i = 0; i < 8; ++i) {
        shapes.push_back({{pick(6, 13), pick(6, 13), pick(2, 5), pick(2, 5)}, i % 2});
    }
    for (const auto& [shape, polarity] : shapes) {
        const std::string name = std::to_string(static_cast<int>(shape.longLead)) + "," +
                                 std::to_string(static_cast<int>(shape.longTrail)) + ";" +
                                 std::to_string(static_cast<int>(shape.shortLead)) + "," +
                                 std::to_string(static_cast<int>(shape.shortTrail)) + " polarity " +
                                 std::to_string(polarity);
        ExpectSamePulses({name, kWriterRate, shape, polarity, {}}, 0.3f, true);
    }
}

TEST(ReaderPulses, RatesSpeedsAndDamage) {
    Damage slow, fast, wow, flutter, drift, dropout, offset, noise, azimuth, hum, pumping, stereoNoise, whole;
    slow.speed = 0.6;
    fast.speed = 1.4;
    wow.wowShare = 0.015;
    wow.wowHz = 0.5;
    flutter.wowShare = 0.015;
    flutter.wowHz = 12;
    drift.speed = 0.97;
    drift.driftTo = 1.03;
    dropout.dropoutAt = 1.3;
    offset.dcOffset = 0.25;
    noise.noiseRms = 0.12;
    azimuth.azimuthSamples = 3;
    hum.humAmplitude = 0.3;  // -4 dB against the pulses
    pumping.gainSwingDb = 10;
    stereoNoise.noiseRms = 0.35;  // 3 dB signal-to-noise on each channel
    stereoNoise.azimuthSamples = 2;
    whole.wholeSamples = true;
    const std::vector<Case> cases = {
        {"8 kHz", 8000, kDefault, 0, {}},
        {"11 kHz", 11025, kDefault, 1, {}},
        {"11 kHz on whole samples", 11025, kDefault, 0, whole},
        {"8 kHz on whole samples", 8000, kDefault, 1, whole},
        {"44.1 kHz", 44100, kDefault, 0, {}},
        {"96 kHz", 96000, kDefault, 1, {}},
        {"speed 0.6", 44100, kDefault, 0, slow},
        {"speed 1.4", 44100, kDefault, 0, fast},
        {"speed 1.4 at 11 kHz", 11025, kDefault, 0, fast},
        {"wow 1.5 % at 0.5 Hz", 44100, kDefault, 0, wow},
        {"flutter 1.5 % at 12 Hz", 44100, kDefault, 1, flutter},
        {"drift 0.97 to 1.03", 44100, kDefault, 0, drift},
        {"dropout 40 ms at -40 dB", 44100, kDefault, 0, dropout},
        {"DC offset", 22050, kDefault, 1, offset},
        {"white noise", 44100, kDefault, 0, noise},
        {"azimuth 3 samples", 44100, kDefault, 0, azimuth},
        {"50 Hz hum at -4 dB", 44100, kDefault, 0, hum},
        {"gain pumping 10 dB", 44100, kDefault, 1, pumping},
        {"stereo noise at 3 dB", 44100, kDefault, 0, stereoNoise},
    };
    // Edges on whole samples at a low rate jitter by a sample, a tenth of a
    // long pulse at 8,000 a second: that much margin goes.
    for (const Case& c : cases) ExpectSamePulses(c, c.damage.wholeSamples ? 0.2f : 0.25f);
}

}  // namespace

namespace {

// A click at three times the signal hides the pulse under it; what the
// reader makes of that stays next to the click.
TEST(ReaderPulses, ClicksDamageOnlyThePulsesUnderThem) {
    Damage d;
    d.clickEvery = 0.25;
    for (int polarity : {0, 1}) {
        const Case c{"clicks", 44100, kDefault, polarity, d};
        const cassix::testing::PulseComparison comparison = Compare(c);
        const double clicks = std::floor(Render(TestTape(), c).starts.back() / d.clickEvery);
        EXPECT_LE(static_cast<double>(comparison.mismatches.size()), clicks);
        for (const cassix::testing::PulseMismatch& m : comparison.mismatches) {
            const double since = std::fmod(m.seconds, d.clickEvery);
            EXPECT_TRUE(since < 2e-3 || since > d.clickEvery - 2e-3) << m.seconds;
        }
    }
}

TEST(ReaderPulses, OneChannelAloneWhenAsked) {
    Damage deadLeft;
    deadLeft.noiseOnlyFirst = true;
    deadLeft.noiseRms = 0.05;
    ExpectSamePulses({"channel 1 alone", 44100, kDefault, 0, deadLeft}, 0.3f, false, 1);
}

// The wrong polarity measures a trailing run and the next leading run as one
// pulse: between a long and a short pulse that lands on the boundary.
TEST(ReaderPulses, TheWrongPolarityHasTheAmbiguousPulsesAndTheSpeedIsMeasured) {
    for (double speed : {0.6, 1.0, 1.4}) {
        Damage d;
        d.speed = speed;
        const Case c{"speed", 44100, kDefault, 0, d};
        const Rendered r = Render(TestTape(), c);
        const Tracked right = Track(r, c.rate, 0);
        const Tracked wrong = Track(r, c.rate, 1);
        EXPECT_LT(right.ambiguous, 10u) << speed;
        EXPECT_GT(wrong.ambiguous, 1000u) << speed;
        EXPECT_NEAR(right.speed, speed, 0.01 * speed);
    }
}

// A damaged float file's NaN and infinities, before the tape and amid its
// gap, cost the pulses they replace and no more.
TEST(ReaderPulses, NotANumberIsReadAsSilence) {
    const Case c{"NaN", 44100, kDefault, 0, {}};
    const Pulses written = TestTape();
    Rendered r = Render(written, c);
    r.channels = 2;
    std::vector<float> stereo;
    for (float v : r.frames) stereo.insert(stereo.end(), {v, v});
    const size_t gapFrame = static_cast<size_t>(r.starts[200] * c.rate);
    for (size_t at : {size_t{100}, gapFrame}) {
        for (size_t i = 0; i < 40; ++i) stereo[2 * (at + i) + (i % 2)] = i % 3 ? NAN : INFINITY;
    }
    r.frames = stereo;
    const std::vector<Pulse> read = Track(r, c.rate, 0).pulses;
    const cassix::testing::PulseComparison comparison =
        cassix::testing::ComparePulses(written, r.starts, read, 0.3 * 11.0 / kWriterRate);
    const auto elsewhere = std::count_if(comparison.mismatches.begin(), comparison.mismatches.end(),
                                         [&](const auto& m) { return std::fabs(m.seconds - r.starts[200]) > 2e-3; });
    EXPECT_EQ(elsewhere, 0);
    EXPECT_GT(comparison.smallestMargin, 0.3f);
}

TEST(ReaderPulses, LevelsOfTheRawSamples) {
    Damage offset;
    offset.dcOffset = 0.25;
    Rendered r = Render(TestTape(), {"offset", 22050, kDefault, 0, offset});
    // A tenth of the recording driven into clipping.
    const size_t tenth = r.frames.size() / 10;
    for (size_t i = 0; i < tenth; ++i) r.frames[i] = std::clamp(r.frames[i] * 4.0f, -1.0f, 1.0f);
    const cassix::reader::Levels levels = Track(r, 22050, 0).levels;
    EXPECT_FLOAT_EQ(levels.peak, 1.0f);
    // The offset, less what the pulses' longer trailing runs take off it.
    EXPECT_NEAR(levels.dcOffset, 0.21, 0.02);
    // Every sample of the clipped tenth sits at full scale.
    EXPECT_NEAR(levels.clippedFraction, 0.1, 0.002);
}

}  // namespace

namespace {

// A sound card's buffer zeroed over a short pulse and the long one after
// it (from two samples before them, for as long as both): through the
// silence the filters make a long pulse and a short one, as clear as any,
// so the byte keeps its count of 1 bits and its copy its checksum. With the other copy lost at that byte too, the reader
// must fail the header, not settle it with the two bits swapped.
TEST(ReaderPulses, PulsesMadeUpInASilenceAreNotRead) {
    const cassix::tape::Bytes header = cassix::tape::MakeHeader(20, 5);
    const cassix::tape::Bytes body = cassix::tape::PatternBytes(20, 7);
    cassix::tape::TapeLayout layout;
    layout.header.gap = 400;
    layout.body.gap = 200;
    const Pulses pulses = cassix::tape::TapePulses(header, body, layout);
    const cassix::testing::CopyPlaces places = cassix::testing::PlacesOf(layout, body.size());
    const std::vector<uint8_t> clean = cassix::tape::PulsesToSamples(pulses);
    size_t tried = 0;
    for (size_t byte = 10; byte < 120 && tried < 12; byte += 3) {
        // Data pulses bit and bit + 1 short then long: swapped, the count stays.
        size_t bit = 1;
        while (bit < 8 && !(((header[byte] >> (8 - bit)) & 1) == 0 && ((header[byte] >> (7 - bit)) & 1) == 1)) ++bit;
        if (bit == 8) continue;
        ++tried;
        SCOPED_TRACE(byte);
        std::vector<uint8_t> samples = clean;
        const size_t pair = cassix::tape::SampleOffsetOf(pulses, cassix::testing::PulseOf(places.header[0], byte, bit));
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(pair - 2), 11 + 21, uint8_t{128});
        const size_t from = cassix::tape::SampleOffsetOf(pulses, cassix::testing::PulseOf(places.header[1], byte - 1, 0));
        const size_t to = cassix::tape::SampleOffsetOf(pulses, cassix::testing::PulseOf(places.header[1], byte + 2, 0));
        std::fill(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to),
                  uint8_t{128});
        std::vector<float> frames;
        for (uint8_t sample : samples) frames.push_back((static_cast<float>(sample) - 128.0f) / 128.0f);
        const cassix::reader::Account account = cassix::reader::ReadSamples(frames, 1, kWriterRate);
        ASSERT_FALSE(account.programs.empty());
        const cassix::reader::BlockAccount& read = account.programs[0].header;
        if (read.status != cassix::reader::BlockStatus::kFailed) {
            EXPECT_EQ(read.bytes, header) << cassix::reader::StatusName(read.status);
        }
    }
    EXPECT_GE(tried, 4u);
}

}  // namespace
