// Scaffolding until the pulse tracker lands.
#include "pulses.h"

namespace cassix::reader {

struct PulseTracker {
    bool risingLeads = true;
};

void PulseTrackerDeleter::operator()(PulseTracker* tracker) const { delete tracker; }

PulseTrackerHandle MakePulseTracker(bool risingLeads) {
    PulseTrackerHandle tracker(new PulseTracker);
    tracker->risingLeads = risingLeads;
    return tracker;
}

void PushEdges(PulseTracker&, std::span<const Edge>, std::vector<Pulse>&) {}
PulseStats StatsOf(const PulseTracker&) { return {}; }
double SpeedOf(const PulseTracker&) { return 1.0; }
size_t AmbiguousPulses(const PulseTracker&) { return 0; }

}  // namespace cassix::reader
