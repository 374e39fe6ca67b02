#include "cassix/reader.h"

#include <algorithm>
#include <cmath>

#include "blocks.h"
#include "front_end.h"
#include "pulses.h"

namespace cassix::reader {

namespace {

// The series' resolution: fine enough for a picture of a long side, coarse
// enough that a side of an hour stays a few megabytes.
constexpr double kEnvelopeStep = 0.01;
// In seconds: a nominal short pulse of about 499 microseconds falls in bin 99, a nominal long one
// of about 952 in bin 190.
constexpr double kHistogramStep = 5e-6;
constexpr size_t kHistogramBins = 1000;  // up to 5 ms, four times a long pulse at full speed
constexpr double kSpeedStep = 0.25;
// The writer's default pulses at 22,050 Hz, which define speed 1.0.
constexpr double kNominalShort = 11.0 / 22050.0;
constexpr double kNominalLong = 21.0 / 22050.0;
// Only pulses decided well clear of the boundary measure the speed.
constexpr float kClearMargin = 0.25f;

// One step of the speed series: the clear pulses of each kind in it.
struct SpeedStep {
    // Shorts and longs are summed apart because their mix depends on the data; a mean over both
    // would change with the bytes, not only with the speed.
    double shortSum = 0;
    double longSum = 0;
    size_t shorts = 0;
    size_t longs = 0;

    SpeedStep& operator+=(const SpeedStep& other) {
        shortSum += other.shortSum;
        longSum += other.longSum;
        shorts += other.shorts;
        longs += other.longs;
        return *this;
    }
};

// The clear pulses of one reading, a step at a time: the speed is measured
// from those within programs.
void AddSpeed(std::vector<SpeedStep>& speed, const Pulse& pulse) {
    if (MarginOf(pulse) < kClearMargin || !(pulse.start >= 0)) return;
    const size_t at = static_cast<size_t>(pulse.start / kSpeedStep);
    if (at >= speed.size()) speed.resize(at + 1);
    SpeedStep& step = speed[at];
    if (IsLong(pulse)) {
        step.longSum += pulse.duration;
        ++step.longs;
    } else {
        step.shortSum += pulse.duration;
        ++step.shorts;
    }
}

// The pulses' lengths of one reading, for the picture.
struct PulseSeries {
    std::vector<uint32_t> durations;

    void Add(const Pulse& pulse) {
        if (durations.empty()) durations.assign(kHistogramBins, 0);
        const double bin = std::floor(static_cast<double>(pulse.duration) / kHistogramStep);
        const size_t index = bin >= 0 && bin < static_cast<double>(kHistogramBins) ? static_cast<size_t>(bin)
                                                                                  : kHistogramBins - 1;
        ++durations[index];
    }
};

// The nominal length of the clear pulses against their measured length.
// Over a stretch of pulses one after another the measured lengths add up
// to the time they took, whatever the band-limiting does to each kind (it
// takes from the long pulses what it gives the short ones after them), so
// the kinds are weighed by their counts, not averaged apart.
float SpeedOfStep(const SpeedStep& step) {
    const double measured = step.shortSum + step.longSum;
    if (!(measured > 0)) return 0.0f;
    const double nominal = kNominalShort * static_cast<double>(step.shorts) + kNominalLong * static_cast<double>(step.longs);
    return static_cast<float>(nominal / measured);
}

// Where a program lies: from its header's gap to the end of the last thing
// of it that was found.
std::pair<double, double> SpanOf(const Program& program) {
    double end = program.startSeconds;
    for (const BlockAccount* block : {&program.header, &program.body}) {
        end = std::max(end, block->markSeconds);
        for (const CopyAccount& copy : block->copies) end = std::max({end, copy.startSeconds, copy.endSeconds});
    }
    return {program.startSeconds, end};
}

// The speed over the clear pulses within a span; 0 when none is.
double SpeedWithin(const std::vector<SpeedStep>& steps, std::pair<double, double> span) {
    SpeedStep all;
    for (size_t i = 0; i < steps.size(); ++i) {
        const double middle = (static_cast<double>(i) + 0.5) * kSpeedStep;
        if (middle >= span.first && middle <= span.second) all += steps[i];
    }
    return SpeedOfStep(all);
}

// How well programs were read, to choose between readings of one stretch.
struct ProgramScore {
    size_t decodedBlocks = 0;
    size_t goodCopies = 0;
    size_t confirmed = 0;

