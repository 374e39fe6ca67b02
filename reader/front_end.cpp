// Samples to edges, in steps that each keep only a short window:
//
//   probe     the first half second of signal is held back to learn the
//             pulse rate (from the steady train of the gap) and, for several
//             channels, how far each lags the first (azimuth)
//   mix       the channels lined up and averaged, or the one asked for; the
//             rate halved while the band stays well inside it
//   level     each sample brought to the level of its surroundings, so that
//             the band-pass sees no step at a dropout's edges
//   band      a zero-phase band-pass sized to the pulse rate: a causal pass
//             forward as the samples come, and a backward pass over each
//             block plus a look-ahead long enough for the backward filter's
//             memory of what lies beyond the block to have died away
//   level     each band-passed sample against the smaller of the peak over
//             the previous and over the next 1.2 ms, which holds the level
//             right up to the edges of a dropout and through gain swings
//   slicer    hysteresis at a share of that level; each edge placed at the
//             interpolated centre-line crossing that led to it
#include "front_end.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <utility>

namespace cassix::reader {

namespace {

// The writer's default short pulse: 5 + 6 samples at 22,050 a second.
constexpr double kDefaultShortSeconds = 11.0 / 22050.0;

// Hum lies below this whatever the pulses; the high-pass never goes higher,
// so that the long pulses' own rate stays well inside the band.
constexpr double kHighPassCeilingHz = 400.0;
// A low-pass this close to the Nyquist frequency does nothing the
// recording's own rate has not already done.
constexpr double kLowPassNyquistShare = 0.45;
// The rate is halved (cheaply, before the band-pass) while it stays this many
// times the low-pass: the half-band filter that does it is flat well past it.
constexpr double kHalvingPerLowPass = 7.0;
constexpr size_t kMixPiece = 4096;

constexpr double kProbeSeconds = 0.5;
constexpr double kProbeHighPassHz = 150.0;
// Bounds the probe's buffer for recordings of many channels at high rates.
constexpr size_t kProbeMaxSamples = size_t{1} << 22;
// Below this distance from its first value a channel is still silent.
constexpr float kSilence = 2e-3f;

constexpr double kEnvelopeSeconds = 1.2e-3;
// A stretch without signal: this many frames in a row of digital silence
// (exactly zero), as a sound card's lost or zeroed buffer leaves. Noise,
// hum and a codec's ringing never hold zero; the tape's signal crosses it.
constexpr uint64_t kQuietFrames = 3;
// The level never falls below this share of a slowly released peak, so that
// the silence between programs stays silence instead of becoming noise at
// full scale; 46 dB leaves a 40 dB dropout above it.
constexpr double kFloorShare = 0.005;
constexpr double kFloorReleaseSeconds = 10.0;
constexpr double kAbsoluteFloor = 1e-6;
// After the first level stage the pulses stand near 1 wherever there are
// any; what the band-pass leaves of hum and rumble between programs stays
// below this and is not sliced.
constexpr double kLevelledFloor = 0.05;
// Far below the pulses and below hum: only the offset.
constexpr double kDcBlockHz = 20.0;

// The band's power, before any level stage, in steps this long: the
// signal to noise compares the steps within programs with those between.
constexpr double kPowerStepSeconds = 0.02;
// Below this a step held digital silence, or nothing the band passes.
constexpr double kSilentPower = 1e-20;

constexpr double kAzimuthMaxSeconds = 1e-3;
constexpr double kAzimuthShortShare = 0.5;
// A peak nearer no lag loses only to one this much higher (as a share: the
// nearer one must reach 0.9 of the highest).
constexpr double kAzimuthClearlyHigher = 0.9;
constexpr size_t kAzimuthWindow = 8192;
// The gap repeats every short pulse, so a lag seen there may be off by a
// whole pulse, and a channel upside down looks like one shifted by half a
// pulse. The tape mark and the data tell them apart: each lag a half pulse
// apart (upside down at odd steps) is weighed on them as they come, this
// far ahead of the mix so that the mark itself is mixed at the right one,
// over this long a memory, and taken once the current one reaches less than
// this share of it and it is clearly correlated.
constexpr double kAliasLookAheadSeconds = 0.05;
constexpr double kAliasMemorySeconds = 0.02;
constexpr double kAliasSwitchShare = 0.5;
constexpr double kAliasClearCorrelation = 0.3;
// Heads out of line by more than this are no tape deck's: half a short
// pulse at the writer's timing, 22 frames at 44.1 kHz.
constexpr double kAliasWidestSeconds = 0.5e-3;
constexpr size_t kMaxAliases = 9;
// Every this many frames: the pulses' band lies far below the rate.
constexpr uint64_t kAliasEvery = 4;

// A second-order section, transposed direct form II, in double precision so
// that low cut-offs at high rates keep their poles.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    double Step(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    void Reset() { z1 = z2 = 0; }
};

// Butterworth sections by the bilinear transform with a pre-warped cut-off.
Biquad ButterworthSection(double rate, double cutoff, bool highPass) {
    const double k = std::tan(std::numbers::pi * cutoff / rate);
    const double q = std::numbers::sqrt2 / 2.0;
    const double norm = 1.0 / (1.0 + k / q + k * k);
    Biquad section;
    if (highPass) {
        section.b0 = norm;
        section.b1 = -2.0 * norm;
    } else {
        section.b0 = k * k * norm;
        section.b1 = 2.0 * k * k * norm;
    }
    section.b2 = section.b0;
    section.a1 = 2.0 * (k * k - 1.0) * norm;
    section.a2 = (1.0 - k / q + k * k) * norm;
    return section;
}

// Learns the short pulse's duration from the first steady pulse train: the
// gap before a block, thousands of short pulses in a row. Noise gives no
// steady train and leaves the default.
struct RateProbe {
    double rate = 0;
    // Hum and DC would hold the signal off the centre line for whole pulses.
    Biquad highPass;
    double peak = 0;
    double peakDecay = 0;
    int state = 0;
    double lastRise = -1;
    double lastZeroUp = -1;
    double previous = 0;
    size_t index = 0;
    std::array<float, 64> intervals{};
    size_t count = 0;
    double shortSeconds = 0;  // 0 until found

