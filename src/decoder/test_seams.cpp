/*
 * Runs the decoder's stages singly on a caller's context. ReadLevel and SkipSamples move the
 * cursor themselves and share lastLevel, which lives outside the context and carries over from
 * call to call. The pulse, byte and tape-mark calls each build a ScanGuard for that one call and
 * work on its scan.
 */
#include "decoder/test_seams.h"

#include <cstddef>

#include "decoder/block_scans.h"
#include "decoder/level_cuts.h"
#include "decoder/pulse_scanner.h"

namespace cassix {
namespace {

uint64_t KindsAtLoop(uint64_t decisions, uint64_t edges) { return KindsAt<false>(decisions, edges); }

#if defined(CASSIX_HAVE_PEXT)
uint64_t KindsAtPext(uint64_t decisions, uint64_t edges) { return KindsAt<true>(decisions, edges); }
#endif

}  // namespace

int ReadLevel(DecoderContext& context) {
    if (context.cursor >= context.end) return kEndOfSamples;
    const int level = DecidedLevel(MakeLevelCuts(context.threshold), *context.cursor++);
    if (level != kDeadBand) {
        // Kept for hold mode, where a high sample followed by two in the dead band reads 1, 1, 1.
        lastLevel = level;
        return level;
    }
    if (context.holdMode == 1) return lastLevel;
    // Only 0 and 1 are levels; anything else the caller passes reads high.
    return context.deadBandLevel == 0 ? 0 : 1;
}

bool SkipSamples(DecoderContext& context) {
    // Returning here also keeps negative counts away from the cast to size_t below.
    if (context.skipCount <= 0) return true;
    // The levels are not used, so the samples are passed over at once; only
    // the last decided one among them matters, for the last level.
    const size_t remaining =
        context.cursor < context.end ? static_cast<size_t>(context.end - context.cursor) : 0;
    const auto wanted = static_cast<size_t>(context.skipCount);
    // With skipCount 10 and 4 samples left, this takes 4, the cursor stops at the end and the
    // result is false.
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

int ReadByte(DecoderContext& context, uint32_t& ones) {
    ScanGuard guard(context);
    return ScanReadByte(guard.scan, ones);
}

uint32_t FindTapeMark(DecoderContext& context, int longRun, int shortRun) {
    ScanGuard guard(context);
    return ScanFindTapeMark(guard.scan, longRun, shortRun);
}

KindsAtWays AvailableKindsAtWays() {
    KindsAtWays ways{KindsAtLoop, nullptr};
#if defined(CASSIX_HAVE_PEXT)
    // A build with PEXT may still run on a processor without BMI2, where the instruction would
    // fault.
    if (__builtin_cpu_supports("bmi2")) ways.pext = KindsAtPext;
#endif
    return ways;
}

}  // namespace cassix
