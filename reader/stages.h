// What the reader's stages hand each other. Above the front end every time
// is in seconds from the start of the recording, so nothing there knows the
// sample rate.
#pragma once

#include <cmath>
#include <cstdint>

namespace cassix::reader {

// A crossing of the centre line, placed between samples by interpolation.
struct Edge {
    double seconds = 0;
    bool rising = false;
};

// One pulse, from its leading edge to the next pulse's leading edge.
struct Pulse {
    double start = 0;     // seconds
    float duration = 0;   // seconds, both runs
    float lead = 0;       // seconds at the leading level
    // Where the pulse sits between the current estimates: 0 at the short
    // pulse's, 1 at the long pulse's; long when above one half.
    float x = 0;
};

inline bool IsLong(const Pulse& pulse) { return pulse.x > 0.5f; }
// How far the decision sat from the boundary: 0 on it, 0.5 at an estimate.
inline float MarginOf(const Pulse& pulse) { return std::fabs(pulse.x - 0.5f); }

}  // namespace cassix::reader
