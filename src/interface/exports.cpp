#include <cstring>

#include "cassix.h"
#include "interface/context.h"
#include "interface/pass.h"
#include "platform/codes.h"
#include "platform/platform.h"

using cassix::PassContext;

extern "C" CASSIX_API uint32_t CASSIX_CALL LoadCassix(const char* path, int32_t autoMode,
                                                      int32_t polarity, int32_t holdMode,
                                                      int32_t splitOutput, int32_t deadBandLevel,
                                                      int32_t skipCount,
                                                      int32_t threshold) noexcept {
    PassContext context;
    std::memset(&context, 0, sizeof context);
    // Every path is derived and checked before any file is touched.
    if (!cassix::FillContextPaths(context, path)) return cassix::kErrorInvalidParameter;
    context.autoMode = autoMode;
    context.decoder.polarity = polarity;
    context.decoder.holdMode = holdMode;
    context.splitOutput = splitOutput;
    context.decoder.deadBandLevel = deadBandLevel;
    context.decoder.skipCount = skipCount;
    context.decoder.threshold = threshold;
    return autoMode == 1 ? cassix::RunLadder(context) : cassix::RunOnePass(context);
}

extern "C" CASSIX_API char* CASSIX_CALL GetMessageString(uint32_t code, char* buffer,
                                                         int32_t capacity) noexcept {
    if (buffer == nullptr || capacity < 1) return nullptr;
    buffer[0] = '\0';
    const uint32_t written =
        cassix::platform::Ops().formatMessage(code, buffer, static_cast<uint32_t>(capacity));
    // A refused or truncated text leaves the buffer in no known state; only a
    // count inside the capacity is trusted, so nothing at or past it is read.
    if (written == 0 || written >= static_cast<uint32_t>(capacity)) {
        buffer[0] = '\0';
        return nullptr;
    }
    buffer[written] = '\0';

    // The first line only, without the line break that system texts carry.
    char* text = buffer;
    while (*text == '\r' || *text == '\n') ++text;
    if (*text == '\0') return nullptr;
    char* stop = text;
    while (*stop != '\0' && *stop != '\r' && *stop != '\n') ++stop;
    *stop = '\0';
    return text;
}
