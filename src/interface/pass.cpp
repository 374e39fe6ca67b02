#include "interface/pass.h"

#include <cstddef>

#include "cassix/rules/ladder.h"
#include "cassix/rules/riff_chunks.h"
#include "decoder/blocks.h"
#include "platform/codes.h"
#include "platform/platform.h"
#include "wave/mapped_input.h"
#include "wave/wave_data.h"

namespace cassix {
namespace {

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

}  // namespace

uint32_t RunOnePass(PassContext& context) {
    const platform::PlatformOps& sys = platform::Ops();

    InputGuard input{MapInput(context.wavePath)};
    if (input.input == nullptr) return sys.getLastError();
    context.decoder.cursor = input.input->view;
    // A view that mapped holds the whole file, so its size fits a pointer offset.
    context.decoder.end = input.input->view + static_cast<size_t>(input.input->size);
    if (input.input->size <= rules::kTooShortRecording) return kErrorInvalidData;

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

uint32_t RunLadder(PassContext& context) {
    uint32_t result = kErrorSuccess;
    for (size_t step = 0; step < rules::kLadderTries; ++step) {
        context.decoder.holdMode = rules::kLadder[step].holdMode;
        context.decoder.polarity = rules::kLadder[step].polarity;
        context.decoder.deadBandLevel = rules::kLadder[step].deadBandLevel;
        result = RunOnePass(context);
        if (result == kErrorSuccess || rules::LadderStopsAfter(step, result)) return result;
    }
    return result;
}

}  // namespace cassix
