// Edges to pulses: each pulse measured from leading edge to leading edge and
// classified against running estimates of the short and the long pulse, so
// that the decisions follow wow, flutter, drift and a constant speed error.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "cassix/reader.h"
#include "stages.h"

namespace cassix::reader {

struct PulseTracker;
struct PulseTrackerDeleter {
    void operator()(PulseTracker* tracker) const;
};
using PulseTrackerHandle = std::unique_ptr<PulseTracker, PulseTrackerDeleter>;

// risingLeads: pulses begin with a rising edge (polarity 0) or a falling one.
// resolutionSeconds: the recording's sample period, the jitter that pulses
// laid on whole samples carry.
PulseTrackerHandle MakePulseTracker(bool risingLeads, double resolutionSeconds = 0);

void PushEdges(PulseTracker& tracker, std::span<const Edge> edges, std::vector<Pulse>& pulses);
// The pulses still held back (while the estimates are being learnt), at the
// end of the recording.
void FlushTracker(PulseTracker& tracker, std::vector<Pulse>& pulses);

PulseStats StatsOf(const PulseTracker& tracker);
double SpeedOf(const PulseTracker& tracker);
// Pulses that sat close to the boundary: the wrong polarity has many.
size_t AmbiguousPulses(const PulseTracker& tracker);

}  // namespace cassix::reader