    void Start(double sampleRate) {
        rate = sampleRate;
        highPass = ButterworthSection(rate, kProbeHighPassHz, true);
        peakDecay = std::exp(-1.0 / (2e-3 * rate));
    }

    void Push(float sample) {
        const double y = highPass.Step(sample);
        if (previous <= 0 && y > 0) lastZeroUp = static_cast<double>(index) - 1 + previous / (previous - y);
        peak = std::max(std::fabs(y), peak * peakDecay);
        const double threshold = 0.3 * peak;
        if (y > threshold && state != 1) {
            if (state == -1 && lastZeroUp >= 0) {
                if (lastRise >= 0) AddInterval(static_cast<float>(lastZeroUp - lastRise));
                lastRise = lastZeroUp;
            }
            state = 1;
        } else if (y < -threshold) {
            state = -1;
        }
        previous = y;
        ++index;
    }

    void AddInterval(float samples) {
        intervals[count % intervals.size()] = samples;
        ++count;
        if (count < intervals.size() || shortSeconds > 0) return;
        std::array<float, 64> sorted = intervals;
        std::sort(sorted.begin(), sorted.end());
        const float median = sorted[32];
        const float spread = sorted[48] - sorted[16];
        // Two samples a pulse at least: anything faster is noise.
        if (median >= 2.0f && spread < 0.2f * median && median / rate < kSlowestShortSeconds) {
            shortSeconds = median / rate;
        }
    }
};

// Running maximum of |g| over the last width + 1 samples, kept as a queue of
// candidates with falling values (each sample enters and leaves it once).
struct RunningPeak {
    std::vector<double> values;
    std::vector<uint64_t> indices;
    size_t mask = 0;
    uint64_t head = 0, tail = 0;  // positions in the ring, tail exclusive

    void Start(size_t width) {
        size_t size = 1;
        while (size < width + 2) size <<= 1;
        values.assign(size, 0.0);
        indices.assign(size, 0);
        mask = size - 1;
    }
    size_t Slot(uint64_t position) const { return static_cast<size_t>(position) & mask; }
    void Push(uint64_t index, double value) {
        while (tail > head && values[Slot(tail - 1)] <= value) --tail;
        values[Slot(tail)] = value;
        indices[Slot(tail)] = index;
        ++tail;
    }
    // The maximum over samples from first on.
    double From(uint64_t first) {
        while (tail > head + 1 && indices[Slot(head)] < first) ++head;
        return values[Slot(head)];
    }
};

// Halves the rate: the 7-tap half-band (-1 0 9 16 9 0 -1) / 32, flat to
// within 1 dB up to a seventh of its input rate and 32 dB down where the
// band would fold back. Symmetric, so output j stands at input 2j exactly.
struct HalfBand {
    // The inputs not used up yet: the three before the next output's centre
    // (silence at first), then whatever came since.
    std::vector<double> inputs = std::vector<double>(3, 0.0);

    // Takes count more inputs; appends the outputs they complete.
    void Run(const double* in, size_t count, std::vector<double>& out) {
        inputs.insert(inputs.end(), in, in + count);
        size_t i = 3;
        for (; i + 3 < inputs.size(); i += 2) {
            out.push_back((16.0 * inputs[i] + 9.0 * (inputs[i - 1] + inputs[i + 1]) - (inputs[i - 3] + inputs[i + 3])) / 32.0);
        }
        inputs.erase(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(i - 3));
    }
};

// The local level: for each sample, the smaller of the peak over the
// previous and over the next width samples, never below a share of a slowly
// released peak. Samples come out width behind, each with its level.
struct Follower {
    size_t width = 0;
    RunningPeak peak;
    std::vector<double> values, pastPeaks;
    size_t mask = 0;
    uint64_t in = 0, out = 0;
    double slowPeak = 0, slowDecay = 0;
    double floorShare = 0, absoluteFloor = 0;

