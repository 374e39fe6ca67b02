#include "decoder/levels.h"

namespace cassix {

int32_t lastLevel = 0;

namespace {

constexpr int64_t kCentre = 128;

// Any polarity but 0 leads with the low level.
int LeadingLevel(const ConversionContext& context) { return context.polarity == 0 ? 1 : 0; }

// Reads levels until one equals wanted; that sample is consumed.
bool ReadUntil(ConversionContext& context, int wanted) {
    for (;;) {
        const int level = ReadLevel(context);
        if (level == kEndOfSamples) return false;
        if (level == wanted) return true;
    }
}

}  // namespace

int ReadLevel(ConversionContext& context) {
    if (context.cursor >= context.end) return kEndOfSamples;
    const int64_t sample = *context.cursor++;
    // Widened, so that no threshold the caller passes can overflow the bounds.
    // The low test comes first: with a threshold of 0 or less a sample that
    // passes both is low.
    if (sample <= kCentre - context.threshold) {
        lastLevel = 0;
        return 0;
    }
    if (sample >= kCentre + context.threshold) {
        lastLevel = 1;
        return 1;
    }
    if (context.holdMode == 1) return lastLevel;
    // Only 0 and 1 are levels; anything else the caller passes reads high.
    return context.deadBandLevel == 0 ? 0 : 1;
}

bool SkipSamples(ConversionContext& context) {
    for (int32_t i = 0; i < context.skipCount; ++i) {
        if (ReadLevel(context) == kEndOfSamples) return false;
    }
    return true;
}

bool StepPulse(ConversionContext& context) {
    const int leading = LeadingLevel(context);
    return ReadUntil(context, 1 - leading) && ReadUntil(context, leading);
}

int ReadPulse(ConversionContext& context) {
    if (!StepPulse(context) || !SkipSamples(context)) return kEndOfSamples;
    const int decision = ReadLevel(context);
    if (decision == kEndOfSamples) return kEndOfSamples;
    return decision == LeadingLevel(context) ? kLongPulse : kShortPulse;
}

}  // namespace cassix
