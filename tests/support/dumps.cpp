/*
 * Renders a made-up cassette recording with seeded damage and writes it through libsndfile. A Dump
 * passes through LayoutOf, which turns its images into pulses and applies slips, LayOut, which
 * turns the pulses into timed edges under the speed and polarity damage, and Play, which turns the
 * edges into samples for one channel. Render then applies the rest of the damage in list order,
 * keeping a log of inserted and removed samples so that a Spot named by byte can still be found.
 * Random draws come from generators seeded by the dump's seed and the damage's index, which makes
 * a recording repeatable. RenderFrames and WriteDump deliver the result, and Describe puts the
 * damage into words.
 */
#include "dumps.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace cassix::dumps {
namespace {

constexpr double kPi = std::numbers::pi;
// The rate the writer's pulse shapes are counted in.
constexpr double kWriterRate = 22050.0;
// Silence before the first pulse and after the last, as a dump has.
constexpr double kTailSeconds = 0.25;
// The square wave's amplitude before damage: about -7 dBFS, headroom for
// hum and noise on top.
constexpr double kAmplitude = 0.45;
// Oversampling for the playback model, so that edges land between output
// samples as a deck's analogue signal does.
constexpr double kRenderRateFloor = 176400.0;

// splitmix64: small, seedable and the same on every platform, unlike the
// standard library's distributions.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    // Each call advances the state, so the number and order of draws decide what follows: an extra
    // draw in one damage changes the rest of that damage's noise, though not another's, which has
    // a generator of its own.
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits are as many as a double holds exactly, so rounding cannot lift the result to
    // 1. ApplyClicks relies on that when it takes the logarithm of 1 minus this value.
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }  // [0, 1)
    // The Box-Muller transform, keeping only the cosine half: two uniform draws give one normal
    // value of mean 0 and variance 1.
    double Gaussian() {
        // A draw of exactly 0 would give the logarithm minus infinity; the floor limits the result
        // to about 37 instead.
        const double u = std::max(Uniform(), 1e-300);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * Uniform());
    }
};

// The seed fills the upper half and a multiple of the index is mixed over it, so two damages of
// the same kind in one dump get different noise. The index is the place in the whole damage list,
// which means that moving a damage to another place changes what it draws.
uint64_t SeedFor(uint32_t seed, size_t index) {
    return (static_cast<uint64_t>(seed) << 32) ^ (0xD1B54A32D192ED03ull * (index + 1));
}