    void Start(double rate, double share, double absolute) {
        floorShare = share;
        absoluteFloor = absolute;
        width = std::max<size_t>(1, static_cast<size_t>(std::lround(kEnvelopeSeconds * rate)));
        peak.Start(width);
        size_t size = 1;
        while (size < width + 2) size <<= 1;
        values.assign(size, 0.0);
        pastPeaks.assign(size, 0.0);
        mask = size - 1;
        slowDecay = std::exp(-1.0 / (kFloorReleaseSeconds * rate));
    }
    void Push(double value) {
        const uint64_t k = in++;
        const double magnitude = std::fabs(value);
        slowPeak = std::max(magnitude, slowPeak * slowDecay);
        peak.Push(k, magnitude);
        const size_t slot = static_cast<size_t>(k) & mask;
        values[slot] = value;
        pastPeaks[slot] = peak.From(k >= width ? k - width : 0);
    }
    // Whether a sample is settled: all of its look-ahead is in (or, at the
    // end, whatever there is).
    bool Ready(bool end) const { return out < in && (end || in - out > width); }
    // The next settled sample.
    double Pop(double& level) {
        const uint64_t n = out++;
        const size_t slot = static_cast<size_t>(n) & mask;
        const double ahead = peak.From(n);
        level = std::max({std::min(pastPeaks[slot], ahead), floorShare * slowPeak, absoluteFloor});
        return values[slot];
    }
};

}  // namespace

struct FrontEnd {
    FrontEndSettings settings;
    double rate = 0;
    int channels = 0;
    int channel = -1;  // -1: all, lined up and averaged

    // Raw statistics.
    double sum = 0;
    uint64_t rawSamples = 0;
    uint64_t clipped = 0;
    float peak = 0;
    // The band's power before levelling, a step at a time (see BandPower).
    Biquad meterHigh, meterLow;
    double meterSum = 0;
    size_t meterCount = 0, meterStep = 1;
    std::vector<uint8_t> power;

    // The probe: frames held back until the band is set.
    bool configured = false;
    bool active = false;  // signal seen
    std::vector<float> firstFrame;
    std::vector<float> held;  // interleaved
    size_t heldLimitFrames = 0;
    uint64_t framesDropped = 0;  // silent frames before any signal
    RateProbe probe;

    // Line-up of the channels: delays and signs, the frames they need.
    std::vector<size_t> delays;
    std::vector<float> weights;
    size_t maxDelay = 0;
    // Per channel after the first, the lags weighed against each other (in
    // frames, channel c against channel 0), their signs and correlations,
    // and the one in use; every candidate's delay fits within maxDelay.
    struct Aliases {
        std::array<long, kMaxAliases> lag{};
        std::array<float, kMaxAliases> sign{};
        std::array<double, kMaxAliases> score{};
        size_t count = 0;
        size_t current = 0;
        double energy0 = 0, energy = 0;
    };
    std::vector<Aliases> aliases;
    size_t baseDelay = 0;  // channel 0's delay: the look-ahead and the largest lag
    size_t step = 1;       // the difference the correlation is taken over, in frames
    long evidenceLag = 0;  // frames by which the evidence runs ahead of channel 0 in the mix
    double aliasDecay = 0;
    bool flushing = false;  // the frames past the end that bring the mix up to it
    std::vector<float> history;  // ring of frames, interleaved
    std::vector<float> differences;  // beside it, for the candidates' weighing
    size_t historyMask = 0;
    uint64_t framesMixed = 0;
    uint64_t mixStart = 0;  // frames taken in before the mix's first: channel 0's delay

    // The rate the band-pass and everything after it run at: the
    // recording's, halved while the band stays well inside it.
    double workRate = 0;
    size_t factor = 1;
    std::vector<HalfBand> halves;
    std::vector<double> mixed, halved;  // a piece of the mix, before and after a halving

    // The band-pass.
    Biquad forwardHigh, forwardLow, backwardHigh, backwardLow;
    bool lowPass = true;
    std::vector<double> forward;  // causal pass, not yet through the backward pass
    std::vector<double> backwardOut;
    size_t block = 0;
    size_t lookAhead = 0;
    double lowCutoff = 0, highCutoff = 0;

    // Each sample is first brought to the level of its surroundings, so that
    // the band-pass sees no step where a dropout begins or ends (its memory
    // of the loud side would swamp the quiet one for a pulse or two); then
    // the level is followed again on the band-passed signal for the slicer.
    double dcBlock = 0, dcShare = 0;
    Follower before, after;
    uint64_t sliced = 0;  // samples through the slicer
    // Stretches of digital silence not yet passed by the slicer (seconds),
    // the one being mixed, and the last edge's time.
    std::deque<std::pair<double, double>> quiet;
    std::vector<std::pair<double, double>> silences;  // every one, for the account
    uint64_t silentRun = 0;
    uint64_t silentFrom = 0;
    double lastEdgeSeconds = 0;
    int state = 0;
    double previous = 0;
    double lastUp = -1, lastDown = -1;
    double dcMean = 0;
};

void FrontEndDeleter::operator()(FrontEnd* frontEnd) const { delete frontEnd; }

