#include "host/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "cassix.h"
#include "cassix/rules/ladder.h"
#include "cassix/rules/riff_chunks.h"
#include "host/stop_request.h"

namespace cassix::host {
namespace {

// Ordered by distance from the defaults, so that the nearest setting that
// decodes is the one reported; where the tape reader measured the pulses,
// the skips go by distance from the one they most likely need instead. Skip
// values cover pulses from about a third shorter to twice as long as a tape
// played at its own speed gives; the thresholds cover recordings from weak
// to noisy.
constexpr int32_t kSkips[] = {6, 5, 7, 4, 8, 3, 9, 2, 10, 1, 11, 0, 12, 13, 14};
constexpr int32_t kThresholds[] = {20, 10, 30, 5, 40};

// The library's own automatic ladder, run pass by pass so that the search
// can tell which of its settings decoded the recording. Consecutive passes
// in one process share the last decided level just as the ladder's do.
using rules::kLadder;
using rules::IsContentFailure;

uint32_t RunPass(const std::string& path, const DecodeSettings& s) { return rules::RunPass(path.c_str(), s); }

// The library decides each pulse on its sample number skip + 2, counting the
// leading edge's sample as the first: long when the leading run still lasts
// there. The decision is safest midway between a short and a long pulse's
// leading runs, each taken as half of the whole pulse the reader measured,
// counted in samples of the file the library reads: that is always at the
// library's one rate, the recording itself or its conversion. Nothing when
// the reader measured no two kinds of pulse.
std::optional<int32_t> LikelySkip(const reader::PulseStats& pulses) {
    const double shortRun = pulses.shortSeconds / 2;
    const double longRun = pulses.longSeconds / 2;
    if (!(shortRun > 0) || !(longRun > shortRun) || !std::isfinite(longRun)) return std::nullopt;
    const double decisionSample = (shortRun + longRun) / 2 * rules::kRecordingRate;
    // Beyond the grid's ends the order is the one its nearest end gives.
    const double skip = std::clamp(decisionSample - 2, static_cast<double>(std::ranges::min(kSkips)),
                                   static_cast<double>(std::ranges::max(kSkips)));
    return static_cast<int32_t>(std::lround(skip));
}

template <size_t N>
std::string JoinList(const int32_t (&values)[N]) {
    std::string text;
    for (int32_t value : values) text += (text.empty() ? "" : ", ") + std::to_string(value);
    return text;
}

}  // namespace

std::vector<int32_t> SearchSkipOrder(const reader::PulseStats& pulses) {
    std::vector<int32_t> order(std::begin(kSkips), std::end(kSkips));
    if (const std::optional<int32_t> likely = LikelySkip(pulses)) {
        std::ranges::stable_sort(order, {}, [&](int32_t skip) { return std::abs(skip - *likely); });
    }
    return order;
}

std::string SearchSkipList() { return JoinList(kSkips); }
std::string SearchThresholdList() { return JoinList(kThresholds); }
size_t SearchPassLimit() { return std::size(kSkips) * std::size(kThresholds) * std::size(kLadder); }

std::string DescribeSettings(const DecodeSettings& s) {
    std::string text = "--skip " + std::to_string(s.skipCount) + " --threshold " + std::to_string(s.threshold);
    if (s.autoMode == 1) return text + " --auto";
    text += " --polarity " + std::to_string(s.polarity);
    if (s.holdMode == 1) return text + " --hold";
    return text + " --dead-band-level " + std::to_string(s.deadBandLevel);
}

DecodeOutcome DecodeRecording(const std::string& path, const DecodeSettings& given, bool search,
                              const std::function<bool()>& accept, const reader::PulseStats& pulses) {
    DecodeOutcome outcome;
    outcome.code = RunPass(path, given);
    outcome.used = given;
    const bool turnedDown = outcome.code == CASSIX_ERROR_SUCCESS && accept && !accept();
    if (turnedDown) outcome.accepted = false;
    if (turnedDown && search) {
        // The grid looks for a setting whose image is accepted; the given
        // settings' content is what failed.
        outcome.code = CASSIX_ERROR_INVALID_DATA;
    } else if (outcome.code == CASSIX_ERROR_SUCCESS || !search || !IsContentFailure(outcome.code)) {
        return outcome;
    }

    outcome.searched = true;
    for (int32_t skip : SearchSkipOrder(pulses)) {
        for (int32_t threshold : kThresholds) {
            // The given settings in auto mode already were this point.
            if (given.autoMode == 1 && given.skipCount == skip && given.threshold == threshold) continue;
            for (size_t step = 0; step < std::size(kLadder); ++step) {
                if (Interrupted()) {
                    outcome.interrupted = true;
                    return outcome;
                }
                DecodeSettings pass = given;
                pass.autoMode = 0;
                pass.skipCount = skip;
                pass.threshold = threshold;
                pass.holdMode = kLadder[step].holdMode;
                pass.polarity = kLadder[step].polarity;
                pass.deadBandLevel = kLadder[step].deadBandLevel;
                const uint32_t code = RunPass(path, pass);
                ++outcome.passes;
                if (code == CASSIX_ERROR_SUCCESS && accept && !accept()) {
                    outcome.accepted = false;
                    continue;
                }
                if (code == CASSIX_ERROR_SUCCESS) {
                    outcome.accepted = true;
                    outcome.code = code;
                    outcome.found = true;
                    outcome.used = pass;
                    return outcome;
                }
                // As in the library's ladder: an output that cannot be
                // written, say, would fail every other setting too.
                if (rules::LadderStopsAfter(step, code)) {
                    outcome.code = code;
                    return outcome;
                }
            }
        }
    }
    return outcome;
}

}  // namespace cassix::host
