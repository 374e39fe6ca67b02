// The pulses a reader's front end and tracker gave back, against the pulses
// written: walked side by side in time, every written pulse is found (at its
// leading edge, within a tolerance) or lost, every read pulse between is an
// extra one, and a found pulse of the other kind is misjudged.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "cassix/tape_signal.h"
#include "stages.h"

namespace cassix::testing {

struct PulseMismatch {
    enum Kind { kLost, kExtra, kMisjudged } kind;
    size_t index;    // the written pulse (for an extra one: the next written)
    double seconds;  // where
    float margin;    // of the read pulse; 0 for a lost one
};

struct PulseComparison {
    std::vector<PulseMismatch> mismatches;
    float smallestMargin = 1;  // over the pulses found and judged right
    double smallestAt = -1;    // where it was, seconds
};

// Written pulses 1 to size - 2 only: the first has no edge before it that
// the reader could see, the last none after it.
inline PulseComparison ComparePulses(const cassix::tape::Pulses& written, const std::vector<double>& starts,
                                     const std::vector<cassix::reader::Pulse>& read, double tolerance) {
    PulseComparison out;
    size_t r = 0;
    while (r < read.size() && read[r].start < starts[1] - tolerance) ++r;
    for (size_t i = 1; i + 1 < written.size(); ++i) {
        while (r < read.size() && read[r].start < starts[i] - tolerance) {
            out.mismatches.push_back({PulseMismatch::kExtra, i, read[r].start, cassix::reader::MarginOf(read[r])});
            ++r;
        }
        if (r < read.size() && std::fabs(read[r].start - starts[i]) <= tolerance) {
            const float margin = cassix::reader::MarginOf(read[r]);
            if (cassix::reader::IsLong(read[r]) != (written[i] == 1)) {
                out.mismatches.push_back({PulseMismatch::kMisjudged, i, read[r].start, margin});
            } else if (margin < out.smallestMargin) {
                out.smallestMargin = margin;
                out.smallestAt = read[r].start;
            }
            ++r;
        } else {
            out.mismatches.push_back({PulseMismatch::kLost, i, starts[i], 0.0f});
        }
    }
    return out;
}

}  // namespace cassix::testing