namespace {

void SetBand(FrontEnd& fe, double shortSeconds) {
    const double shortRate = 1.0 / shortSeconds;
    fe.highCutoff = std::min(kHighPassCeilingHz, fe.settings.highPassPerShortRate * shortRate);
    fe.lowCutoff = fe.settings.lowPassPerShortRate * shortRate;
    fe.lowPass = fe.lowCutoff > 0 && fe.lowCutoff < kLowPassNyquistShare * fe.rate;
    fe.workRate = fe.rate;
    fe.factor = 1;
    while (fe.lowPass && fe.workRate >= kHalvingPerLowPass * fe.lowCutoff) {
        fe.workRate /= 2;
        fe.factor *= 2;
        fe.halves.emplace_back();
    }
    fe.forwardHigh = ButterworthSection(fe.workRate, fe.highCutoff, true);
    fe.backwardHigh = fe.forwardHigh;
    if (fe.lowPass) {
        fe.forwardLow = ButterworthSection(fe.workRate, fe.lowCutoff, false);
        fe.backwardLow = fe.forwardLow;
    }
    // The backward pass starts each block this far beyond it with no memory;
    // by the block's end what it missed has decayed by more than 10^-8
    // (the high-pass, the slower of the two, decays by e every
    // 1 / (2 pi f / sqrt 2) seconds; 30 of those).
    const double settle = 30.0 * std::numbers::sqrt2 / (2.0 * std::numbers::pi * fe.highCutoff);
    fe.lookAhead = static_cast<size_t>(std::ceil(settle * fe.workRate));
    fe.block = std::max<size_t>(4096, 4 * fe.lookAhead);
    fe.meterHigh = fe.forwardHigh;
    fe.meterLow = fe.forwardLow;
    fe.meterStep = std::max<size_t>(1, static_cast<size_t>(std::lround(kPowerStepSeconds * fe.workRate)));
    fe.forward.reserve(fe.block + fe.lookAhead);
}

// The mix's delay of a channel that lags channel 0 by lag frames.
size_t DelayFor(const FrontEnd& fe, long lag) {
    return static_cast<size_t>(static_cast<long>(fe.baseDelay) - lag);
}

// How far channel c lags channel 0, by cross-correlation over the held
// frames' last stretch. The held frames are mostly the gap, which repeats
// every short pulse, and so does its correlation: lags up to half a short
// pulse either way are looked at, and of the peaks there the one nearest no
// lag wins unless another is clearly higher (a head's skew is small). Only
// positive peaks count: the gap shifted by half a pulse looks like the gap
// upside down. The frames are band-passed first, so that neither rumble or
// pink noise below the band nor hiss above it weighs.
void LineUpChannels(FrontEnd& fe) {
    const size_t channels = static_cast<size_t>(fe.channels);
    fe.delays.assign(channels, 0);
    fe.weights.assign(channels, 1.0f / static_cast<float>(channels));
    if (fe.channel >= 0) {
        fe.weights.assign(channels, 0.0f);
        fe.weights[static_cast<size_t>(fe.channel)] = 1.0f;
    } else if (channels > 1) {
        const size_t frames = fe.held.size() / channels;
        const size_t window = std::min(frames, kAzimuthWindow);
        const size_t first = frames - window;
        // Each channel's stretch through the band the pulses live in (the
        // same causal filter on each, so the lags stay as they are).
        std::vector<double> band(window * channels);
        for (size_t c = 0; c < channels; ++c) {
            Biquad high = ButterworthSection(fe.rate, fe.highCutoff, true);
            Biquad low = ButterworthSection(fe.rate, fe.lowPass ? fe.lowCutoff : 0.45 * fe.rate, false);
            for (size_t i = 0; i < window; ++i) {
                const float v = fe.held[(first + i) * channels + c];
                band[i * channels + c] = low.Step(high.Step(std::isfinite(v) ? v : 0.0f));
            }
        }
        auto edge = [&](size_t i, size_t c) { return band[i * channels + c]; };
        const double shortSeconds = fe.probe.shortSeconds > 0 ? fe.probe.shortSeconds : kDefaultShortSeconds;
        const double maxSeconds = std::min(kAzimuthMaxSeconds, kAzimuthShortShare * shortSeconds);
        const long maxLag = std::min(static_cast<long>(std::lround(maxSeconds * fe.rate)), static_cast<long>(window / 4));
        std::vector<long> lags(channels, 0);
        std::vector<double> correlation(static_cast<size_t>(2 * maxLag + 1));
        for (size_t c = 1; c < channels; ++c) {
            for (long lag = -maxLag; lag <= maxLag; ++lag) {
                // channel c at frame i + lag against channel 0 at frame i
                double acc = 0;
                const size_t from = static_cast<size_t>(std::max<long>(0, -lag));
                const size_t to = window - static_cast<size_t>(std::max<long>(0, lag));
                for (size_t i = from; i < to; ++i) acc += edge(i, 0) * edge(static_cast<size_t>(static_cast<long>(i) + lag), c);
                correlation[static_cast<size_t>(lag + maxLag)] = acc;
            }
            const double highest = *std::max_element(correlation.begin(), correlation.end());
            long bestLag = 0;
            for (long distance = 0; distance <= maxLag; ++distance) {
                // Nearest first; of two at one distance, the higher.
                const double left = correlation[static_cast<size_t>(maxLag - distance)];
                const double right = correlation[static_cast<size_t>(maxLag + distance)];
                const double nearer = std::max(left, right);
                if (highest > 0 && nearer >= kAzimuthClearlyHigher * highest) {
                    bestLag = right >= left ? distance : -distance;
                    break;
                }
            }
            lags[c] = bestLag;
        }
        // Channel c's sample for the mix's frame n is its frame n - delay;
        // channel 0's stays the same whichever lag the others take.
        const double period = shortSeconds * fe.rate;
        const long widest = std::max({1L, std::labs(*std::max_element(lags.begin(), lags.end(), [](long a, long b) {
                                              return std::labs(a) < std::labs(b);
                                          })),
                                      static_cast<long>(std::lround(kAliasWidestSeconds * fe.rate))});
        const size_t ahead = static_cast<size_t>(std::lround(kAliasLookAheadSeconds * fe.rate));
        fe.baseDelay = ahead + static_cast<size_t>(widest);
        fe.step = std::max<size_t>(1, static_cast<size_t>(std::lround(period / 4)));
        fe.evidenceLag = static_cast<long>(ahead);
        fe.aliasDecay = std::exp(-static_cast<double>(kAliasEvery) / (kAliasMemorySeconds * fe.rate));
        fe.aliases.assign(channels, FrontEnd::Aliases{});
        for (size_t c = 1; c < channels; ++c) {
            FrontEnd::Aliases& a = fe.aliases[c];
            for (int j = -static_cast<int>(kMaxAliases / 2); j <= static_cast<int>(kMaxAliases / 2); ++j) {
                const long lag = lags[c] + std::lround(j * period / 2);
                if (std::labs(lag) > widest) continue;
                if (j == 0) a.current = a.count;
                a.lag[a.count] = lag;
                a.sign[a.count] = (j % 2 == 0) ? 1.0f : -1.0f;
                ++a.count;
            }
        }
        for (size_t c = 0; c < channels; ++c) fe.delays[c] = DelayFor(fe, lags[c]);
        // Channel 0 defines the recording's time: the mix's frame j is
        // channel 0's frame j.
        fe.mixStart = fe.delays[0];
    }
    fe.maxDelay = *std::max_element(fe.delays.begin(), fe.delays.end());
    // The ring holds what the widest candidate and the evidence ahead need.
    const size_t needed = std::max(fe.maxDelay, fe.aliases.empty() ? 0 : 2 * fe.baseDelay + fe.step) + 1;
    size_t size = 1;
    while (size < needed) size <<= 1;
    fe.history.assign(size * channels, 0.0f);
    if (!fe.aliases.empty()) fe.differences.assign(size * channels, 0.0f);
    fe.historyMask = size - 1;
}

void StartLevel(FrontEnd& fe) {
    fe.before.Start(fe.workRate, kFloorShare, kAbsoluteFloor);
    if (fe.settings.levelBeforeBand) fe.after.Start(fe.workRate, 0.0, kLevelledFloor);
    else fe.after.Start(fe.workRate, kFloorShare, kAbsoluteFloor);
    fe.dcShare = 1.0 - std::exp(-2.0 * std::numbers::pi * kDcBlockHz / fe.workRate);
}

// The recording's time of the mix's frame n.
double MixSeconds(const FrontEnd& fe, double n) {
    return (n + static_cast<double>(fe.framesDropped)) / fe.rate;
}

void EmitEdge(FrontEnd& fe, double at, bool rising, std::vector<Edge>& edges) {
    const double seconds = MixSeconds(fe, at * static_cast<double>(fe.factor));
    // Whether a stretch of silence lies in the half pulse this edge ends.
    bool quiet = false;
    for (const auto& [from, to] : fe.quiet) quiet = quiet || (from < seconds && to > fe.lastEdgeSeconds);
    while (!fe.quiet.empty() && fe.quiet.front().second <= seconds) fe.quiet.pop_front();
    fe.lastEdgeSeconds = seconds;
    edges.push_back(Edge{seconds, rising, quiet});
}

// Notes a stretch of digital silence that ended before mix frame end.
void EndSilence(FrontEnd& fe, uint64_t end) {
    if (fe.silentRun >= kQuietFrames) {
        fe.quiet.emplace_back(MixSeconds(fe, static_cast<double>(fe.silentFrom)), MixSeconds(fe, static_cast<double>(end)));
        fe.silences.push_back(fe.quiet.back());
    }
    fe.silentRun = 0;
}

// One band-passed sample at index n (n = sliced), with the level from the
// peaks before and after it.
void Slice(FrontEnd& fe, double g, double level, std::vector<Edge>& edges) {
    const double n = static_cast<double>(fe.sliced);
    if (fe.sliced > 0) {
        if (fe.previous <= 0 && g > 0) fe.lastUp = n - 1 + fe.previous / (fe.previous - g);
        else if (fe.previous > 0 && g <= 0) fe.lastDown = n - 1 + fe.previous / (fe.previous - g);
    }
    const double threshold = fe.settings.hysteresis * level;
    if (g > threshold && fe.state != 1) {
        if (fe.state == -1 && fe.lastUp >= 0) EmitEdge(fe, fe.lastUp, true, edges);
        fe.state = 1;
    } else if (g < -threshold && fe.state != -1) {
        if (fe.state == 1 && fe.lastDown >= 0) EmitEdge(fe, fe.lastDown, false, edges);
        fe.state = -1;
    }
    fe.previous = g;
    ++fe.sliced;
}

// Band-passed samples through the second level stage and the slicer.
void Settle(FrontEnd& fe, bool end, std::vector<Edge>& edges) {
    double level = 0;
    while (fe.after.Ready(end)) {
        const double g = fe.after.Pop(level);
        Slice(fe, g, level, edges);
    }
}

// The backward pass over the first count samples of forward, started
// lookAhead samples later (or at the end), then the level stage.
void Backward(FrontEnd& fe, size_t count, std::vector<Edge>& edges) {
    fe.backwardHigh.Reset();
    fe.backwardLow.Reset();
    size_t i = fe.forward.size();
    std::vector<double>& out = fe.forward;
    while (i > count) {
        --i;
        double y = fe.backwardHigh.Step(out[i]);
        if (fe.lowPass) y = fe.backwardLow.Step(y);
    }
    // Results overwrite the block's own forward samples, which nothing else
    // needs; the look-ahead keeps its forward values for the next block.
    std::vector<double>& block = fe.backwardOut;
    block.resize(count);
    while (i > 0) {
        --i;
        double y = fe.backwardHigh.Step(out[i]);
        if (fe.lowPass) y = fe.backwardLow.Step(y);
        block[i] = y;
    }
    for (size_t j = 0; j < count; ++j) {
        fe.after.Push(block[j]);
        Settle(fe, false, edges);
    }
    fe.forward.erase(fe.forward.begin(), fe.forward.begin() + static_cast<std::ptrdiff_t>(count));
}

// Levelled samples out of the first level stage, through the forward pass.
void Filter(FrontEnd& fe, bool end, std::vector<Edge>& edges) {
    double level = 0;
    while (fe.before.Ready(end)) {
        const double sample = fe.before.Pop(level);
        const double x = fe.settings.levelBeforeBand ? sample / level : sample;
        double y = fe.forwardHigh.Step(x);
        if (fe.lowPass) y = fe.forwardLow.Step(y);
        fe.forward.push_back(y);
        if (fe.forward.size() >= fe.block + fe.lookAhead) Backward(fe, fe.block, edges);
    }
}

// A step's power in whole decibels, 1 for -244 dB to 255 for +10; 0 for
// silence.
uint8_t PowerCode(double power) {
    if (!(power > kSilentPower)) return 0;
    return static_cast<uint8_t>(std::clamp(std::lround(10.0 * std::log10(power)) + 245, 1L, 255L));
}

// A sample at the working rate: its DC taken off (so that the level is the
// signal's, not the offset's), into the first level stage.
void TakeWorking(FrontEnd& fe, double mixed, std::vector<Edge>& edges) {
    double band = fe.meterHigh.Step(mixed);
    if (fe.lowPass) band = fe.meterLow.Step(band);
    fe.meterSum += band * band;
    if (++fe.meterCount == fe.meterStep) {
        fe.power.push_back(PowerCode(fe.meterSum / static_cast<double>(fe.meterStep)));
        fe.meterSum = 0;
        fe.meterCount = 0;
    }
    fe.dcBlock += fe.dcShare * (mixed - fe.dcBlock);
    fe.before.Push(mixed - fe.dcBlock);
    Filter(fe, false, edges);
}

// Mixed samples through the halving stages, then on at the working rate.
void TakeMixed(FrontEnd& fe, std::vector<double>& mixed, std::vector<Edge>& edges) {
    for (HalfBand& half : fe.halves) {
        fe.halved.clear();
        half.Run(mixed.data(), mixed.size(), fe.halved);
        mixed.swap(fe.halved);
    }
    for (double sample : mixed) TakeWorking(fe, sample, edges);
}

// The halving stages' last outputs, which stand on samples past the end.
void FlushHalves(FrontEnd& fe, std::vector<Edge>& edges) {
    std::vector<double> carried, next;
    const double silence[3] = {0, 0, 0};
    for (HalfBand& half : fe.halves) {
        next.clear();
        half.Run(carried.data(), carried.size(), next);
        half.Run(silence, 3, next);
        carried.swap(next);
    }
    for (double sample : carried) TakeWorking(fe, sample, edges);
}

// Each channel's difference over fe.step frames at frame n, into the ring
// beside the frames.
void NoteDifferences(FrontEnd& fe, uint64_t n) {
    const size_t channels = static_cast<size_t>(fe.channels);
    const float* now = &fe.history[(static_cast<size_t>(n) & fe.historyMask) * channels];
    const float* before = &fe.history[(static_cast<size_t>(n - fe.step) & fe.historyMask) * channels];
    float* out = &fe.differences[(static_cast<size_t>(n) & fe.historyMask) * channels];
    for (size_t c = 0; c < channels; ++c) {
        const float d = now[c] - before[c];
        out[c] = std::isfinite(d) ? d : 0.0f;
    }
}

double DifferenceAt(const FrontEnd& fe, uint64_t m, size_t c) {
    return fe.differences[(static_cast<size_t>(m) & fe.historyMask) * static_cast<size_t>(fe.channels) + c];
}

// The newest frame n weighs each candidate lag of every channel against
// channel 0, the look-ahead before the mix reaches it; a candidate that
// clearly wins is taken for the frames the mix takes from then on.
void WeighAliases(FrontEnd& fe, uint64_t n) {
    const uint64_t widest = fe.baseDelay - static_cast<uint64_t>(fe.evidenceLag);
    // Channel 0 at m, channel c at m + lag: both at or before n.
    if (n < fe.step) return;
    NoteDifferences(fe, n);
    // The candidates' weights settle over a few memories before they count.
    const uint64_t settled = 2 * widest + 2 * fe.step + static_cast<uint64_t>(3 * kAliasMemorySeconds * fe.rate);
    if (n < 2 * widest + 2 * fe.step || n % kAliasEvery != 0) return;
    const bool decide = n >= settled;
    const uint64_t m = n - widest;
    const double d0 = DifferenceAt(fe, m, 0);
    const size_t channels = static_cast<size_t>(fe.channels);
    for (size_t c = 1; c < channels; ++c) {
        FrontEnd::Aliases& a = fe.aliases[c];
        a.energy0 = a.energy0 * fe.aliasDecay + d0 * d0;
        const double own = DifferenceAt(fe, m, c);
        a.energy = a.energy * fe.aliasDecay + own * own;
        size_t best = a.current;
        for (size_t k = 0; k < a.count; ++k) {
            const double dc = DifferenceAt(fe, static_cast<uint64_t>(static_cast<int64_t>(m) + a.lag[k]), c);
            a.score[k] = a.score[k] * fe.aliasDecay + static_cast<double>(a.sign[k]) * d0 * dc;
            if (a.score[k] > a.score[best]) best = k;
        }
        const double clear = kAliasClearCorrelation * std::sqrt(a.energy0 * a.energy);
        if (decide && best != a.current && a.score[best] > clear && a.score[a.current] < kAliasSwitchShare * a.score[best]) {
            a.current = best;
            fe.delays[c] = DelayFor(fe, a.lag[best]);
        }
    }
}

// The channels lined up and averaged (or the one asked for), a piece at a
// time so that no buffer grows with what the caller hands over at once. A
// damaged file's NaN or infinity would stay in every filter's state for
// good: it is read as silence.
void MixFrames(FrontEnd& fe, const float* interleaved, size_t frames, std::vector<Edge>& edges) {
    const size_t channels = static_cast<size_t>(fe.channels);
    for (size_t first = 0; first < frames; first += kMixPiece) {
        const size_t count = std::min(kMixPiece, frames - first);
        fe.mixed.clear();
        for (size_t f = 0; f < count; ++f) {
            const float* frame = interleaved + (first + f) * channels;
            const uint64_t n = fe.framesMixed + f;
            double mixed = 0;
            // Silence as the mix sees it: every channel it takes at zero.
            bool silent = true;
            if (fe.maxDelay == 0) {
                for (size_t c = 0; c < channels; ++c) {
                    mixed += static_cast<double>(fe.weights[c]) * frame[c];
                    silent = silent && (fe.weights[c] == 0.0f || frame[c] == 0.0f);
                }
            } else {
                std::copy(frame, frame + channels, &fe.history[(static_cast<size_t>(n) & fe.historyMask) * channels]);
                if (!fe.aliases.empty()) WeighAliases(fe, n);
                // Nothing is mixed before channel 0's first frame comes up:
                // the mix would begin with a stretch of nothing.
                if (n < fe.mixStart) continue;
                for (size_t c = 0; c < channels; ++c) {
                    if (n < fe.delays[c]) continue;
                    const size_t at = static_cast<size_t>(n - fe.delays[c]) & fe.historyMask;
                    const float sign = fe.aliases.empty() || c == 0 ? 1.0f : fe.aliases[c].sign[fe.aliases[c].current];
                    const float v = fe.history[at * channels + c];
                    mixed += static_cast<double>(sign * fe.weights[c]) * v;
                    silent = silent && (fe.weights[c] == 0.0f || v == 0.0f);
                }
            }
            fe.mixed.push_back(std::isfinite(mixed) ? mixed - fe.dcMean : 0.0);
            if (fe.flushing) continue;
            const uint64_t j = n - fe.mixStart;
            if (!silent) {
                EndSilence(fe, j);
            } else if (fe.silentRun++ == 0) {
                fe.silentFrom = j;
            }
        }
        fe.framesMixed += count;
        TakeMixed(fe, fe.mixed, edges);
    }
}

void Configure(FrontEnd& fe, std::vector<Edge>& edges) {
    fe.configured = true;
    SetBand(fe, fe.probe.shortSeconds > 0 ? fe.probe.shortSeconds : kDefaultShortSeconds);
    LineUpChannels(fe);
    StartLevel(fe);
    // The mean of what was held, so the filters start near their steady
    // state instead of ringing on a step of DC.
    const size_t channels = static_cast<size_t>(fe.channels);
    const size_t frames = fe.held.size() / channels;
    if (frames > 0) {
        double mean = 0;
        for (size_t f = 0; f < frames; ++f) {
            for (size_t c = 0; c < channels; ++c) {
                const float v = fe.held[f * channels + c];
                if (std::isfinite(v)) mean += static_cast<double>(fe.weights[c]) * v;
            }
        }
        fe.dcMean = mean / static_cast<double>(frames);
    }
    std::vector<float> held;
    held.swap(fe.held);
    MixFrames(fe, held.data(), frames, edges);
}

void CountRaw(FrontEnd& fe, const float* interleaved, size_t frames) {
    const size_t count = frames * static_cast<size_t>(fe.channels);
    double sum = 0;
    uint64_t clipped = 0;
    float peak = fe.peak;
    for (size_t i = 0; i < count; ++i) {
        const float v = interleaved[i];
        if (!std::isfinite(v)) {
            // Not a sample a recorder could make: counted as one that hit
            // full scale, and read as silence.
            ++clipped;
            continue;
        }
        sum += v;
        const float magnitude = std::fabs(v);
        peak = std::max(peak, magnitude);
        clipped += magnitude >= 0.999f ? 1u : 0u;
    }
    fe.sum += sum;
    fe.clipped += clipped;
    fe.peak = peak;
    fe.rawSamples += count;
}

}  // namespace

