// What the reader's stages hand each other. Above the front end every time
// is in seconds from the start of the recording, so nothing there knows the
// sample rate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cassix::reader {

// A crossing of the centre line, placed between samples by interpolation.
struct Edge {
    double seconds = 0;
    bool rising = false;
    // The half pulse this edge ends held a stretch without signal (a
    // dropout to silence): the filters make crossings of their own there,
    // clear-looking ones, so the edge may be anywhere in it.
    bool quiet = false;
};

// One pulse, from its leading edge to the next pulse's leading edge.
struct Pulse {
    double start = 0;     // seconds
    float duration = 0;   // seconds, both runs
    float lead = 0;       // seconds at the leading level
    // Where the pulse sits between the current estimates: 0 at the short
    // pulse's, 1 at the long pulse's; long when above one half.
    float x = 0;
    // Either half held a stretch without signal: its length is not the
    // tape's, however clear it looks.
    bool quiet = false;
};

// Where a pulse that held a stretch without signal is put: on the boundary,
// of neither kind and with no margin, so that no byte is read from it
// clearly (a stretch far longer than any pulse stays as it is: it marks
// the silence itself).
inline constexpr float kQuietX = 0.5f;
inline constexpr float kQuietLongestX = 7.0f;

// Mains hum and its harmonics up to the 8th make steady trains too, and a
// silence full of hum may come before the gap: a train this slow is never
// the tape's short pulse (half speed makes the writer's 1 ms).
inline constexpr double kSlowestShortSeconds = 2e-3;

inline bool IsLong(const Pulse& pulse) { return pulse.x > 0.5f; }
// How far the decision sat from the boundary: 0 on it, 0.5 at an estimate.
// Beyond an estimate a pulse is trusted less the further it lies, down to 0
// at x = -0.5 or 1.5: such a pulse is a fragment of one that noise split, or
// two that it merged, however clearly it falls on one side.
inline float MarginOf(const Pulse& pulse) {
    const float distance = std::fabs(pulse.x - 0.5f);
    return std::max(0.0f, std::min(distance, 1.0f - distance));
}

}  // namespace cassix::reader
