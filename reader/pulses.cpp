// Edges to pulses. The estimates of the short and the long pulse are learnt
// from the tape itself, in the order a block lays them down:
//
//   searching   until a steady train (the gap before a block) gives the
//               short pulse; pulses are held back meanwhile, so that the
//               gap's first pulses are judged against what the gap shows
//   short only  until a run of pulses that are all clearly longer (the tape
//               mark's long run) gives the long pulse, or all clearly
//               shorter (the train was the mark's long run; its short run
//               follows); the last mark's worth of pulses is held back so
//               that they are judged once both kinds are known
//   locked      each pulse judged as it comes against running medians of
//               the clear pulses of each kind, which follow wow, flutter,
//               drift and any constant speed error
//
// Each pulse carries two measures: its whole length, leading edge to leading
// edge, which is twice as far apart between the kinds as either run and
// ignores a DC offset; and its leading run, which separates better where a
// writer keeps the whole lengths close. The tape's own pulses choose between
// them once both kinds are seen, and again as the data goes on, by the
// margin each gives.
#include "pulses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

namespace cassix::reader {

namespace {

// The tape-signal writer's default timing: 10 + 11 and 5 + 6 samples at
// 22,050 a second.
constexpr double kDefaultShort = 11.0 / 22050.0;
constexpr double kDefaultLong = 21.0 / 22050.0;

constexpr size_t kWindow = 41;   // pulses of each kind behind each estimate
constexpr size_t kSteadyRun = 32;
constexpr size_t kSteadyInside = 28;
// Wide enough for a gap recorded at 11,025 a second, whose short pulses
// alternate between lengths a whole sample (18 % of one) apart.
constexpr double kSteadyTolerance = 0.2;
constexpr size_t kMarkRun = 8;
// Pulses in the longest long run a tape mark has.
constexpr size_t kLongestMark = 96;
constexpr size_t kHeldWhileShortOnly = kLongestMark;
constexpr float kMostLongPerShort = 8.0f;
// Long pulses closer to the short ones than this are estimates that noise
// has pulled together: no writer keeps its kinds so close.
constexpr float kLeastKindRatio = 1.3f;
// Pulses this close to the boundary are ambiguous; only pulses clear of it
// by kClear move the estimates.
constexpr float kAmbiguous = 0.15f;
constexpr float kClear = 0.2f;
constexpr float kSwitch = 0.05f;

// The last kWindow values of one measure, kept sorted beside the ring so
// that the median costs a short move per pulse, not a selection.
struct Window {
    std::array<float, kWindow> values{};
    std::array<float, kWindow> sorted{};
    size_t count = 0;
    size_t next = 0;
    float median = 0;

    void Clear() { count = next = 0; }
    void Push(float value) {
        float* const begin = sorted.data();
        if (count == kWindow) {
            float* const old = std::lower_bound(begin, begin + count, values[next]);
            std::copy(old + 1, begin + count, old);
            --count;
        }
        float* const at = std::upper_bound(begin, begin + count, value);
        std::copy_backward(at, begin + count, begin + count + 1);
        *at = value;
        ++count;
        values[next] = value;
        next = (next + 1) % kWindow;
        median = sorted[count / 2];
    }
    // The spread from the middle half, which a stray pulse or two in the
    // window does not move (a standard deviation would, and a tolerance
    // built on it would then let in more strays).
    double Spread() const {
        if (count < 4) return 0;
        return (sorted[(3 * count) / 4] - sorted[count / 4]) / 1.35;
    }
};

// Mean and spread over every clear pulse of one kind.
struct Running {
    double count = 0, mean = 0, square = 0;
    void Add(double value) {
        count += 1;
        const double delta = value - mean;
        mean += delta / count;
        square += delta * (value - mean);
    }
    double Spread() const { return count > 1 ? std::sqrt(square / (count - 1)) : 0; }
};

enum class Phase { kSearching, kShortOnly, kLocked };

}  // namespace

struct PulseTracker {
    bool risingLeads = true;
    float resolution = 0;  // seconds
    bool haveLead = false, haveTrail = false;
    double leadEdge = 0, trailEdge = 0;
    bool quiet = false;  // the pulse being measured held a stretch without signal

