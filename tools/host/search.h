// Decoding one recording with the given settings and, on request, the search
// over a bounded grid of skip and threshold values when they fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cassix/reader.h"
#include "host/options.h"

namespace cassix::host {

struct DecodeOutcome {
    uint32_t code = 0;        // the given settings' result, or 0 when the search found one
    bool searched = false;    // the given settings failed on the recording's content and the grid ran
    bool found = false;       // a grid point decoded it; `used` holds the pass's settings
    bool interrupted = false; // the search stopped for a stop signal
    DecodeSettings used;
    size_t passes = 0;        // library passes the search made
    bool accepted = true;     // false: a pass succeeded but accept turned every such pass down
};

// accept, when given, is asked after every pass that succeeds (its files are
// then in place): a pass it turns down counts as not decoded, and the search
// goes on past it. pulses, the tape reader's measure of the recording, puts
// the skip values its pulses most likely need first; without a measure (all
// zero) the grid keeps its fixed order.
DecodeOutcome DecodeRecording(const std::string& path, const DecodeSettings& given, bool search,
                              const std::function<bool()>& accept = {}, const reader::PulseStats& pulses = {});

// The skip values in the order the search tries them for recordings whose
// pulses measure so: nearest the likely skip first, ties in the fixed order.
std::vector<int32_t> SearchSkipOrder(const reader::PulseStats& pulses);

// The grid as the help text shows it.
std::string SearchSkipList();
std::string SearchThresholdList();
size_t SearchPassLimit();

// "--skip 7 --threshold 20 --polarity 0 --dead-band-level 0": the options
// that repeat one pass.
std::string DescribeSettings(const DecodeSettings& settings);

}  // namespace cassix::host
