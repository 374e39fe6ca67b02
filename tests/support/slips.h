// The campaign aimed at the tape reader's framing: in one copy of a block,
// 1 to 9 pulses lost or added at a spot, while the other copy is made
// unreadable over the same bytes by a burst of noise. Each trial is drawn
// from its number alone, so that one the campaign found can be made again,
// in a test as in the campaign.
#pragma once

#include <cstddef>
#include <string>

#include "dumps.h"

namespace cassix::slips {

struct Trial {
    size_t number = 0;
    bool native = false;
    int pulses = 0;  // lost (negative) or added
    dumps::Dump dump;
    std::string what;
};

// Trial number n of a form (native: the writer's square wave at 22,050 Hz;
// otherwise a 44.1 kHz 16-bit stereo playback); clean: without its damage.
Trial MakeTrial(size_t n, bool native, bool clean = false);

}  // namespace cassix::slips
