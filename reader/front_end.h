// Samples to edges: DC and hum removed and the band the pulses live in kept,
// the local level followed by a short envelope, a slicer with hysteresis
// against it, and each centre-line crossing placed between samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "cassix/reader.h"
#include "stages.h"

namespace cassix::reader {

struct FrontEnd;
struct FrontEndDeleter {
    void operator()(FrontEnd* frontEnd) const;
};
using FrontEndHandle = std::unique_ptr<FrontEnd, FrontEndDeleter>;

// The front end's choices, open to the measurements that made them; the
// defaults are the reader's.
struct FrontEndSettings {
    // The band's edges as multiples of the short pulse's rate (found in the
    // gap); a low-pass of 0 keeps everything up to the Nyquist frequency.
    double highPassPerShortRate = 0.25;
    double lowPassPerShortRate = 2.0;
    double hysteresis = 0.2;  // share of the local level
    // Level each sample before the band-pass as well as after it.
    bool levelBeforeBand = true;
};

// channel -1 lines the channels up and averages them; n takes channel n.
FrontEndHandle MakeFrontEnd(double rate, int channels, int channel, const FrontEndSettings& settings = {});

// Appends the edges that the frames settle (the front end looks a little
// ahead, so the last edges of a piece come with the next one).
void PushFrames(FrontEnd& frontEnd, const float* interleaved, size_t frames, std::vector<Edge>& edges);
// The edges still held back, at the end of the recording.
void FlushFrontEnd(FrontEnd& frontEnd, std::vector<Edge>& edges);

Levels LevelsOf(const FrontEnd& frontEnd);

// The power in the pulses' band before any level stage, a step at a time
// from firstSeconds on: codes of whole decibels, 1 for -244 dB up to 255 for
// +10 dB, and 0 for a step of silence.
struct BandPower {
    std::vector<uint8_t> codes;
    double stepSeconds = 0;
    double firstSeconds = 0;
    double silentBeforeSeconds = 0;  // digital silence before the first step
};
BandPower BandPowerOf(const FrontEnd& frontEnd);

// Every stretch of digital silence the mix held (seconds from, to): a sound
// card's lost or zeroed buffer, a dropout to silence, the silence between
// programs.
const std::vector<std::pair<double, double>>& SilencesOf(const FrontEnd& frontEnd);
double SecondsRead(const FrontEnd& frontEnd);

}  // namespace cassix::reader