    void Add(const Program& program) {
        for (const BlockAccount* block : {&program.header, &program.body}) {
            if (block->status != BlockStatus::kFailed) ++decodedBlocks;
            if (block->status == BlockStatus::kConfirmed) ++confirmed;
            for (const CopyAccount& copy : block->copies) goodCopies += copy.checksum == CopyChecksum::kOk ? 1 : 0;
        }
    }
    bool Beats(const ProgramScore& other) const {
        if (decodedBlocks != other.decodedBlocks) return decodedBlocks > other.decodedBlocks;
        if (confirmed != other.confirmed) return confirmed > other.confirmed;
        return goodCopies > other.goodCopies;
    }
};

// Stray signal between programs (noise, a voice, the hiss of a silence)
// makes pulses of any length: the speed is the tape's only where a program
// is. Whether step i of the speed series lies within one.
std::vector<uint8_t> StepsWithinPrograms(const std::vector<Program>& programs, size_t steps) {
    std::vector<std::pair<double, double>> spans;
    for (const Program& program : programs) spans.push_back(SpanOf(program));
    std::vector<uint8_t> inside(steps, 0);
    for (size_t i = 0; i < steps; ++i) {
        const double middle = (static_cast<double>(i) + 0.5) * kSpeedStep;
        inside[i] = std::any_of(spans.begin(), spans.end(),
                                [&](const auto& span) { return span.first <= middle && middle <= span.second; });
    }
    return inside;
}

// The speed over every clear pulse within the programs; 0 when none is.
double SpeedWithinPrograms(const std::vector<SpeedStep>& steps, const std::vector<uint8_t>& inside) {
    SpeedStep all;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (inside[i] != 0) all += steps[i];
    }
    return SpeedOfStep(all);
}

// Steps this near a program's ends hold its edges and the filters' tails.
constexpr double kPowerMarginSeconds = 0.25;
constexpr float kMostSnrDb = 99.0f;

// The signal to noise in the pulses' band: the programs' steps against the
// steps between them (see Levels::snrDb).
void MeasureSnr(const BandPower& power, const std::vector<Program>& programs, Levels& levels) {
    std::vector<std::pair<double, double>> spans;
    for (const Program& program : programs) spans.push_back(SpanOf(program));
    std::vector<uint8_t> signal, noise;
    size_t silent = 0;
    for (size_t i = 0; i < power.codes.size(); ++i) {
        const double t = power.firstSeconds + (static_cast<double>(i) + 0.5) * power.stepSeconds;
        bool inside = false, near = false;
        for (const auto& [from, to] : spans) {
            inside = inside || (t >= from && t <= to);
            near = near || (t >= from - kPowerMarginSeconds && t <= to + kPowerMarginSeconds);
        }
        const uint8_t code = power.codes[i];
        if (inside && code > 0) signal.push_back(code);
        if (!near && code > 0) noise.push_back(code);
        if (!near && code == 0) ++silent;
    }
    if (power.silentBeforeSeconds > kPowerMarginSeconds) ++silent;
    const auto median = [](std::vector<uint8_t>& codes) {
        std::nth_element(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(codes.size() / 2), codes.end());
        return static_cast<float>(codes[codes.size() / 2]);
    };
    if (signal.empty() || (noise.empty() && silent == 0)) return;
    levels.snrMeasured = true;
    // Digital silence between programs: no noise the format can show.
    levels.snrDb = noise.empty() ? kMostSnrDb : std::min(kMostSnrDb, median(signal) - median(noise));
}

// Bytes unreadable this near a stretch without signal are its doing.
constexpr double kSilenceReach = 0.02;

// Each stretch without signal within a copy, as damage to it: the bytes
// around it that could not be read are its doing, and go under its name.
void NoteSilences(const std::vector<std::pair<double, double>>& silences, std::vector<Program>& programs) {
    for (Program& program : programs) {
        for (BlockAccount* block : {&program.header, &program.body}) {
            for (CopyAccount& copy : block->copies) {
                if (copy.startSeconds < 0 || copy.bytes.empty()) continue;
                const double end = copy.endSeconds >= 0 ? copy.endSeconds : copy.bytes.back().seconds;
                bool any = false;
                for (const std::pair<double, double>& silence : silences) {
                    const double from = silence.first;
                    const double to = silence.second;
                    if (to <= copy.startSeconds || from >= end) continue;
                    // The byte it begins in, and the last one it reaches.
                    size_t first = 0;
                    while (first + 1 < copy.bytes.size() && copy.bytes[first + 1].seconds <= from) ++first;
                    size_t last = first;
                    while (last + 1 < copy.bytes.size() && copy.bytes[last + 1].seconds < to) ++last;
                    std::erase_if(copy.damage, [&](const Damage& d) {
                        return d.kind == DamageKind::kUnreadable && d.seconds < to + kSilenceReach &&
                               d.endSeconds > from - kSilenceReach;
                    });
                    copy.damage.push_back(Damage{DamageKind::kNoSignal, from, to, first, last, 0});
                    any = true;
                }
                if (any) {
                    std::stable_sort(copy.damage.begin(), copy.damage.end(),
                                     [](const Damage& a, const Damage& b) { return a.seconds < b.seconds; });
                }
            }
        }
    }
}

}  // namespace

