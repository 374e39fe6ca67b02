#include "interface/convert.h"

#include <cstddef>

#include "decoder/blocks.h"
#include "platform/codes.h"
#include "platform/platform.h"
#include "wave/mapped_input.h"
#include "wave/wave_data.h"

namespace cassix {
namespace {

// Shorter files cannot hold a RIFF header, a format chunk and a data chunk.
constexpr uint64_t kSmallestRecording = 40;

struct InputGuard {
    MappedInput* input;
    ~InputGuard() { UnmapInput(input); }
};

struct RecordGuard {
    TapeRecord* record;
    ~RecordGuard() {
        if (record != nullptr) platform::Ops().freeBlock(record);
    }
};

struct LadderStep {
    int32_t holdMode;
    int32_t polarity;
    int32_t deadBandLevel;
};

// In the hold-mode tries the dead-band level keeps its last value; hold mode
// never reads it.
constexpr LadderStep kLadder[] = {
    {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1},
};

}  // namespace

uint32_t ConvertOnce(ConversionContext& context) {
    const platform::PlatformOps& sys = platform::Ops();

    InputGuard input{MapInput(context.wavePath)};
    if (input.input == nullptr) return sys.getLastError();
    context.decoder.cursor = input.input->view;
    // A view that mapped holds the whole file, so its size fits a pointer offset.
    context.decoder.end = input.input->view + static_cast<size_t>(input.input->size);
    if (input.input->size <= kSmallestRecording) return kErrorInvalidData;

    const uint8_t* firstSample = FindWaveData(context.decoder.cursor, context.decoder.end);
    if (firstSample == nullptr) return sys.getLastError();
    context.decoder.cursor = firstSample;

    // Declared after the input guard, so the record is freed before the
    // mapping is released on every way out.
    RecordGuard record{static_cast<TapeRecord*>(sys.allocZeroed(sizeof(TapeRecord)))};
    if (record.record == nullptr) return sys.getLastError();

    const uint32_t header = ReadHeader(context.decoder, *record.record);
    if (header != kErrorSuccess) return header;

    uint32_t result = ReadBody(context.decoder, *record.record);
    // Written even when the body failed: split mode keeps the header file.
    const uint32_t written = WriteOutputs(OutputFilesOf(context), *record.record);
    if (written != kErrorSuccess) result = written;
    return result;
}

uint32_t ConvertWithLadder(ConversionContext& context) {
    uint32_t result = kErrorSuccess;
    bool first = true;
    for (const LadderStep& step : kLadder) {
        context.decoder.holdMode = step.holdMode;
        context.decoder.polarity = step.polarity;
        context.decoder.deadBandLevel = step.deadBandLevel;
        result = ConvertOnce(context);
        if (result == kErrorSuccess) return result;
        // Only a first try that failed on the recording's content is worth
        // repeating with other settings; a file that cannot be opened or a
        // failed write would fail the same way again.
        if (first && result != kErrorInvalidData && result != kErrorNoMoreItems) return result;
        first = false;
    }
    return result;
}

}  // namespace cassix
