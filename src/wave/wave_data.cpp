#include "wave/wave_data.h"

#include <cstddef>

#include "cassix/rules/riff_chunks.h"
#include "platform/codes.h"
#include "platform/platform.h"

namespace cassix {
namespace {

const uint8_t* Refuse() {
    platform::Ops().setLastError(kErrorInvalidData);
    return nullptr;
}

}  // namespace

const uint8_t* FindWaveData(const uint8_t* begin, const uint8_t* end) {
    const size_t total = static_cast<size_t>(end - begin);
    if (total < rules::kRiffHeaderBytes || !rules::IsRiffWave(begin)) return Refuse();

    // Every offset the walk gives is inside the mapping, so it fits a size_t.
    const auto inMapping = [begin](uint64_t offset, size_t) { return begin + static_cast<size_t>(offset); };
    const uint8_t* samples = nullptr;
    rules::WalkChunks(total, false, inMapping, [&](const rules::Chunk& chunk) {
        if (rules::IsChunkId(chunk.header, "fmt ")) {
            // Only the channel count and the rate are checked: the samples
            // are read as bytes whatever the chunk says of their coding.
            return chunk.remaining >= rules::kFormatLayoutBytes &&
                   rules::AnnouncesRecordingLayout(inMapping(chunk.dataOffset, rules::kFormatLayoutBytes));
        }
        if (rules::IsChunkId(chunk.header, "data")) {
            // The samples run to the end of the file, whatever the size says.
            if (chunk.remaining != 0) samples = inMapping(chunk.dataOffset, 0);
            return false;
        }
        return true;
    });
    return samples != nullptr ? samples : Refuse();
}

}  // namespace cassix