    Phase phase = Phase::kSearching;
    std::deque<Pulse> pending;
    Window shortDuration, shortLead, longDuration, longLead;
    bool useLead = false;

    std::array<float, kSteadyRun> recent{};
    std::array<bool, kSteadyRun> recentClear{};
    std::array<bool, kSteadyRun> recentLong{};
    size_t steadyLongChecks = 0;
    size_t recentCount = 0;

    Running shortStats, longStats;
    size_t ambiguous = 0;
    size_t sinceChoice = 0;
};

void PulseTrackerDeleter::operator()(PulseTracker* tracker) const { delete tracker; }

namespace {

// Within the tolerance of a steady train: a share of its pulses' length,
// and a sample more, for recordings whose pulses were laid on whole samples
// at a low rate (at 11,025 a second the writer's short pulse alternates
// between 5 and 6 samples).
bool Near(float value, float median, float resolution) {
    return std::fabs(value - median) <= static_cast<float>(kSteadyTolerance) * median + resolution;
}

// Whether the durations form a steady train: most of them near their
// median. Gives the median.
template <typename Values>
bool Steady(const Values& values, size_t inside, float resolution, float& median) {
    std::array<float, kSteadyRun> sorted{};
    const size_t count = std::min(values.size(), sorted.size());
    std::copy_n(values.begin(), count, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count));
    const float middle = sorted[count / 2];
    size_t within = 0;
    for (size_t i = 0; i < count; ++i) {
        within += Near(sorted[i], middle, resolution) ? 1u : 0u;
    }
    median = middle;
    return middle > 0 && within >= inside;
}

float Position(float value, float shortValue, float longValue) {
    const float span = longValue - shortValue;
    if (span == 0) return value > shortValue ? 1.0f : 0.0f;
    return (value - shortValue) / span;
}

// How far from the short pulse a pulse must sit to count as of another
// kind while only the short pulse is known; never so wide that the mark's
// long pulses of a writer that keeps its kinds close would fall inside.
float Tolerance(const Window& window) {
    return std::clamp(4.0f * static_cast<float>(window.Spread()), 0.1f * window.median, 0.2f * window.median);
}

void Classify(const PulseTracker& t, Pulse& pulse) {
    switch (t.phase) {
        case Phase::kSearching:
            pulse.x = Position(pulse.duration, static_cast<float>(kDefaultShort), static_cast<float>(kDefaultLong));
            break;
        case Phase::kShortOnly: {
            const float shortValue = t.shortDuration.median;
            pulse.x = Position(pulse.duration, shortValue, shortValue * static_cast<float>(kDefaultLong / kDefaultShort));
            break;
        }
        case Phase::kLocked:
            pulse.x = t.useLead ? Position(pulse.lead, t.shortLead.median, t.longLead.median)
                                : Position(pulse.duration, t.shortDuration.median, t.longDuration.median);
            break;
    }
}

// How clearly a measure tells the kinds apart: a low margin (the fifth
// smallest) of the pulses in the windows, judged by that measure. A margin,
// not a spread: what the block stage is told is the margin, and a measure
// whose values the neighbours, or whole samples at a low rate, pull beyond
// an estimate loses margin there, however steady the rest.
float LowMargin(const Window& shorts, const Window& longs) {
    std::array<float, 2 * kWindow> margins{};
    size_t count = 0;
    for (const Window* window : {&shorts, &longs}) {
        for (size_t i = 0; i < window->count; ++i) {
            Pulse pulse;
            pulse.x = Position(window->sorted[i], shorts.median, longs.median);
            margins[count++] = MarginOf(pulse);
        }
    }
    if (count == 0) return 0;
    const size_t low = std::min<size_t>(4, count - 1);
    std::nth_element(margins.begin(), margins.begin() + static_cast<std::ptrdiff_t>(low),
                     margins.begin() + static_cast<std::ptrdiff_t>(count));
    return margins[low];
}

// The measure that tells the kinds apart more clearly; the other one must
// do clearly better to take over, so that the choice does not flicker.
void ChooseMeasure(PulseTracker& t) {
    const float byDuration = LowMargin(t.shortDuration, t.longDuration);
    const float byLead = LowMargin(t.shortLead, t.longLead);
    if (t.useLead ? byDuration > byLead + kSwitch : byLead > byDuration + kSwitch) t.useLead = !t.useLead;
}

void Lock(PulseTracker& t) {
    t.phase = Phase::kLocked;
    t.useLead = false;
    ChooseMeasure(t);
    t.sinceChoice = 0;
}

// Decides and hands on the oldest pulses held back, keeping keep of them.
void Release(PulseTracker& t, size_t keep, std::vector<Pulse>& pulses) {
    while (t.pending.size() > keep) {
        Pulse pulse = t.pending.front();
        t.pending.pop_front();
        Classify(t, pulse);
        pulses.push_back(pulse);
    }
}

void StartShortOnly(PulseTracker& t, std::span<const Pulse> gap, float median) {
    t.phase = Phase::kShortOnly;
    t.shortDuration.Clear();
    t.shortLead.Clear();
    t.longDuration.Clear();
    t.longLead.Clear();
    for (const Pulse& pulse : gap) {
        if (!Near(pulse.duration, median, t.resolution)) continue;
        t.shortDuration.Push(pulse.duration);
        t.shortLead.Push(pulse.lead);
    }
}

void Searching(PulseTracker& t, const Pulse& pulse, std::vector<Pulse>& pulses) {
    t.pending.push_back(pulse);
    if (t.pending.size() < kSteadyRun) return;
    std::array<float, kSteadyRun> durations{};
    std::array<Pulse, kSteadyRun> last{};
    const size_t first = t.pending.size() - kSteadyRun;
    for (size_t i = 0; i < kSteadyRun; ++i) {
        last[i] = t.pending[first + i];
        durations[i] = last[i].duration;
    }
    float median = 0;
    if (Steady(durations, kSteadyInside, t.resolution, median) && median < kSlowestShortSeconds) {
        // Held back still: if the train turns out to be a tape mark's long
        // run (the gap before it too noisy to be seen), its pulses are
        // judged again once its short run shows the short pulse.
        StartShortOnly(t, last, median);
        Release(t, kHeldWhileShortOnly, pulses);
        return;
    }
    Release(t, kSteadyRun - 1, pulses);
}

// All of the pulses differ from reference in one direction by more than
// tolerance, and sit close together.
template <typename Get>
bool Run(const std::deque<Pulse>& pending, Get get, float reference, float tolerance, float direction) {
    const size_t first = pending.size() - kMarkRun;
    std::array<float, kMarkRun> values{};
    for (size_t i = 0; i < kMarkRun; ++i) {
        values[i] = get(pending[first + i]);
        if (direction * (values[i] - reference) <= tolerance) return false;
    }
    std::sort(values.begin(), values.end());
    const float median = values[kMarkRun / 2];
    return values.front() >= 0.75f * median && values.back() <= 1.25f * median;
}

void ShortOnly(PulseTracker& t, const Pulse& pulse, std::vector<Pulse>& pulses) {
    t.pending.push_back(pulse);
    const float toleranceDuration = Tolerance(t.shortDuration);
    const float toleranceLead = Tolerance(t.shortLead);
    if (std::fabs(pulse.duration - t.shortDuration.median) <= toleranceDuration &&
        std::fabs(pulse.lead - t.shortLead.median) <= toleranceLead) {
        t.shortDuration.Push(pulse.duration);
        t.shortLead.Push(pulse.lead);
    }
    if (t.pending.size() >= kMarkRun) {
        const auto duration = [](const Pulse& p) { return p.duration; };
        const auto lead = [](const Pulse& p) { return p.lead; };
        const bool longer = Run(t.pending, duration, t.shortDuration.median, toleranceDuration, 1.0f) ||
                            Run(t.pending, lead, t.shortLead.median, toleranceLead, 1.0f);
        // Shorter by no more than the kinds of any writer differ: a long
        // pulse can be eight short ones at most.
        const bool shorter = !longer && Run(t.pending, duration, t.shortDuration.median, toleranceDuration, -1.0f) &&
                             t.pending.back().duration * kMostLongPerShort > t.shortDuration.median;
        if (longer || shorter) {
            Window& runDuration = longer ? t.longDuration : t.shortDuration;
            Window& runLead = longer ? t.longLead : t.shortLead;
            if (shorter) {
                // What looked like the gap was a long run: it becomes the
                // long pulse, and this run the short one.
                t.longDuration = t.shortDuration;
                t.longLead = t.shortLead;
            }
            runDuration.Clear();
            runLead.Clear();
            for (size_t i = t.pending.size() - kMarkRun; i < t.pending.size(); ++i) {
                runDuration.Push(t.pending[i].duration);
                runLead.Push(t.pending[i].lead);
            }
            Lock(t);
            Release(t, 0, pulses);
            return;
        }
    }
    Release(t, kHeldWhileShortOnly, pulses);
}

void Locked(PulseTracker& t, Pulse pulse, std::vector<Pulse>& pulses) {
    Classify(t, pulse);
    pulses.push_back(pulse);
    const float margin = MarginOf(pulse);
    if (margin < kAmbiguous) ++t.ambiguous;
    // The estimates move with every pulse clear of the boundary and not a
    // whole separation beyond an estimate (a fragment, or two merged); the
    // margin trusts the pulses between less, but the windows must see them,
    // or a measure that the neighbours pull about would look steadier than
    // it is and be chosen.
    const float distance = std::fabs(pulse.x - 0.5f);
    if (distance >= kClear && distance < 1.0f) {
        if (IsLong(pulse)) {
            t.longDuration.Push(pulse.duration);
            t.longLead.Push(pulse.lead);
            t.longStats.Add(pulse.duration);
        } else {
            t.shortDuration.Push(pulse.duration);
            t.shortLead.Push(pulse.lead);
            t.shortStats.Add(pulse.duration);
        }
    }
    // The gap and the mark show each kind alone; the data shows how much
    // the neighbours pull each measure, so the choice is looked at again.
    if (++t.sinceChoice == kWindow) {
        t.sinceChoice = 0;
        ChooseMeasure(t);
    }
    // A steady train far from both estimates, though of a length pulses can
    // have: another tape, or a speed the estimates lost. Start again from it
    // as from a gap. (Hum between programs is steady too, but far slower.)
    t.recent[t.recentCount % kSteadyRun] = pulse.duration;
    t.recentClear[t.recentCount % kSteadyRun] = margin >= kClear;
    t.recentLong[t.recentCount % kSteadyRun] = IsLong(pulse);
    ++t.recentCount;
    if (t.recentCount >= kSteadyRun && t.recentCount % 16 == 0) {
        float median = 0;
        const bool steady = Steady(t.recent, kSteadyInside, t.resolution, median);
        const bool lost = steady && median > 0.5f * t.shortDuration.median &&
                          median < 1.5f * t.longDuration.median &&
                          std::fabs(median - t.shortDuration.median) > 0.25f * t.shortDuration.median &&
                          std::fabs(median - t.longDuration.median) > 0.25f * t.longDuration.median;
        // A steady train that the estimates no longer call clearly one kind
        // or the other: noise (a burst of it, or a destroyed block) has
        // pulled the medians towards each other, and only a new start from
        // the train, as from a gap, brings them back.
        const size_t clear = static_cast<size_t>(std::count(t.recentClear.begin(), t.recentClear.end(), true));
        // Only a train nearer the short estimate than the long one: a gap.
        // A blurred mark is left alone, or its long pulses would be taken
        // for a gap's short ones.
        const bool blurred = steady && !lost && clear < kSteadyInside && median > 0.5f * t.shortDuration.median &&
                             std::fabs(median - t.shortDuration.median) < std::fabs(median - t.longDuration.median);
        // No tape mark is longer than a few dozen long pulses: a steady
        // train read as long for longer than that is a gap whose short
        // pulses the estimates have come to call long.
        const bool allLong = static_cast<size_t>(std::count(t.recentLong.begin(), t.recentLong.end(), true)) >=
                             kSteadyInside;
        // A run of clear long pulses at the long estimate is data (a block
        // of 0xFF bytes holds nothing else), however long; only a train the
        // estimates call long without calling it clearly so, or estimates
        // that noise has pulled together, make a gap read long.
        const bool close = t.longDuration.median < kLeastKindRatio * t.shortDuration.median;
        const bool doubtful = clear < kSteadyInside || close;
        t.steadyLongChecks = steady && allLong && doubtful ? t.steadyLongChecks + 1 : 0;
        const bool swapped = t.steadyLongChecks * 16 > kLongestMark;
        if (lost || blurred || swapped) {
            t.steadyLongChecks = 0;
            std::array<Pulse, kSteadyRun> gap{};
            for (size_t i = 0; i < kSteadyRun; ++i) gap[i] = Pulse{0, t.recent[i], 0, 0, false};
            StartShortOnly(t, gap, median);
            // The runs' leads are not kept in recent: the next pulses give them.
            t.shortLead.Clear();
            t.shortLead.Push(pulse.lead);
            t.recentCount = 0;
        }
    }
}

void OnPulse(PulseTracker& t, const Pulse& pulse, std::vector<Pulse>& pulses) {
    switch (t.phase) {
        case Phase::kSearching: Searching(t, pulse, pulses); break;
        case Phase::kShortOnly: ShortOnly(t, pulse, pulses); break;
        case Phase::kLocked: Locked(t, pulse, pulses); break;
    }
}

}  // namespace