// A second-order filter section with its two delay values. The defaults pass the input through
// unchanged, and the delays start at zero, as after silence.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    // Transposed direct form II: y must be computed first, and z1 must take the old z2 before z2
    // is replaced. The coefficients are expected to be divided by a0 already, as Section does.
    double Step(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

enum class Shape { kLowPass, kHighPass, kAllPass };

// The usual second-order sections of the audio cookbook.
Biquad Section(Shape shape, double hz, double q, double rate) {
    // The corner is held below half the rate. At half the rate the sine in alpha reaches 0, and
    // past it alpha turns negative and the filter unstable. A corner of 6000 Hz at a rate of 11025
    // Hz, for example, becomes 5402 Hz.
    const double w = 2.0 * kPi * std::min(hz, 0.49 * rate) / rate;
    const double cosw = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    Biquad f;
    switch (shape) {
        case Shape::kLowPass:
            f.b0 = (1.0 - cosw) / 2.0;
            f.b1 = 1.0 - cosw;
            f.b2 = (1.0 - cosw) / 2.0;
            break;
        case Shape::kHighPass:
            f.b0 = (1.0 + cosw) / 2.0;
            f.b1 = -(1.0 + cosw);
            f.b2 = (1.0 + cosw) / 2.0;
            break;
        case Shape::kAllPass:
            // The numerator is the denominator in reverse order, which gives a gain of 1 at every
            // frequency and leaves only the phase changed.
            f.b0 = 1.0 - alpha;
            f.b1 = -2.0 * cosw;
            f.b2 = 1.0 + alpha;
            break;
    }
    // Dividing by a0 here spares Step a division per sample; a1 and a2 below are divided as they
    // are set.
    f.b0 /= a0;
    f.b1 /= a0;
    f.b2 /= a0;
    f.a1 = -2.0 * cosw / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

// One over the square root of 2, the Q at which a single second-order section is a Butterworth
// filter, 3 dB down at its corner.
constexpr double kButterworthQ = 0.7071067811865476;
// A fourth-order Butterworth as two sections.
constexpr double kButterworth4Q[2] = {0.5411961001461970, 1.3065629648763766};

// The section is taken by value, so its delays start afresh from the caller's copy and nothing
// carries over to the next channel or pass. FilterZeroPhase needs this for its backward run.
void Filter(std::vector<double>& x, Biquad f) {
    for (double& v : x) v = f.Step(v);
}

// Forward, then backward: the magnitude squared and no phase at all, as a
// linear-phase filter with its delay taken out gives (sox's sinc).
void FilterZeroPhase(std::vector<double>& x, const Biquad& f) {
    Filter(x, f);
    std::reverse(x.begin(), x.end());
    Filter(x, f);
    std::reverse(x.begin(), x.end());
}

struct Edge {
    double seconds;
    double level;  // the level from this instant on
};

// Insertions and removals, in the order they were made, so that a place
// named before them can still be found after them.
struct Edits {
    // One change of length. Its place counts in the sequence as it stood after the edits before it
    // in the list, not in the original one.
    struct Edit {
        size_t at;
        ptrdiff_t delta;  // positive: that many inserted at `at`; negative: removed from `at` on
    };
    std::vector<Edit> list;

    // Carries a place through the edits in turn. A place at or after an insertion moves behind it,
    // and a place inside a removed stretch lands where the removal began. With 10 inserted at 100
    // and then 20 removed from 50, place 105 goes to 115 and then 95, while place 60 ends at 50.
    size_t Map(size_t n) const {
        for (const Edit& e : list) {
            if (n < e.at) continue;
            if (e.delta >= 0) {
                n += static_cast<size_t>(e.delta);
            } else {
                const size_t removed = static_cast<size_t>(-e.delta);
                n = n >= e.at + removed ? n - removed : e.at;
            }
        }
        return n;
    }
};

// Decibels of amplitude, not of power: -20 dB gives 0.1 and -6 dB about 0.5.
double DbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Where one program lies on the side and how its deck recorded it. The sizes are kept because
// UnslippedIndexOf needs them to step over the header block and to find the second copy.
struct ProgramPlace {
    size_t first = 0;  // its first pulse, before any slip
    tape::TapeLayout tape;
    double speed = 1.0;  // its deck's, against the side's
    double leading = 1.0;  // its pulses' leading level: the deck's polarity and level
    size_t headerBytes = tape::kHeaderBytes;
    size_t bodyBytes = 0;
};

// The tape as pulses. The list already holds the slips, but the programs' first pulses and the
// unslipped count are numbered without them, so such an index must go through slips.Map before it
// is used on the list.
struct Layout {
    tape::Pulses pulses;
    std::vector<ProgramPlace> programs;
    size_t unslipped = 0;  // the pulses before any slip
    Edits slips;
};

// The length of a block in pulses: the gap, the mark with one pulse after it, the lead shorts, two
// copies, and what stands between the copies. A copy takes 9 pulses for each byte and for two
// further byte places, so 300 bytes make 2 * 9 * 302 = 5436 pulses. The sum has to agree with what
// TapePulses lays out, or every spot in a body is displaced.
size_t BlockPulses(const tape::BlockLayout& block, size_t bytes) {
    return block.gap + block.markLong + block.markShort + 1 + block.leadShorts + 2 * 9 * (bytes + 2) + 1 +
           block.copyGap;
}

// The pulse a spot names, as TapePulses lays the tape out, before any slip.
size_t UnslippedIndexOf(const Layout& layout, const Spot& spot) {
    // A program number off either end picks the nearest program. There is at least one, since
    // LayoutOf turns a dump with no side into a side of one.
    const int last = static_cast<int>(layout.programs.size()) - 1;
    const ProgramPlace& program = layout.programs[static_cast<size_t>(std::clamp(spot.program, 0, last))];
    const bool body = spot.block != 0;
    const tape::BlockLayout& block = body ? program.tape.body : program.tape.header;
    const size_t bytes = body ? program.bodyBytes : program.headerBytes;
    // The body block follows directly on the whole header block, both of its copies included.
    size_t index = program.first + (body ? BlockPulses(program.tape.header, program.headerBytes) : 0);
    // A spot in the gap means the gap's first pulse; any other part starts after the gap, and a
    // mark spot ends here, on the mark's first pulse.
    if (spot.part != Part::kGap) index += block.gap;
    if (spot.part == Part::kByte) {
        index += block.markLong + block.markShort + 1 + block.leadShorts;
        if (spot.copy != 0) index += 9 * (bytes + 2) + 1 + block.copyGap;
        // Nine pulses to a byte: byte 20, pulse 3 lies 183 pulses into its copy. The limit of
        // bytes + 1 lets a spot name the two places after the data, and a larger number falls back
        // to the last of them.
        index += 9 * std::min(spot.byte, bytes + 1) + static_cast<size_t>(std::clamp(spot.pulse, 0, 8));
    }
    return std::min(index, layout.unslipped);
}

// The index may equal the pulse count, one past the last pulse. That is still a valid place in
// TapeTimes' result and in Timing's starts, which both hold one more entry than there are pulses.
size_t PulseIndexOf(const Layout& layout, const Spot& spot) {
    return std::min(layout.slips.Map(UnslippedIndexOf(layout, spot)), layout.pulses.size());
}

// Pulses lost or added in one place, as a deck's bad patch or a crease
// makes them.
void ApplySlip(Layout& layout, const Damage& d, Random& random) {
    // The place is found through the slips made so far, so a spot still means the same byte after
    // an earlier slip has moved it.
    const size_t at = PulseIndexOf(layout, d.spot);
    const auto where = layout.pulses.begin() + static_cast<std::ptrdiff_t>(at);
    if (d.a < 0) {
        // No more pulses are lost than are left on the tape, and the edit records the number
        // really removed.
        const size_t lost = std::min(static_cast<size_t>(-d.a), layout.pulses.size() - at);
        layout.pulses.erase(where, where + static_cast<std::ptrdiff_t>(lost));
        layout.slips.list.push_back({at, -static_cast<ptrdiff_t>(lost)});
        return;
    }
    tape::Pulses added(static_cast<size_t>(d.a));
    for (uint8_t& pulse : added) {
        // A kind of 2 draws a short or long pulse for each one added from the lowest random bit;
        // otherwise 0 adds short pulses and any other value long ones.
        pulse = d.b == 2 ? static_cast<uint8_t>(random.Next() & 1) : static_cast<uint8_t>(d.b != 0);
    }
    layout.pulses.insert(where, added.begin(), added.end());
    layout.slips.list.push_back({at, static_cast<ptrdiff_t>(added.size())});
}

// Lays the programs end to end and then applies the slips. All programs must be in place first,
// because a slip may name any of them, and the log of slips counts in the finished list.
Layout LayoutOf(const Dump& dump) {
    Layout layout;
    std::vector<SideProgram> programs = dump.side;
    // A dump with no side of its own is treated as a side of one program, so the code below has a
    // single path.
    if (programs.empty()) programs.push_back({ImageOf(dump), dump.layout});
    for (const SideProgram& program : programs) {
        ProgramPlace place;
        place.first = layout.pulses.size();
        place.tape = program.layout;
        place.speed = program.speed;
        place.leading = (program.inverted ? -1.0 : 1.0) * DbToGain(program.levelDb);
        const std::span<const uint8_t> all(program.image);
        // An image shorter than a header goes wholly into the header block and leaves the body
        // empty, so the span calls below stay in range.
        place.headerBytes = std::min(all.size(), tape::kHeaderBytes);
        place.bodyBytes = all.size() - place.headerBytes;
        const tape::Pulses pulses =
            tape::TapePulses(all.first(place.headerBytes), all.subspan(place.headerBytes), place.tape);
        layout.pulses.insert(layout.pulses.end(), pulses.begin(), pulses.end());
        layout.programs.push_back(place);
    }
    // Taken before the slips change the length, since UnslippedIndexOf limits its result by this
    // count.
    layout.unslipped = layout.pulses.size();
    // The index runs over the whole damage list and not over the slips alone, because it is also
    // what the seed is made from.
    for (size_t i = 0; i < dump.damage.size(); ++i) {
        if (dump.damage[i].kind != DamageKind::kSlip) continue;
        Random random(SeedFor(dump.seed, i));
        ApplySlip(layout, dump.damage[i], random);
    }
    return layout;
}

// The writer's own pulse shapes, in seconds: the timing a tape has.
const tape::PulseShape& ShapeOf(uint8_t pulse) {
    static const tape::SignalShape shape{};
    return pulse != 0 ? shape.longPulse : shape.shortPulse;
}
double NominalLead(uint8_t pulse) { return static_cast<double>(ShapeOf(pulse).leading) / kWriterRate; }
double NominalTrail(uint8_t pulse) { return static_cast<double>(ShapeOf(pulse).trailing) / kWriterRate; }

// Nominal tape time at the start of every pulse, one more for the end.
std::vector<double> TapeTimes(const tape::Pulses& pulses) {
    std::vector<double> times(pulses.size() + 1);
    double t = 0;
    for (size_t i = 0; i < pulses.size(); ++i) {
        times[i] = t;
        t += NominalLead(pulses[i]) + NominalTrail(pulses[i]);
    }
    times[pulses.size()] = t;
    return times;
}

// The playback speed at nominal tape time t: 1 plays the tape as written,
// above 1 plays it faster (shorter pulses).
struct SpeedModel {
    // The depth is a fraction of the speed and the phase is in radians. The frequency counts
    // cycles per second of nominal tape time, not of the recording.
    struct Wave {
        double depth, hz, phase;
    };
    // One stretched place: its middle and whole width in seconds of nominal tape time, and the
    // fraction of speed lost at the middle.
    struct Slow {
        double centre, seconds, depth;
    };
    double constant = 1.0;
    double driftStart = 1.0, driftEnd = 1.0, length = 1.0;
    std::vector<Wave> waves;
    std::vector<Slow> slows;

    double At(double t) const {
        // The drift runs in a straight line over the length of the tape: from 0.97 to 1.03 it is
        // exactly 1 halfway, so a constant of 1.2 gives 1.2 there.
        double s = constant * (driftStart + (driftEnd - driftStart) * std::clamp(t / length, 0.0, 1.0));
        for (const Wave& w : waves) s *= 1.0 + w.depth * std::sin(2.0 * kPi * w.hz * t + w.phase);
        for (const Slow& slow : slows) {
            const double x = (t - slow.centre) / slow.seconds;
            // A raised cosine, full in the middle and nothing at the edges, so the speed does not
            // jump. With a width of 0.5 s and a depth of 0.15 the factor is 0.85 at the centre and
            // 0.925 an eighth of a second away.
            if (std::abs(x) < 0.5) s *= 1.0 - slow.depth * 0.5 * (1.0 + std::cos(2.0 * kPi * x));
        }
        return s;
    }
};

struct Timing {
    std::vector<Edge> edges;     // in recording time
    std::vector<double> starts;  // each pulse's start in recording time
    double end = 0;
};

// Turns pulses into edges in recording time, dividing each half pulse's nominal length by the
// speed at that point. The speeds are functions of tape time, so a stretch stays with the pulses
// it was put on however fast the tape runs.
Timing LayOut(const Dump& dump, const Layout& layout) {
    const std::vector<double> tapeTimes = TapeTimes(layout.pulses);
    SpeedModel speed;
    speed.length = tapeTimes.back();
    bool inverted = false;
    // The writer's square wave keeps the writer's own timing.
    for (size_t i = 0; i < (dump.writerSamples ? 0 : dump.damage.size()); ++i) {
        const Damage& d = dump.damage[i];
        Random random(SeedFor(dump.seed, i));
        switch (d.kind) {
            case DamageKind::kWow:
                // The percentage becomes a fraction and the starting phase is drawn, so several
                // waves in one dump do not swing in step. Waves multiply with one another, and so
                // do constant speeds, whereas a later drift replaces an earlier one.
                speed.waves.push_back({d.a / 100.0, d.b, 2.0 * kPi * random.Uniform()});
                break;
            case DamageKind::kDrift:
                speed.driftStart = d.a;
                speed.driftEnd = d.b;
                break;
            case DamageKind::kSpeed:
                speed.constant *= d.a;
                break;
            case DamageKind::kStretch:
                speed.slows.push_back({tapeTimes[PulseIndexOf(layout, d.spot)], d.a, d.b});
                break;
            case DamageKind::kInvert:
                // Two inversions cancel. The result is multiplied with each program's own polarity
                // further down.
                inverted = !inverted;
                break;
            default:
                break;
        }
    }
    const double leading = inverted ? -1.0 : 1.0;
    Timing timing;
    timing.edges.reserve(2 * layout.pulses.size() + 1);
    timing.starts.reserve(layout.pulses.size() + 1);
    double now = dump.leadInSeconds;
    // The program whose deck applies to the current pulse. It only moves forward, at the next
    // program's first pulse as mapped through the slips, so pulses lost earlier on the side bring
    // the change of deck forward with them.
    size_t program = 0;
    for (size_t i = 0; i < layout.pulses.size(); ++i) {
        while (program + 1 < layout.programs.size() && layout.slips.Map(layout.programs[program + 1].first) <= i) ++program;
        const ProgramPlace& deck = layout.programs[program];
        const uint8_t pulse = layout.pulses[i];
        const double t = tapeTimes[i];
        timing.starts.push_back(now);
        timing.edges.push_back({now, leading * deck.leading});
        // The speed is sampled in the middle of the half pulse, and the deck's own speed
        // multiplies it: a half of 200 us nominal length at a total speed of 1.25 lasts 160 us.
        // The second half below is sampled at its own middle.
        now += NominalLead(pulse) / (deck.speed * speed.At(t + NominalLead(pulse) / 2));
        timing.edges.push_back({now, -leading * deck.leading});
        now += NominalTrail(pulse) / (deck.speed * speed.At(t + NominalLead(pulse) + NominalTrail(pulse) / 2));
    }
    timing.starts.push_back(now);
    // Brings the level back to 0, so that what follows the last pulse is silence and not a held
    // level.
    timing.edges.push_back({now, 0.0});
    timing.end = now + kTailSeconds;
    return timing;
}

// One channel of the deck's playback: the tape's square wave shifted by
// delay, averaged over each sample of an oversampled grid (edges fall between
// samples), band-limited as head, tape and preamplifier do (a second-order
// high-pass at 80 Hz, a second-order low-pass at 6 kHz), then through the
// sound card's anti-alias filter down to the output rate.
std::vector<double> Play(const Timing& timing, double delay, int rate) {
    // The smallest whole factor that reaches the floor: 4 at 44100 Hz, 8 at 22050 Hz, and 23 at
    // 8000 Hz, which renders at 184000 Hz. It has to be whole because the output simply takes
    // every factor-th sample.
    const int factor = std::max(1, static_cast<int>(std::ceil(kRenderRateFloor / rate)));
    const double fine = static_cast<double>(rate) * factor;
    const size_t frames = static_cast<size_t>(std::ceil(timing.end * rate));
    std::vector<double> x(frames * static_cast<size_t>(factor), 0.0);
    // The next edge and the present level carry over from one sample to the next. The edges are in
    // time order, so one pass over them serves the whole recording.
    size_t next = 0;
    double level = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double from = static_cast<double>(n) / fine;
        const double to = static_cast<double>(n + 1) / fine;
        double sum = 0;
        double at = from;
        while (next < timing.edges.size() && timing.edges[next].seconds + delay < to) {
            // An edge that falls before the sample's start, as a negative delay with no lead-in
            // can give, takes effect at the start; without the limit it would add a stretch of
            // negative length.
            const double edge = std::max(timing.edges[next].seconds + delay, at);
            sum += level * (edge - at);
            at = edge;
            level = timing.edges[next].level;
            ++next;
        }
        sum += level * (to - at);
        // The area times the fine rate is the mean level over the sample. If the level goes from 1
        // to -1 a quarter of the way in, the mean is 0.25 - 0.75 = -0.5, and the sample -0.225.
        x[n] = sum * fine * kAmplitude;
    }
    Filter(x, Section(Shape::kHighPass, 80.0, kButterworthQ, fine));
    Filter(x, Section(Shape::kLowPass, 6000.0, kButterworthQ, fine));
    // The two sections together make the fourth-order filter. They must run before the samples are
    // thinned out below, or what lies above half the output rate would fold back into the band.
    for (double q : kButterworth4Q) Filter(x, Section(Shape::kLowPass, 0.45 * rate, q, fine));
    std::vector<double> out(frames);
    for (size_t i = 0; i < frames; ++i) out[i] = x[i * static_cast<size_t>(factor)];
    return out;
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}


// A raised-cosine gain dip: depth over ms, with 2 ms ramps each side.
void ApplyDropout(std::vector<std::vector<double>>& channels, double centre, double ms, double depthDb, int rate) {
    const double floor = DbToGain(depthDb);
    // Half the width in seconds: the 2000 both halves and converts from milliseconds.
    const double half = ms / 2000.0;
    const double ramp = 0.002;
    for (auto& x : channels) {
        for (size_t n = 0; n < x.size(); ++n) {
            const double t = static_cast<double>(n) / rate;
            // The distance outside the dip's flat part, negative within it; beyond the ramp the
            // sample is left alone.
            const double away = std::abs(t - centre) - half;
            if (away >= ramp) continue;
            const double depth = away <= 0 ? 1.0 : 0.5 * (1.0 + std::cos(kPi * away / ramp));
            // The gain goes between 1 and the floor in linear steps of depth, not in decibels. At
            // -20 dB it is 0.1 across the flat part and 0.55 halfway up a ramp.
            x[n] *= 1.0 - (1.0 - floor) * depth;
        }
    }
}

void ApplyClicks(std::vector<std::vector<double>>& channels, Random& random, double perMinute, double height,
                 double peak, int rate) {
    const size_t frames = channels[0].size();
    const double seconds = static_cast<double>(frames) / rate;
    // The mean distance between clicks in seconds: 120 a minute gives 0.5.
    const double mean = 60.0 / perMinute;
    const double decay = 0.00015 * rate;  // a click rings for a fraction of a millisecond
    // Exponentially distributed gaps, so the clicks fall independently of one another, as in a
    // Poisson process. The logarithm is taken of a value above 0 and up to 1, which keeps the gaps
    // finite.
    for (double t = mean * -std::log(1.0 - random.Uniform()); t < seconds; t += mean * -std::log(1.0 - random.Uniform())) {
        // Between half and the whole of the given height, with a random sign: a height of 3 gives
        // clicks of 1.5 to 3 times the clean signal's peak.
        const double size = height * peak * (0.5 + 0.5 * random.Uniform()) * (random.Uniform() < 0.5 ? -1.0 : 1.0);
        const size_t start = static_cast<size_t>(t * rate);
        // Six time constants, after which the click has faded to about 0.25 % of its size. At
        // 44100 Hz the constant is 6.6 samples and the click 40 samples long.
        const size_t length = static_cast<size_t>(std::ceil(decay * 6));
        for (auto& x : channels) {
            for (size_t k = 0; k < length && start + k < frames; ++k) {
                const double kk = static_cast<double>(k);
                // A fading cosine that first crosses zero after one time constant. The same click
                // goes into each channel, as a fault common to both would.
                x[start + k] += size * std::exp(-kk / decay) * std::cos(kPi * kk / (2.0 * decay));
            }
        }
    }
}

std::vector<double> PinkSource(Random& random, size_t frames) {
    // Paul Kellet's economical pink filter over white noise.
    double b[7] = {};
    std::vector<double> out(frames);
    for (double& v : out) {
        const double w = random.Gaussian();
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        // The last term still holds the previous sample's share here, so it must be renewed only
        // after the sum. The output's absolute level does not matter, because AddScaled sets it.
        v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
    }
    return out;
}

// Adds noise at a given RMS level, measured over the whole noise and not over the part under the
// pulses. The noise must be at least as long as the channel.
void AddScaled(std::vector<double>& x, const std::vector<double>& noise, double rms) {
    // The floor keeps silent or empty noise from dividing by zero.
    const double gain = rms / std::max(Rms(noise), 1e-12);
    for (size_t n = 0; n < x.size(); ++n) x[n] += gain * noise[n];
}

// The recording while it is being damaged. The channels keep one common length, which is why the
// code may take the length of the first for all of them; an edit must therefore change each
// channel alike.
struct Rendered {
    std::vector<std::vector<double>> channels;
    int rate = 0;
};

// Noise for a loss or a pause: white, through a second-order band of the
// given corners (0: no corner), to an RMS level; the same in every channel,
// as it is on the tape. The filters settle on noise before the stretch.
std::vector<double> BandNoise(Random& random, size_t count, double lowHz, double highHz, double rms, int rate) {
    // A fiftieth of a second, 882 samples at 44100 Hz, put in front for the filters to settle on
    // and cut off again below.
    const size_t settle = static_cast<size_t>(rate / 50);
    std::vector<double> noise(count + settle);
    for (double& v : noise) v = random.Gaussian();
    if (lowHz > 0) Filter(noise, Section(Shape::kHighPass, lowHz, kButterworthQ, rate));
    if (highHz > 0) Filter(noise, Section(Shape::kLowPass, highHz, kButterworthQ, rate));
    noise.erase(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(settle));
    // The level is set after filtering and trimming, so it holds for the noise that is left in the
    // band and not for the white noise that went in.
    const double gain = rms / std::max(Rms(noise), 1e-12);
    for (double& v : noise) v *= gain;
    return noise;
}

// A stretch in every channel: samples [from, from + count) set by fill.
template <typename Fill>
void OverStretch(Rendered& out, size_t from, size_t count, Fill fill) {
    for (auto& x : out.channels) {
        // The stretch is cut at the end of the recording, while the offset given to fill still
        // counts from the start that was asked for, so a noise buffer stays aligned.
        const size_t end = std::min(x.size(), from + count);
        for (size_t n = std::min(from, end); n < end; ++n) fill(x[n], n - from);
    }
}

// Samples inserted at `at` in every channel, recorded so that later places
// are still found.
void InsertSamples(Rendered& out, Edits& edits, size_t at, const std::vector<double>& inserted) {
    for (auto& x : out.channels) {
        const size_t where = std::min(at, x.size());
        x.insert(x.begin() + static_cast<std::ptrdiff_t>(where), inserted.begin(), inserted.end());
    }
    // The edit is logged once for all channels. A place exactly at the insertion counts as after
    // it from now on.
    edits.list.push_back({at, static_cast<ptrdiff_t>(inserted.size())});
}

// A sound card's buffer of ms, at least one sample.
size_t BufferOf(double ms, int rate) { return std::max<size_t>(1, static_cast<size_t>(std::lround(ms * rate / 1000.0))); }

void DropSamples(Rendered& out, Edits& edits, size_t at, size_t count) {
    for (auto& x : out.channels) {
        const size_t from = std::min(at, x.size());
        const size_t to = std::min(at + count, x.size());
        x.erase(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // Later places behind the loss move forward by the count, and those within it fall on the
    // join.
    edits.list.push_back({at, -static_cast<ptrdiff_t>(count)});
}

// The count samples before at, played again.
void RepeatSamples(Rendered& out, Edits& edits, size_t at, size_t count) {
    // With less than a whole buffer before the place, or a place past the end, nothing is repeated
    // and no edit is logged.
    if (at < count || at > out.channels[0].size()) return;
    for (auto& x : out.channels) {
        // The samples are copied out first, since inserting into a vector from its own range is
        // not allowed.
        const std::vector<double> again(x.begin() + static_cast<std::ptrdiff_t>(at - count),
                                        x.begin() + static_cast<std::ptrdiff_t>(at));
        x.insert(x.begin() + static_cast<std::ptrdiff_t>(at), again.begin(), again.end());
    }
    edits.list.push_back({at, static_cast<ptrdiff_t>(count)});
}

// A sound card's faults through the whole recording, every b to 1.6 b
// seconds, each on a buffer of a ms.
void ApplyBufferFaults(Rendered& out, Edits& edits, const Damage& d, Random& random) {
    const size_t buffer = BufferOf(d.a, out.rate);
    // At least 10 ms, so an interval of 0 still moves the loop forward.
    const double interval = std::max(d.b, 0.01) * out.rate;
    // The first fault falls at random within the first interval. The length is read anew each time
    // because drops and repeats change it, and the time counts in samples of the recording as
    // changed so far.
    for (double t = interval * random.Uniform(); t < static_cast<double>(out.channels[0].size());
         t += interval * (1.0 + 0.6 * random.Uniform())) {
        const size_t at = static_cast<size_t>(t);
        if (at + buffer > out.channels[0].size()) break;
        switch (d.kind) {
            case DamageKind::kBuffersDropped:
                DropSamples(out, edits, at, buffer);
                break;
            case DamageKind::kBuffersRepeated:
                RepeatSamples(out, edits, at, buffer);
                break;
            default:
                // Zeroing keeps the length, so there is no edit to log.
                OverStretch(out, at, buffer, [](double& v, size_t) { v = 0; });
                break;
        }
    }
}

// The hiss of a paused recorder: at a steady level, or lifted by its
// automatic gain from that level towards the signal's over the pause; the
// lifted gain then meets the signal again and comes down over some tens of
// milliseconds, the signal clipped meanwhile.
void ApplyPause(Rendered& out, Edits& edits, const Damage& d, size_t at, double peak, Random& random) {
    // The pause is in seconds, and a negative one counts as no pause at all.
    const size_t count = static_cast<size_t>(std::max(0.0, d.a) * out.rate);
    std::vector<double> hiss(count, 0.0);
    if (d.b > kSilent) {
        // The level is relative to the clean signal's peak, although the hiss itself is measured
        // as RMS. The upper corner is 6000 Hz, or 0.45 of the rate where that is lower, such as
        // 3600 Hz at a rate of 8000.
        hiss = BandNoise(random, count, 0, std::min(6000.0, 0.45 * out.rate), peak * DbToGain(d.b), out.rate);
    }
    double lifted = 1.0;
    if (d.kind == DamageKind::kPauseLifted && count > 0 && d.b > kSilent) {
        constexpr double kTowardsDb = -3.0;  // the hiss's level that the gain aims at, against the signal's peak
        // A third of the pause, so the gain has gone 1 - exp(-3), or 95 %, of its way by the end,
        // whatever the pause's length.
        const double tau = d.a / 3.0;
        for (size_t n = 0; n < count; ++n) {
            const double t = static_cast<double>(n) / out.rate;
            // The lift approaches its goal in decibels. Hiss at -40 dB has 37 dB to rise and has
            // gained about 35 dB, a factor of 57, when the pause ends.
            hiss[n] *= DbToGain((kTowardsDb - d.b) * (1.0 - std::exp(-t / tau)));
        }
        // The gain reached at the end of the pause, by the same formula with three time constants
        // passed; the signal after the pause starts with it.
        lifted = DbToGain((kTowardsDb - d.b) * (1.0 - std::exp(-3.0)));
    }
    InsertSamples(out, edits, at, hiss);
    // A steady pause ends here, and so does one whose hiss was already at or above the level aimed
    // at, since there is no extra gain to bring down.
    if (lifted <= 1.0) return;
    const double attack = 0.02 * out.rate;
    const size_t after = at + count;
    // Starts on the first sample of signal after the inserted hiss. The gain falls with a time
    // constant of 20 ms and is followed for ten of them, 200 ms, when hardly any is left.
    OverStretch(out, after, static_cast<size_t>(10 * attack), [&](double& v, size_t k) {
        const double gain = 1.0 + (lifted - 1.0) * std::exp(-static_cast<double>(k) / attack);
        v = std::clamp(v * gain, -peak, peak);
    });
}

// Makes the clean recording first, measures it, and then applies the damage that acts on samples.
// Slips and speed changes have already gone into the layout and the timing, so they reach the loop
// below only to be passed over.
Rendered Render(const Dump& dump) {
    const Layout layout = LayoutOf(dump);
    const Timing timing = LayOut(dump, layout);
    const int rate = dump.writerSamples ? static_cast<int>(kWriterRate) : dump.format.rate;
    const int count = std::max(1, dump.format.channels);
    // Azimuth and a reversed channel belong to the playback and are gathered before it, wherever
    // they stand in the list. Azimuth errors add up, in seconds, and two reversals cancel.
    double azimuth = 0;
    bool opposite = false;
    for (const Damage& d : dump.damage) {
        if (d.kind == DamageKind::kAzimuth) azimuth += d.a * 1e-6;
        if (d.kind == DamageKind::kOppositeChannel) opposite = !opposite;
    }
    Rendered out;
    out.rate = rate;
    if (dump.writerSamples) {
        out.rate = static_cast<int>(kWriterRate);
        tape::SignalShape shape;
        shape.leadIn = static_cast<size_t>(dump.leadInSeconds * kWriterRate);
        // The writer's own samples take the place of the modelled deck. They make a single
        // channel, and the timing laid out above still serves to find the spots in it.
        const std::vector<uint8_t> samples = tape::PulsesToSamples(layout.pulses, shape);
        std::vector<double> x(samples.size() + static_cast<size_t>(kTailSeconds * kWriterRate), 0.0);
        // Unsigned 8-bit samples, whose silence is 128, become values from -1 to just below 1.
        for (size_t n = 0; n < samples.size(); ++n) x[n] = (static_cast<double>(samples[n]) - 128.0) / 128.0;
        out.channels.push_back(std::move(x));
    } else {
        // Only the second channel is delayed, so azimuth has no effect on a mono recording.
        for (int c = 0; c < count; ++c) out.channels.push_back(Play(timing, c == 1 ? azimuth : 0.0, rate));
        if (opposite && count > 1) {
            for (double& v : out.channels[1]) v = -v;
        }
    }

    // Levels of the clean signal over the pulses, the reference of every
    // level the damage is given in.
    const size_t from = static_cast<size_t>(dump.leadInSeconds * rate);
    // The range runs from the end of the lead-in to the end of the last pulse, which keeps the
    // silence around the tape from lowering the RMS level.
    const size_t to = std::min(out.channels[0].size(), static_cast<size_t>(timing.starts.back() * rate));
    double signalRms = 0;
    double signalPeak = 0;
    {
        double sum = 0;
        for (size_t n = from; n < to; ++n) {
            sum += out.channels[0][n] * out.channels[0][n];
            signalPeak = std::max(signalPeak, std::abs(out.channels[0][n]));
        }
        signalRms = std::sqrt(sum / static_cast<double>(std::max<size_t>(1, to - from)));
    }
    // Where a pulse of the tape lies in the recording, after the samples
    // inserted or removed so far.
    Edits edits;
    const auto sampleOf = [&](const Spot& spot) {
        return edits.Map(static_cast<size_t>(std::lround(timing.starts[PulseIndexOf(layout, spot)] * rate)));
    };
    // The start and length of a stretch, ending either at a second spot or after a number of
    // milliseconds, 10 ms being 441 samples at 44100 Hz. An end before the start gives a length of
    // 0.
    const auto stretchOf = [&](const Damage& d) {
        const size_t start = sampleOf(d.spot);
        const size_t end = d.toSpot ? sampleOf(d.until) : start + static_cast<size_t>(std::lround(d.a * rate / 1000.0));
        return std::pair<size_t, size_t>{start, std::max(start, end) - start};
    };
    // The order of the list matters: noise listed after a dropout is not weakened by it, and noise
    // listed before it is. Levels stay relative to the clean signal and are not measured again
    // after each damage.
    for (size_t i = 0; i < dump.damage.size(); ++i) {
        const Damage& d = dump.damage[i];
        Random random(SeedFor(dump.seed, i));
        const size_t frames = out.channels[0].size();  // a truncation shortens it
        switch (d.kind) {
            case DamageKind::kDropout: {
                const double start = timing.starts[PulseIndexOf(layout, d.spot)];
                const size_t n = static_cast<size_t>(start * rate);
                // Map works in whole samples, so the shift made by earlier edits is found there
                // and added to the exact start in seconds.
                const double shift = (static_cast<double>(edits.Map(n)) - static_cast<double>(n)) / rate;
                // The spot marks where the dropout begins, but ApplyDropout wants its middle,
                // hence the added half width: 20 ms for a dropout of 40.
                ApplyDropout(out.channels, start + shift + d.a / 2000.0, d.a, d.b, rate);
                break;
            }
            case DamageKind::kSilence: {
                const auto [start, length] = stretchOf(d);
                OverStretch(out, start, length, [](double& v, size_t) { v = 0; });
                break;
            }
            case DamageKind::kBurst: {
                const auto [start, length] = stretchOf(d);
                // The noise is made once and replaces the signal in every channel, so the burst is
                // the same in each of them.
                const std::vector<double> noise = BandNoise(random, length, 300, 3000, signalPeak * DbToGain(d.b), rate);
                OverStretch(out, start, length, [&](double& v, size_t k) { v = noise[k]; });
                break;
            }
            case DamageKind::kBuffersDropped:
            case DamageKind::kBuffersRepeated:
            case DamageKind::kBuffersZeroed:
                ApplyBufferFaults(out, edits, d, random);
                break;
            case DamageKind::kSamplesDropped:
                DropSamples(out, edits, sampleOf(d.spot), BufferOf(d.a, rate));
                break;
            case DamageKind::kSamplesRepeated:
                RepeatSamples(out, edits, sampleOf(d.spot), BufferOf(d.a, rate));
                break;
            case DamageKind::kPause:
            case DamageKind::kPauseLifted: {
                // The middle of the block's gap, so that the gap leads into
                // the pause and out of it.
                Spot middle = GapOf(d.spot.program, d.spot.block);
                const size_t gapStart = PulseIndexOf(layout, middle);
                // The same spot with its part changed to the mark gives the first pulse after the
                // gap. Halfway between pulses 1000 and 1500 is pulse 1250, and the pause goes in
                // at its start.
                middle.part = Part::kMark;
                const size_t mid = (gapStart + PulseIndexOf(layout, middle)) / 2;
                const size_t at = edits.Map(static_cast<size_t>(std::lround(timing.starts[mid] * rate)));
                ApplyPause(out, edits, d, at, signalPeak, random);
                break;
            }
            case DamageKind::kClicks:
                ApplyClicks(out.channels, random, d.a, d.b, signalPeak, rate);
                break;
            case DamageKind::kHum:
            case DamageKind::kBuzz: {
                // The fundamental and the odd and even harmonics a mains
                // transformer and a rectifier leave, with phases of their own;
                // a ground loop's buzz holds them all at full strength.
                static constexpr double kHarmonics[][2] = {{1, 1.0}, {2, 0.5}, {3, 0.35}, {5, 0.15}, {7, 0.08}};
                static constexpr double kBuzzHarmonics[][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}};
                std::vector<double> hum(frames);
                // Each harmonic draws a phase of its own. The strengths count only against one
                // another, because AddScaled sets the level of the sum.
                const auto add = [&](const auto& harmonics) {
                    for (const auto& h : harmonics) {
                        const double phase = 2.0 * kPi * random.Uniform();
                        for (size_t n = 0; n < frames; ++n) {
                            hum[n] += h[1] * std::sin(2.0 * kPi * d.a * h[0] * static_cast<double>(n) / rate + phase);
                        }
                    }
                };
                if (d.kind == DamageKind::kHum) add(kHarmonics);
                else add(kBuzzHarmonics);
                // One hum for all channels, in step, as a fault in the supply gives. Its level is
                // RMS against the clean signal's RMS.
                for (auto& x : out.channels) AddScaled(x, hum, signalRms * DbToGain(d.b));
                break;
            }
            case DamageKind::kPinkNoise:
                // Made anew for each channel, so the noise in two channels is unrelated, unlike
                // hum. A signal-to-noise ratio of 6 dB means noise at half the signal's RMS level.
                for (auto& x : out.channels) AddScaled(x, PinkSource(random, frames), signalRms * DbToGain(-d.a));
                break;
            case DamageKind::kWhiteNoise:
                for (auto& x : out.channels) {
                    std::vector<double> noise(frames);
                    for (double& v : noise) v = random.Gaussian();
                    AddScaled(x, noise, signalRms * DbToGain(-d.a));
                }
                break;
            case DamageKind::kAllPass:
                for (auto& x : out.channels) {
                    // Every pass builds a new section, so neither the stages nor the channels
                    // share delays. The count was stored as a double and is cut back to a whole
                    // number.
                    for (int s = 0; s < static_cast<int>(d.a); ++s) Filter(x, Section(Shape::kAllPass, d.b, 0.8, rate));
                }
                break;
            case DamageKind::kSaturation:
                for (auto& x : out.channels) {
                    // Dividing by the tanh of the drive keeps the peak where it was and lifts what
                    // lies below it: at a drive of 2, half the peak comes out at 0.79 of it.
                    for (double& v : x) v = signalPeak * std::tanh(d.a * v / signalPeak) / std::tanh(d.a);
                }
                break;
            case DamageKind::kClipping:
                for (auto& x : out.channels) {
                    // The limit is a share of the clean peak. Noise listed before the clipping is
                    // cut with the signal, while noise listed after it is not.
                    for (double& v : x) v = std::clamp(v, -d.a * signalPeak, d.a * signalPeak);
                }
                break;
            case DamageKind::kAsymmetry:
                for (auto& x : out.channels) {
                    for (double& v : x) v = v < 0 ? v * d.a : v;
                }
                break;
            case DamageKind::kDcWander: {
                // A slow swing and a slower random walk, as a failing
                // coupling capacitor or a drifting preamplifier gives.
                const double phase = 2.0 * kPi * random.Uniform();
                double walk = 0;
                std::vector<double> offset(frames);
                for (size_t n = 0; n < frames; ++n) {
                    // The factor just below 1 pulls the walk back towards zero, so it does not run
                    // away over a long recording.
                    walk = 0.9999 * walk + 0.002 * random.Gaussian();
                    // The swing has at most 0.8 of the amount and the walk is held to 0.2, so the
                    // offset stays within the given share of the peak. It is computed once and
                    // added to every channel.
                    offset[n] = d.a * signalPeak *
                                (0.8 * std::sin(2.0 * kPi * d.b * static_cast<double>(n) / rate + phase) +
                                 std::clamp(walk, -0.2, 0.2));
                }
                for (auto& x : out.channels) {
                    for (size_t n = 0; n < frames; ++n) x[n] += offset[n];
                }
                break;
            }
            case DamageKind::kGainPumping: {
                const double phase = 2.0 * kPi * random.Uniform();
                for (auto& x : out.channels) {
                    for (size_t n = 0; n < frames; ++n) {
                        // The swing is in decibels either way: 6 moves the gain between about 0.5
                        // and 2.
                        x[n] *= DbToGain(d.a * std::sin(2.0 * kPi * d.b * static_cast<double>(n) / rate + phase));
                    }
                }
                break;
            }
            case DamageKind::kPrintThrough: {
                // The layer wound over this one magnetises it faintly: an
                // echo of what comes later.
                const size_t early = static_cast<size_t>(d.b * rate);
                const double gain = DbToGain(d.a);
                for (auto& x : out.channels) {
                    // Runs forwards in place: the sample read ahead has not been changed yet, so
                    // it leaves a single echo and not an echo of echoes. If the recording is
                    // shorter than the lead, nothing is added.
                    for (size_t n = 0; n + early < frames; ++n) x[n] += gain * x[n + early];
                }
                break;
            }
            case DamageKind::kHighPass:
                for (auto& x : out.channels) Filter(x, Section(Shape::kHighPass, d.a, kButterworthQ, rate));
                break;
            case DamageKind::kLowPass:
                for (auto& x : out.channels) Filter(x, Section(Shape::kLowPass, d.a, kButterworthQ, rate));
                break;
            case DamageKind::kBandPass:
                for (auto& x : out.channels) {
                    // Two sections, each run both ways, so the attenuation is twice that of a
                    // fourth-order Butterworth: 6 dB at the corner, with no shift of phase.
                    for (double q : kButterworth4Q) FilterZeroPhase(x, Section(Shape::kHighPass, d.a, q, rate));
                    for (double q : kButterworth4Q) FilterZeroPhase(x, Section(Shape::kLowPass, d.b, q, rate));
                }
                break;
            case DamageKind::kLevel: {
                // The peak meant is the clean signal's, so added noise may go beyond the level
                // asked for.
                const double gain = DbToGain(d.a) / signalPeak;
                for (auto& x : out.channels) {
                    for (double& v : x) v *= gain;
                }
                // The references move with the level, so that noise or clicks listed after it keep
                // their relation to the signal.
                signalPeak *= gain;
                signalRms *= gain;
                break;
            }
            case DamageKind::kMute: {
                const auto channel = static_cast<size_t>(d.a);
                // The channel counts from 0, and one that the recording does not have is ignored.
                if (channel < out.channels.size()) std::fill(out.channels[channel].begin(), out.channels[channel].end(), 0.0);
                break;
            }
            case DamageKind::kTruncate: {
                const size_t end = edits.Map(static_cast<size_t>(timing.starts[PulseIndexOf(layout, d.spot)] * rate));
                // Cuts just before the named pulse. The smaller of the two lengths is taken,
                // because resize would otherwise lengthen a shorter recording with zeros.
                for (auto& x : out.channels) x.resize(std::min(x.size(), end));
                break;
            }
            default:
                break;  // timing, laid out above
        }
    }
    return out;
}

int SndfileFormat(Container container) {
    switch (container) {
        case Container::kWave8: return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        case Container::kWave16: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        case Container::kWaveFloat: return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        case Container::kFlac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case Container::kMp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        case Container::kVorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case Container::kOpus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    }
    return 0;
}

// Tells WriteDump which containers take a compression level.
bool Lossy(Container container) {
    return container == Container::kMp3 || container == Container::kVorbis || container == Container::kOpus;
}

// Closes the file on WriteDump's early returns, where the result of closing is of no interest. The
// normal path closes by hand to see it.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Names a place for people: copies and programs count from 1, bytes and pulses from 0. The pulse
// is mentioned only when it is not the byte's first, and the program only when it is not the
// side's first.
std::string SpotText(const Spot& spot) {
    char text[96];
    const char* block = spot.block == 0 ? "header" : "body";
    if (spot.part != Part::kByte) {
        std::snprintf(text, sizeof text, "%s %s", block, spot.part == Part::kGap ? "gap" : "mark");
    } else if (spot.pulse != 0) {
        std::snprintf(text, sizeof text, "%s copy %d byte %zu pulse %d", block, spot.copy + 1, spot.byte, spot.pulse);
    } else {
        std::snprintf(text, sizeof text, "%s copy %d byte %zu", block, spot.copy + 1, spot.byte);
    }
    if (spot.program == 0) return text;
    return "program " + std::to_string(spot.program + 1) + " " + text;
}

// "over 10 ms at X" or "from X to Y".
std::string StretchText(const Damage& d) {
    if (d.toSpot) return "from " + SpotText(d.spot) + " to " + SpotText(d.until);
    char text[32];
    std::snprintf(text, sizeof text, "%g ms at ", d.a);
    return text + SpotText(d.spot);
}

std::string BufferText(double ms) {
    // Matches BufferOf, which turns 0 ms into a buffer of one sample.
    if (ms <= 0) return "1-sample";
    char text[32];
    std::snprintf(text, sizeof text, "%g ms", ms);
    return text;
}

Format Make(Container container, int rate, int channels, double compression = 0) {
    return Format{container, rate, channels, compression};
}

}  // namespace

// These makers fill the two numbers and the spots of a Damage. What the numbers mean depends on
// the kind alone, so a change of order or unit here must be made in Render or LayOut and in
// Describe as well. Empty braces leave the spot at its default, for damage that has no place.
Damage Wow(double depthPercent, double hz) { return {DamageKind::kWow, depthPercent, hz, {}}; }
Damage Drift(double startSpeed, double endSpeed) { return {DamageKind::kDrift, startSpeed, endSpeed, {}}; }
Damage Speed(double factor) { return {DamageKind::kSpeed, factor, 0, {}}; }
// The slowdown is a fraction, 0.15 for 15 % slower, unlike the depth of Wow, which is in percent.
Damage Stretch(Spot at, double seconds, double slowdown) { return {DamageKind::kStretch, seconds, slowdown, at}; }
Damage Azimuth(double microseconds) { return {DamageKind::kAzimuth, microseconds, 0, {}}; }
Damage Invert() { return {DamageKind::kInvert, 0, 0, {}}; }
Damage OppositeChannel() { return {DamageKind::kOppositeChannel, 0, 0, {}}; }
Damage Dropout(Spot at, double ms, double depthDb) { return {DamageKind::kDropout, ms, depthDb, at}; }
Damage Clicks(double perMinute, double height) { return {DamageKind::kClicks, perMinute, height, {}}; }
Damage Buzz(double hz, double levelDb) { return {DamageKind::kBuzz, hz, levelDb, {}}; }
Damage Hum(double hz, double levelDb) { return {DamageKind::kHum, hz, levelDb, {}}; }
Damage PinkNoise(double snrDb) { return {DamageKind::kPinkNoise, snrDb, 0, {}}; }
Damage WhiteNoise(double snrDb) { return {DamageKind::kWhiteNoise, snrDb, 0, {}}; }
Damage AllPass(int sections, double hz) { return {DamageKind::kAllPass, static_cast<double>(sections), hz, {}}; }
Damage Saturation(double drive) { return {DamageKind::kSaturation, drive, 0, {}}; }
Damage Clipping(double level) { return {DamageKind::kClipping, level, 0, {}}; }
Damage Asymmetry(double negativeGain) { return {DamageKind::kAsymmetry, negativeGain, 0, {}}; }
Damage DcWander(double swing, double hz) { return {DamageKind::kDcWander, swing, hz, {}}; }
Damage GainPumping(double swingDb, double hz) { return {DamageKind::kGainPumping, swingDb, hz, {}}; }
Damage PrintThrough(double levelDb, double earlySeconds) { return {DamageKind::kPrintThrough, levelDb, earlySeconds, {}}; }
Damage HighPass(double hz) { return {DamageKind::kHighPass, hz, 0, {}}; }
Damage LowPass(double hz) { return {DamageKind::kLowPass, hz, 0, {}}; }
Damage BandPass(double lowHz, double highHz) { return {DamageKind::kBandPass, lowHz, highHz, {}}; }
Damage Level(double peakDbfs) { return {DamageKind::kLevel, peakDbfs, 0, {}}; }
Damage Mute(int channel) { return {DamageKind::kMute, static_cast<double>(channel), 0, {}}; }
Damage Truncate(Spot at) { return {DamageKind::kTruncate, 0, 0, at}; }
Damage Silence(Spot at, double ms) { return {DamageKind::kSilence, ms, 0, at}; }
// The flag at the end makes the second spot count; the length in milliseconds is then not read.
Damage Silence(Spot from, Spot to) { return {DamageKind::kSilence, 0, 0, from, to, true}; }
Damage Burst(Spot at, double ms, double levelDb) { return {DamageKind::kBurst, ms, levelDb, at}; }
Damage Burst(Spot from, Spot to, double levelDb) { return {DamageKind::kBurst, 0, levelDb, from, to, true}; }
Damage BuffersDropped(double ms, double seconds) { return {DamageKind::kBuffersDropped, ms, seconds, {}}; }
Damage BuffersRepeated(double ms, double seconds) { return {DamageKind::kBuffersRepeated, ms, seconds, {}}; }
Damage BuffersZeroed(double ms, double seconds) { return {DamageKind::kBuffersZeroed, ms, seconds, {}}; }
Damage SamplesDropped(Spot at, double ms) { return {DamageKind::kSamplesDropped, ms, 0, at}; }
Damage SamplesRepeated(Spot at, double ms) { return {DamageKind::kSamplesRepeated, ms, 0, at}; }
Damage Pause(Spot gap, double seconds, double levelDb) { return {DamageKind::kPause, seconds, levelDb, gap}; }
Damage PauseLifted(Spot gap, double seconds, double levelDb) { return {DamageKind::kPauseLifted, seconds, levelDb, gap}; }
// A negative number of pulses loses them, and the kind then has no effect.
Damage Slip(Spot at, int pulses, int kind) { return {DamageKind::kSlip, static_cast<double>(pulses), static_cast<double>(kind), at}; }

Format Wave8(int rate, int channels) { return Make(Container::kWave8, rate, channels); }
Format Wave16(int rate, int channels) { return Make(Container::kWave16, rate, channels); }
Format WaveFloat(int rate, int channels) { return Make(Container::kWaveFloat, rate, channels); }
Format Flac(int rate, int channels) { return Make(Container::kFlac, rate, channels); }
// libsndfile maps its compression level onto LAME's constant bit rates
// from 320 (level 0) down to 32 kbit/s (level 1), snapping to the nearest
// rate the format has.
Format Mp3(int kbps, int rate, int channels) {
    // The steps from 320 down to 32 kbit/s are spread over 0 to 1: 128 gives 0.667 and 64 gives
    // 0.889. Rates outside the range are held at its ends.
    return Make(Container::kMp3, rate, channels, std::clamp((320.0 - kbps) / 288.0, 0.0, 1.0));
}
Format Vorbis(double compression, int rate, int channels) { return Make(Container::kVorbis, rate, channels, compression); }
// And onto Opus's bit rate from 510 kbit/s (level 0) to 6 kbit/s (level 1) for
// the whole stream, as measured on libsndfile 1.2.
Format Opus(int kbps, int channels) {
    // The rate is fixed at 48000 Hz because Opus takes only a few rates, and 44100 is not among
    // them. 64 kbit/s gives a level of 0.885.
    return Make(Container::kOpus, 48000, channels, std::clamp((510.0 - kbps) / 504.0, 0.0, 1.0));
}

const char* ExtensionOf(Container container) {
    switch (container) {
        case Container::kFlac: return ".flac";
        case Container::kMp3: return ".mp3";
        case Container::kVorbis: return ".ogg";
        case Container::kOpus: return ".opus";
        default: return ".wav";
    }
}

// Leaves out the compression, so two formats that differ only in bit rate get the same text.
std::string FormatName(const Format& format) {
    const char* name = "";
    switch (format.container) {
        case Container::kWave8: name = "WAVE 8-bit"; break;
        case Container::kWave16: name = "WAVE 16-bit"; break;
        case Container::kWaveFloat: name = "WAVE float"; break;
        case Container::kFlac: name = "FLAC 16-bit"; break;
        case Container::kMp3: name = "MP3"; break;
        case Container::kVorbis: name = "Ogg/Vorbis"; break;
        case Container::kOpus: name = "Opus"; break;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s %d Hz %s", name, format.rate,
                  format.channels == 1 ? "mono" : format.channels == 2 ? "stereo" : "multichannel");
    return text;
}

tape::Bytes ImageOf(const Dump& dump) {
    // The programs of a side come first, then a given image, and only without either is one made
    // up. For a side this is its first program alone; ImagesOf gives them all.
    if (!dump.side.empty()) return dump.side.front().image;
    if (!dump.image.empty()) return dump.image;
    tape::Bytes image = tape::MakeHeader(dump.bodyBytes, dump.imageSeed);
    // The body draws on a seed 1000 above the header's. The same dump yields the same image at
    // each call, which is what lets a caller compare it with what was read back.
    const tape::Bytes body = tape::PatternBytes(dump.bodyBytes, dump.imageSeed + 1000);
    image.insert(image.end(), body.begin(), body.end());
    return image;
}

std::vector<tape::Bytes> ImagesOf(const Dump& dump) {
    if (dump.side.empty()) return {ImageOf(dump)};
    std::vector<tape::Bytes> images;
    for (const SideProgram& program : dump.side) images.push_back(program.image);
    return images;
}

std::vector<float> RenderFrames(const Dump& dump) {
    const Rendered rendered = Render(dump);
    const size_t count = rendered.channels.size();
    const size_t frames = rendered.channels[0].size();
    std::vector<float> out(frames * count);
    for (size_t n = 0; n < frames; ++n) {
        // Interleaved, as libsndfile's frame calls expect: in stereo the second channel of frame 3
        // is at index 7.
        for (size_t c = 0; c < count; ++c) out[n * count + c] = static_cast<float>(rendered.channels[c][n]);
    }
    return out;
}

bool WriteDump(const Dump& dump, const std::string& path, std::string& error, double* seconds) {
    const std::vector<float> frames = RenderFrames(dump);
    SF_INFO info{};
    // The writer's square wave is one channel at its own rate, whatever the
    // format says.
    info.samplerate = dump.writerSamples ? static_cast<int>(kWriterRate) : dump.format.rate;
    // Must agree with the number of channels Render makes, or the frames would be split wrongly.
    info.channels = dump.writerSamples ? 1 : std::max(1, dump.format.channels);
    info.format = SndfileFormat(dump.format.container);
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        error = "libsndfile cannot write ";
        error += FormatName(dump.format);
        error += ": ";
        // Without an open file there is no handle to ask, and a null one gives the error of the
        // failed opening.
        error += sf_strerror(nullptr);
        return false;
    }
    // Beyond full scale a sound card clips; libsndfile would wrap around.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (dump.format.container == Container::kMp3) {
        // A constant mode makes the level set below stand for one bit rate. Both settings have to
        // be made before the first frame is written.
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(file.get(), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    if (Lossy(dump.format.container)) {
        double level = dump.format.compression;
        if (sf_command(file.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) {
            error = "libsndfile refuses the compression level";
            return false;
        }
    }
    // The vector counts single samples, libsndfile counts frames of one sample per channel.
    const sf_count_t count = static_cast<sf_count_t>(frames.size() / static_cast<size_t>(info.channels));
    // The length is optional and is reported before writing, so it may be set even when the call
    // then fails.
    if (seconds != nullptr) *seconds = static_cast<double>(count) / info.samplerate;
    if (sf_writef_float(file.get(), frames.data(), count) != count) {
        error = "libsndfile: ";
        error += sf_strerror(file.get());
        return false;
    }
    // Closing writes what is still held back and completes the header, so it can fail too. Release
    // hands the file over first, otherwise the closer would close it a second time.
    if (sf_close(file.release()) != 0) {
        error = "libsndfile cannot finish the file";
        return false;
    }
    return true;
}

// Lists the damage in the order it was given, joined by semicolons, or gives "none" for an empty
// list.
std::string Describe(const std::vector<Damage>& damage) {
    std::string text;
    for (const Damage& d : damage) {
        char part[256];
        // Made for every damage, though only the kinds with a place use it. The pointer below is
        // into this string and holds for one turn of the loop.
        const std::string spot = SpotText(d.spot);
        const char* at = spot.c_str();
        switch (d.kind) {
            // The same kind of damage is called flutter from 4 Hz up and wow below that; nothing
            // in the rendering depends on the difference.
            case DamageKind::kWow: std::snprintf(part, sizeof part, "%s %g %% at %g Hz", d.b >= 4 ? "flutter" : "wow", d.a, d.b); break;
            case DamageKind::kDrift: std::snprintf(part, sizeof part, "drift %g to %g", d.a, d.b); break;
            case DamageKind::kSpeed: std::snprintf(part, sizeof part, "speed %g", d.a); break;
            case DamageKind::kStretch: std::snprintf(part, sizeof part, "stretch %g %% slower over %g s at %s", d.b * 100, d.a, at); break;
            case DamageKind::kAzimuth: std::snprintf(part, sizeof part, "azimuth %g us", d.a); break;
            case DamageKind::kInvert: std::snprintf(part, sizeof part, "inverted"); break;
            case DamageKind::kOppositeChannel: std::snprintf(part, sizeof part, "right channel inverted"); break;
            case DamageKind::kDropout: std::snprintf(part, sizeof part, "dropout %g ms %g dB at %s", d.a, d.b, at); break;
            case DamageKind::kClicks: std::snprintf(part, sizeof part, "clicks %g/min x%g", d.a, d.b); break;
            case DamageKind::kHum: std::snprintf(part, sizeof part, "hum %g Hz %g dB", d.a, d.b); break;
            case DamageKind::kBuzz: std::snprintf(part, sizeof part, "buzz %g Hz %g dB", d.a, d.b); break;
            case DamageKind::kPinkNoise: std::snprintf(part, sizeof part, "pink noise SNR %g dB", d.a); break;
            case DamageKind::kWhiteNoise: std::snprintf(part, sizeof part, "white noise SNR %g dB", d.a); break;
            case DamageKind::kAllPass: std::snprintf(part, sizeof part, "all-pass %g x %g Hz", d.a, d.b); break;
            case DamageKind::kSaturation: std::snprintf(part, sizeof part, "saturation drive %g", d.a); break;
            case DamageKind::kClipping: std::snprintf(part, sizeof part, "clipped at %g %% of peak", d.a * 100); break;
            case DamageKind::kAsymmetry: std::snprintf(part, sizeof part, "negative half x%g", d.a); break;
            case DamageKind::kDcWander: std::snprintf(part, sizeof part, "DC wander %g of peak at %g Hz", d.a, d.b); break;
            case DamageKind::kGainPumping: std::snprintf(part, sizeof part, "gain pumping +-%g dB at %g Hz", d.a, d.b); break;
            case DamageKind::kPrintThrough: std::snprintf(part, sizeof part, "print-through %g dB %g s early", d.a, d.b); break;
            case DamageKind::kHighPass: std::snprintf(part, sizeof part, "high-pass %g Hz", d.a); break;
            case DamageKind::kLowPass: std::snprintf(part, sizeof part, "low-pass %g Hz", d.a); break;
            case DamageKind::kBandPass: std::snprintf(part, sizeof part, "band-pass %g-%g Hz", d.a, d.b); break;
            case DamageKind::kLevel: std::snprintf(part, sizeof part, "peak %g dBFS", d.a); break;
            case DamageKind::kMute: std::snprintf(part, sizeof part, "channel %g silent", d.a + 1); break;
            case DamageKind::kTruncate: std::snprintf(part, sizeof part, "ends at %s", at); break;
            case DamageKind::kSilence: std::snprintf(part, sizeof part, "silence %s", StretchText(d).c_str()); break;
            case DamageKind::kBurst: std::snprintf(part, sizeof part, "noise burst %g dB %s", d.b, StretchText(d).c_str()); break;
            case DamageKind::kBuffersDropped:
            case DamageKind::kBuffersRepeated:
            case DamageKind::kBuffersZeroed:
                // The range of 1 to 1.6 intervals repeats the spacing ApplyBufferFaults uses, and
                // has to change along with it.
                std::snprintf(part, sizeof part, "%s buffers %s every %g-%g s", BufferText(d.a).c_str(),
                              d.kind == DamageKind::kBuffersDropped    ? "dropped"
                              : d.kind == DamageKind::kBuffersRepeated ? "repeated"
                                                                       : "zeroed",
                              d.b, 1.6 * d.b);
                break;
            case DamageKind::kSamplesDropped:
            case DamageKind::kSamplesRepeated:
                std::snprintf(part, sizeof part, "%s %s at %s", d.a <= 0 ? "1 sample" : BufferText(d.a).c_str(),
                              d.kind == DamageKind::kSamplesDropped ? "dropped" : "repeated", at);
                break;
            case DamageKind::kPause:
            case DamageKind::kPauseLifted: {
                char level[80];
                if (d.b <= kSilent) {
                    std::snprintf(level, sizeof level, "of silence");
                } else {
                    std::snprintf(level, sizeof level, "of hiss %g dB%s", d.b,
                                  d.kind == DamageKind::kPauseLifted ? " lifted by automatic gain" : "");
                }
                // Whatever part the spot names, the pause goes into the block's gap, so the text
                // names the gap as well.
                const std::string gap = SpotText(GapOf(d.spot.program, d.spot.block));
                std::snprintf(part, sizeof part, "pause %g s %s in %s", d.a, level, gap.c_str());
                break;
            }
            case DamageKind::kSlip:
                // The sign chooses between lost and added, and only added pulses have their kind
                // named, as in "3 long pulses added at body copy 1 byte 5".
                std::snprintf(part, sizeof part, "%d %spulse%s %s at %s", static_cast<int>(std::abs(d.a)),
                              d.a < 0 ? "" : d.b == 0 ? "short " : d.b == 1 ? "long " : "drawn ",
                              std::abs(d.a) == 1 ? "" : "s", d.a < 0 ? "lost" : "added", at);
                break;
        }
        if (!text.empty()) text += "; ";
        text += part;
    }
    return text.empty() ? std::string("none") : text;
}

}  // namespace cassix::dumps
