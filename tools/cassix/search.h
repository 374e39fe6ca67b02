// Decoding one recording with the given settings and, on request, the search
// over a bounded grid of skip and threshold values when they fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cassix/options.h"

namespace cassix::host {

struct DecodeOutcome {
    uint32_t code = 0;        // the given settings' result, or 0 when the search found one
    bool searched = false;    // the given settings failed on the recording's content and the grid ran
    bool found = false;       // a grid point decoded it; `used` holds the pass's settings
    bool interrupted = false; // the search stopped for a stop signal
    DecodeSettings used;
    size_t passes = 0;        // library passes the search made
};

DecodeOutcome DecodeRecording(const std::string& path, const DecodeSettings& given, bool search);

// The grid as the help text shows it.
std::string SearchSkipList();
std::string SearchThresholdList();
size_t SearchPassLimit();

// "--skip 7 --threshold 20 --polarity 0 --dead-band-level 0": the options
// that repeat one pass.
std::string DescribeSettings(const DecodeSettings& settings);

}  // namespace cassix::host
