#include "wave/wave_data.h"

#include <cstddef>
#include <cstring>

#include "platform/codes.h"
#include "platform/platform.h"

namespace cassix {
namespace {

constexpr size_t kRiffHeader = 12;
constexpr size_t kChunkHeader = 8;
// Channel count (offset 2) and sample rate (offset 4) of a format chunk.
constexpr size_t kFormatNeeded = 8;
constexpr uint32_t kSampleRate = 22050;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

bool IsId(const uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

const uint8_t* Refuse() {
    platform::Ops().setLastError(kErrorInvalidData);
    return nullptr;
}

}  // namespace

const uint8_t* FindWaveData(const uint8_t* begin, const uint8_t* end) {
    // All positions are offsets compared with counts of what remains, so no
    // size field, however large, can move a pointer outside the file.
    const size_t total = static_cast<size_t>(end - begin);
    if (total < kRiffHeader || !IsId(begin, "RIFF") || !IsId(begin + 8, "WAVE")) return Refuse();

    size_t offset = kRiffHeader;
    while (total - offset >= kChunkHeader) {
        const uint8_t* chunk = begin + offset;
        const uint32_t size = Le32(chunk + 4);
        const size_t dataOffset = offset + kChunkHeader;
        const size_t remaining = total - dataOffset;

        if (IsId(chunk, "fmt ")) {
            const uint8_t* format = begin + dataOffset;
            if (remaining < kFormatNeeded || Le16(format + 2) != 1 || Le32(format + 4) != kSampleRate) {
                return Refuse();
            }
        } else if (IsId(chunk, "data")) {
            // The samples run to the end of the file, whatever the size says.
            if (remaining == 0) return Refuse();
            return begin + dataOffset;
        }
        // Chunks are packed without pad bytes.
        if (size > remaining) break;
        offset = dataOffset + size;
    }
    return Refuse();
}

}  // namespace cassix