// One reading of the pulse train: a polarity's tracker and its block reader.
struct Reading {
    PulseTrackerHandle tracker;
    BlockReaderHandle blocks;
    int polarity = 0;
    PulseSeries series;
    std::vector<SpeedStep> speed;
};

struct Reader {
    double rate = 0;
    int channels = 0;
    Options options;
    FrontEndHandle frontEnd;
    // Both polarities are read side by side unless one is given: which one
    // the tape has shows only in how well each reads, and reading pulses
    // costs little beside the samples.
    std::vector<Reading> readings;
    // Working buffers, kept between calls to reuse their storage. The edges serve all readings of
    // one pass; the pulses are refilled for each reading.
    std::vector<Edge> edges;
    std::vector<Pulse> pulses;
    // The envelope series, and the step being filled.
    size_t envelopeFrames = 0;
    // Carried over between calls, so a step may span two stretches of samples.
    float envelopePeak = 0;
    std::vector<float> envelope;
};

// Placed after Reader is complete, as delete needs the full type to destroy the members.
void ReaderDeleter::operator()(Reader* reader) const { delete reader; }

namespace {

void Forward(Reader& reader, bool last = false) {
    for (Reading& reading : reader.readings) {
        reader.pulses.clear();
        PushEdges(*reading.tracker, reader.edges, reader.pulses);
        if (last) FlushTracker(*reading.tracker, reader.pulses);
        for (Pulse& pulse : reader.pulses) {
            if (pulse.quiet && pulse.x < kQuietLongestX) pulse.x = kQuietX;
        }
        for (const Pulse& pulse : reader.pulses) AddSpeed(reading.speed, pulse);
        if (reader.options.series) {
            for (const Pulse& pulse : reader.pulses) reading.series.Add(pulse);
        }
        PushPulses(*reading.blocks, reader.pulses);
    }
    reader.edges.clear();
}

struct Score {
    size_t decodedBlocks = 0;
    size_t goodCopies = 0;
    size_t ambiguous = 0;
};

Score ScoreOf(const Account& account, const PulseTracker& tracker) {
    ProgramScore programs;
    for (const Program& program : account.programs) programs.Add(program);
    Score score;
    score.decodedBlocks = programs.decodedBlocks;
    score.goodCopies = programs.goodCopies;
    score.ambiguous = AmbiguousPulses(tracker);
    return score;
}

// Strictly in order: ambiguous pulses matter only when blocks and good copies are equal. A full
// tie is not better, so the earlier reading stays.
bool Better(const Score& a, const Score& b) {
    if (a.decodedBlocks != b.decodedBlocks) return a.decodedBlocks > b.decodedBlocks;
    if (a.goodCopies != b.goodCopies) return a.goodCopies > b.goodCopies;
    return a.ambiguous < b.ambiguous;
}

}  // namespace

ReaderHandle OpenReader(double rate, int channels, const Options& options) {
    if (!(rate >= 4000.0 && rate <= 768000.0) || channels < 1 || channels > 64) return nullptr;
    if (options.channel >= channels) return nullptr;
    ReaderHandle reader(new Reader);
    reader->rate = rate;
    reader->channels = channels;
    reader->options = options;
    reader->frontEnd = MakeFrontEnd(rate, channels, options.channel);
    for (int polarity : {0, 1}) {
        if (options.polarity >= 0 && options.polarity != polarity) continue;
        reader->readings.push_back(
            Reading{MakePulseTracker(polarity == 0, 1.0 / rate), MakeBlockReader(options.firstOnly), polarity, {}, {}});
    }
    return reader;
}

