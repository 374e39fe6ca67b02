#include "host/search.h"

#include <iterator>

#include "cassix.h"
#include "cassix/rules/ladder.h"
#include "host/stop_request.h"

namespace cassix::host {
namespace {

// Ordered by distance from the defaults, so that the nearest setting that
// decodes is the one reported. Skip values cover pulses from about a third
// shorter to twice as long as a tape played at its own speed gives; the
// thresholds cover recordings from weak to noisy.
constexpr int32_t kSkips[] = {6, 5, 7, 4, 8, 3, 9, 2, 10, 1, 11, 0, 12, 13, 14};
constexpr int32_t kThresholds[] = {20, 10, 30, 5, 40};

// The library's own automatic ladder, run pass by pass so that the search
// can tell which of its settings decoded the recording. Consecutive passes
// in one process share the last decided level just as the ladder's do.
using rules::kLadder;
using rules::IsContentFailure;

uint32_t RunPass(const std::string& path, const DecodeSettings& s) { return rules::RunPass(path.c_str(), s); }

template <size_t N>
std::string JoinList(const int32_t (&values)[N]) {
    std::string text;
    for (int32_t value : values) text += (text.empty() ? "" : ", ") + std::to_string(value);
    return text;
}

}  // namespace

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
                              const std::function<bool()>& accept) {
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
    for (int32_t skip : kSkips) {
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