FrontEndHandle MakeFrontEnd(double rate, int channels, int channel, const FrontEndSettings& settings) {
    FrontEndHandle fe(new FrontEnd);
    fe->settings = settings;
    fe->rate = rate;
    fe->channels = channels;
    fe->channel = channel;
    fe->probe.Start(rate);
    const size_t perFrame = static_cast<size_t>(channels);
    fe->heldLimitFrames =
        std::max<size_t>(1, std::min(static_cast<size_t>(kProbeSeconds * rate), kProbeMaxSamples / perFrame));
    return fe;
}

void PushFrames(FrontEnd& fe, const float* interleaved, size_t frames, std::vector<Edge>& edges) {
    CountRaw(fe, interleaved, frames);
    const size_t channels = static_cast<size_t>(fe.channels);
    const size_t probeChannel = fe.channel >= 0 ? static_cast<size_t>(fe.channel) : 0;
    size_t f = 0;
    while (!fe.configured && f < frames) {
        const float* frame = interleaved + f * channels;
        if (!fe.active) {
            if (fe.firstFrame.empty()) fe.firstFrame.assign(frame, frame + channels);
            bool moved = false;
            for (size_t c = 0; c < channels; ++c) moved = moved || std::fabs(frame[c] - fe.firstFrame[c]) > kSilence;
            if (!moved) {
                // Silence before any signal: counted, never filtered, so that
                // a long lead-in cannot use up the probe.
                ++fe.framesDropped;
                ++f;
                continue;
            }
            fe.active = true;
        }
        fe.held.insert(fe.held.end(), frame, frame + channels);
        fe.probe.Push(std::isfinite(frame[probeChannel]) ? frame[probeChannel] : 0.0f);
        ++f;
        if (fe.probe.shortSeconds > 0 || fe.held.size() / channels >= fe.heldLimitFrames) Configure(fe, edges);
    }
    if (fe.configured && f < frames) MixFrames(fe, interleaved + f * channels, frames - f, edges);
}