namespace {

void FollowEnvelope(Reader& reader, const float* interleaved, size_t frames) {
    // Rounded to whole frames: 441 at 44,100 Hz, but 110 at 11,025 Hz, which is slightly under 10
    // ms.
    const size_t step = std::max<size_t>(1, static_cast<size_t>(std::lround(kEnvelopeStep * reader.rate)));
    const size_t channels = static_cast<size_t>(reader.channels);
    for (size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (size_t c = 0; c < channels; ++c) sum += interleaved[frame * channels + c];
        // The channels are averaged before the absolute value is taken, so 0.5 and -0.5 in one
        // frame give 0.
        reader.envelopePeak = std::max(reader.envelopePeak, std::fabs(sum / static_cast<float>(channels)));
        if (++reader.envelopeFrames == step) {
            reader.envelope.push_back(reader.envelopePeak);
            reader.envelopeFrames = 0;
            reader.envelopePeak = 0;
        }
    }
}

}  // namespace

void FeedFrames(Reader& reader, const float* interleaved, size_t frames) {
    if (reader.options.series) FollowEnvelope(reader, interleaved, frames);
    PushFrames(*reader.frontEnd, interleaved, frames, reader.edges);
    Forward(reader);
}

Account FinishReader(Reader& reader) {
    FlushFrontEnd(*reader.frontEnd, reader.edges);
    Forward(reader, true);

    const double end = SecondsRead(*reader.frontEnd);
    std::vector<Account> accounts;
    size_t best = 0;
    Score bestScore;
    for (size_t r = 0; r < reader.readings.size(); ++r) {
        Reading& reading = reader.readings[r];
        Account account;
        FinishBlocks(*reading.blocks, end, account.programs, account.notes);
        for (Program& program : account.programs) {
            program.polarity = reading.polarity;
            program.speed = SpeedWithin(reading.speed, SpanOf(program));
        }
        const Score score = ScoreOf(account, *reading.tracker);
        const bool better = r == 0 || Better(score, bestScore);
        account.pulses = StatsOf(*reading.tracker);
        const std::vector<uint8_t> inside = StepsWithinPrograms(account.programs, reading.speed.size());
        const double within = SpeedWithinPrograms(reading.speed, inside);
        account.speed = within > 0 ? within : SpeedOf(*reading.tracker);
        account.polarity = reading.polarity;
        if (better && reader.options.series) {
            account.series.histogramStep = kHistogramStep;
            account.series.durations = reading.series.durations;
            account.series.speedStep = kSpeedStep;
            for (size_t i = 0; i < reading.speed.size(); ++i) {
                account.series.speed.push_back(inside[i] != 0 ? SpeedOfStep(reading.speed[i]) : 0.0f);
            }
        }
        if (better) {
            best = r;
            bestScore = score;
        }
        accounts.push_back(std::move(account));
    }
    // The best reading first: where two readings read a program equally
    // well, its reading is kept.
    std::rotate(accounts.begin(), accounts.begin() + static_cast<std::ptrdiff_t>(best),
                accounts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    Account merged = BestOfReadings(std::move(accounts));
    merged.rate = reader.rate;
    merged.channels = reader.channels;
    merged.durationSeconds = end;
    merged.levels = LevelsOf(*reader.frontEnd);
    MeasureSnr(BandPowerOf(*reader.frontEnd), merged.programs, merged.levels);
    NoteSilences(SilencesOf(*reader.frontEnd), merged.programs);
    if (reader.options.series) {
        if (reader.envelopeFrames > 0) reader.envelope.push_back(reader.envelopePeak);
        merged.series.envelopeStep = static_cast<double>(std::max<long>(1, std::lround(kEnvelopeStep * reader.rate))) / reader.rate;
        merged.series.envelope = std::move(reader.envelope);
    }
    return merged;
}

Account BestOfReadings(std::vector<Account> readings) {
    if (readings.empty()) return Account{};
    Account merged = std::move(readings.front());
    for (size_t r = 1; r < readings.size(); ++r) {
        for (Program& candidate : readings[r].programs) {
            // Plain names: lambdas below take them, which structured
            // bindings do not allow everywhere.
            const std::pair<double, double> span = SpanOf(candidate);
            const double from = span.first;
            const double to = span.second;
            ProgramScore held;
            bool overlaps = false;
            size_t first = 0;
            size_t last = 0;
            for (size_t i = 0; i < merged.programs.size(); ++i) {
                const auto [f, t] = SpanOf(merged.programs[i]);
                if (t < from || f > to) continue;
                held.Add(merged.programs[i]);
                if (!overlaps) first = i;
                overlaps = true;
                last = i;
            }
            ProgramScore offered;
            offered.Add(candidate);
            // Where this reading saw only stray signal, a program it reads is
            // taken only when a block of it decodes: noise read at the other
            // polarity makes failed programs of its own.
            if (!overlaps ? offered.decodedBlocks == 0 : !offered.Beats(held)) continue;
            // What the reading taken saw there replaces what the other one did.
            const auto within = [&](const Note& note) {
                return note.seconds <= to && std::max(note.seconds, note.endSeconds) >= from;
            };
            std::erase_if(merged.notes, within);
            for (const Note& note : readings[r].notes) {
                if (within(note)) merged.notes.push_back(note);
            }
            if (!overlaps) {
                const auto at = std::find_if(merged.programs.begin(), merged.programs.end(),
                                             [&](const Program& p) { return p.startSeconds > candidate.startSeconds; });
                merged.programs.insert(at, std::move(candidate));
            } else {
                merged.programs[first] = std::move(candidate);
                merged.programs.erase(merged.programs.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                                      merged.programs.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            }
        }
    }
    std::sort(merged.notes.begin(), merged.notes.end(), [](const Note& a, const Note& b) { return a.seconds < b.seconds; });
    // The recording's figures from its programs: the library's pass reads
    // the first one, so its polarity is the recording's.
    const size_t first = FirstFound(merged.programs);
    if (first < merged.programs.size()) merged.polarity = merged.programs[first].polarity;
    double weighted = 0, seconds = 0;
    for (const Program& program : merged.programs) {
        if (program.speed <= 0) continue;
        const auto [from, to] = SpanOf(program);
        weighted += program.speed * (to - from);
        seconds += to - from;
    }
    if (seconds > 0) merged.speed = weighted / seconds;
    return merged;
}

Account ReadSamples(std::span<const float> interleaved, int channels, double rate, const Options& options) {
    ReaderHandle reader = OpenReader(rate, channels, options);
    // Also guards the division below, since a channel count under 1 yields no reader.
    if (!reader) return Account{};
    // An incomplete last frame is dropped: 7 stereo samples make 3 frames.
    FeedFrames(*reader, interleaved.data(), interleaved.size() / static_cast<size_t>(channels));
    return FinishReader(*reader);
}

size_t FirstFound(const std::vector<Program>& programs) {
    size_t i = 0;
    while (i < programs.size() && programs[i].lost) ++i;
    return i;
}

// The header's bytes come first and the body's follow directly; a program that is not decoded
// gives an empty image.
std::vector<uint8_t> Program::Image() const {
    std::vector<uint8_t> image;
    if (!Decoded()) return image;
    image.reserve(header.bytes.size() + body.bytes.size());
    image.insert(image.end(), header.bytes.begin(), header.bytes.end());
    image.insert(image.end(), body.bytes.begin(), body.bytes.end());
    return image;
}


const char* StatusName(BlockStatus status) {
    switch (status) {
        case BlockStatus::kConfirmed: return "confirmed";
        case BlockStatus::kRepaired: return "repaired";
        case BlockStatus::kOneCopy: return "one-copy";
        // Leaves the switch for the shared return, which also catches a value outside the
        // enumeration.
        case BlockStatus::kFailed: break;
    }
    return "failed";
}

const char* ChecksumName(CopyChecksum checksum) {
    switch (checksum) {
        case CopyChecksum::kOk: return "ok";
        case CopyChecksum::kBad: return "bad";
        case CopyChecksum::kMissing: break;
    }
    return "missing";
}

const char* DamageName(DamageKind kind) {
    switch (kind) {
        case DamageKind::kNoSignal: return "no-signal";
        case DamageKind::kSlip: return "slip";
        case DamageKind::kUnreadable: return "unreadable";
        case DamageKind::kCutOff: break;
    }
    return "cut-off";
}

}  // namespace cassix::reader
