#include "decoder/levels.h"

#include <cstddef>

#include "decoder/level_cuts.h"
#include "decoder/pulse_scanner.h"

namespace cassix {

int32_t lastLevel = 0;

int ReadLevel(DecoderContext& context) {
    if (context.cursor >= context.end) return kEndOfSamples;
    const int level = DecidedLevel(MakeLevelCuts(context.threshold), *context.cursor++);
    if (level != kDeadBand) {
        lastLevel = level;
        return level;
    }
    if (context.holdMode == 1) return lastLevel;
    // Only 0 and 1 are levels; anything else the caller passes reads high.
    return context.deadBandLevel == 0 ? 0 : 1;
}

bool SkipSamples(DecoderContext& context) {
    if (context.skipCount <= 0) return true;
    // The levels are not used, so the samples are passed over at once; only
    // the last decided one among them matters, for the last level.
    const size_t remaining =
        context.cursor < context.end ? static_cast<size_t>(context.end - context.cursor) : 0;
    const auto wanted = static_cast<size_t>(context.skipCount);
    const size_t taken = wanted < remaining ? wanted : remaining;
    lastLevel = LastDecidedLevel(context.cursor, taken, MakeLevelCuts(context.threshold), lastLevel);
    context.cursor += taken;
    return taken == wanted;
}

bool StepPulse(DecoderContext& context) {
    ScanGuard guard(context);
    return ScanStepPulse(guard.scan);
}

int ReadPulse(DecoderContext& context) {
    ScanGuard guard(context);
    return ScanReadPulse(guard.scan);
}

}  // namespace cassix