void FlushFrontEnd(FrontEnd& fe, std::vector<Edge>& edges) {
    if (!fe.configured) Configure(fe, edges);
    EndSilence(fe, fe.framesMixed > fe.mixStart ? fe.framesMixed - fe.mixStart : 0);
    // The mix runs the channels' delay behind the frames: its last frames
    // come with frames past the end, which are no silence of the tape's.
    if (fe.maxDelay > 0) {
        const std::vector<float> after(fe.delays[0] * static_cast<size_t>(fe.channels), 0.0f);
        fe.flushing = true;
        MixFrames(fe, after.data(), fe.delays[0], edges);
    }
    FlushHalves(fe, edges);
    Filter(fe, true, edges);
    if (!fe.forward.empty()) Backward(fe, fe.forward.size(), edges);
    Settle(fe, true, edges);
}

Levels LevelsOf(const FrontEnd& fe) {
    Levels levels;
    levels.peak = fe.peak;
    if (fe.rawSamples > 0) {
        levels.dcOffset = static_cast<float>(fe.sum / static_cast<double>(fe.rawSamples));
        levels.clippedFraction = static_cast<float>(static_cast<double>(fe.clipped) / static_cast<double>(fe.rawSamples));
    }
    return levels;
}

const std::vector<std::pair<double, double>>& SilencesOf(const FrontEnd& fe) { return fe.silences; }

BandPower BandPowerOf(const FrontEnd& fe) {
    BandPower power;
    power.codes = fe.power;
    power.stepSeconds = static_cast<double>(fe.meterStep * fe.factor) / fe.rate;
    power.firstSeconds = MixSeconds(fe, 0);
    power.silentBeforeSeconds = static_cast<double>(fe.framesDropped) / fe.rate;
    return power;
}

double SecondsRead(const FrontEnd& fe) {
    return static_cast<double>(fe.rawSamples / static_cast<uint64_t>(fe.channels)) / fe.rate;
}

}  // namespace cassix::reader
