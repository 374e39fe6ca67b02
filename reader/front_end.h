// Samples to edges: DC and hum removed and the band the pulses live in kept,
// the local level followed by a short envelope, a slicer with hysteresis
// against it, and each centre-line crossing placed between samples.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "cassix/reader.h"
#include "stages.h"

namespace cassix::reader {

struct FrontEnd;
struct FrontEndDeleter {
    void operator()(FrontEnd* frontEnd) const;
};
using FrontEndHandle = std::unique_ptr<FrontEnd, FrontEndDeleter>;

// channel -1 lines the channels up and averages them; n takes channel n.
FrontEndHandle MakeFrontEnd(double rate, int channels, int channel);

// Appends the edges that the frames settle (the front end looks a little
// ahead, so the last edges of a piece come with the next one).
void PushFrames(FrontEnd& frontEnd, const float* interleaved, size_t frames, std::vector<Edge>& edges);
// The edges still held back, at the end of the recording.
void FlushFrontEnd(FrontEnd& frontEnd, std::vector<Edge>& edges);

Levels LevelsOf(const FrontEnd& frontEnd);
double SecondsRead(const FrontEnd& frontEnd);

}  // namespace cassix::reader