PulseTrackerHandle MakePulseTracker(bool risingLeads, double resolutionSeconds) {
    PulseTrackerHandle tracker(new PulseTracker);
    tracker->risingLeads = risingLeads;
    tracker->resolution = static_cast<float>(resolutionSeconds);
    return tracker;
}

void PushEdges(PulseTracker& t, std::span<const Edge> edges, std::vector<Pulse>& pulses) {
    for (const Edge& edge : edges) {
        if (edge.rising != t.risingLeads) {
            if (t.haveLead) {
                t.trailEdge = edge.seconds;
                t.haveTrail = true;
                t.quiet = t.quiet || edge.quiet;
            }
            continue;
        }
        if (t.haveLead && t.haveTrail) {
            Pulse pulse;
            pulse.start = t.leadEdge;
            pulse.duration = static_cast<float>(edge.seconds - t.leadEdge);
            pulse.lead = static_cast<float>(t.trailEdge - t.leadEdge);
            pulse.quiet = t.quiet || edge.quiet;
            OnPulse(t, pulse, pulses);
        }
        t.leadEdge = edge.seconds;
        t.haveLead = true;
        t.haveTrail = false;
        t.quiet = false;
    }
}

PulseStats StatsOf(const PulseTracker& t) {
    PulseStats stats;
    stats.shortSeconds = t.shortStats.mean;
    stats.longSeconds = t.longStats.mean;
    stats.shortSpread = t.shortStats.Spread();
    stats.longSpread = t.longStats.Spread();
    if (t.phase == Phase::kLocked) {
        stats.boundarySeconds = 0.5 * (static_cast<double>(t.shortDuration.median) + t.longDuration.median);
    }
    return stats;
}

double SpeedOf(const PulseTracker& t) {
    switch (t.phase) {
        case Phase::kSearching: break;
        case Phase::kShortOnly: return kDefaultShort / t.shortDuration.median;
        case Phase::kLocked:
            return (kDefaultShort + kDefaultLong) / (static_cast<double>(t.shortDuration.median) + t.longDuration.median);
    }
    return 1.0;
}

size_t AmbiguousPulses(const PulseTracker& t) { return t.ambiguous; }

void FlushTracker(PulseTracker& t, std::vector<Pulse>& pulses) { Release(t, 0, pulses); }

}  // namespace cassix::reader
