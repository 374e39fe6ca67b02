#include "cassix/probe.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace cassix::host {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t Le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t Le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

bool ReadAt(std::FILE* file, uint64_t offset, uint8_t* buffer, size_t count) {
    // Offsets never pass the size that ftell gave, so they fit a long.
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, count, file) == count;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM, as it is stored in an extensible format chunk.
constexpr uint8_t kPcmSubFormat[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

}  // namespace

RecordingKind ProbeRecording(const std::string& path, uint64_t* samplesAt) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return RecordingKind::kUnopenable;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return RecordingKind::kUnopenable;
    const long end = std::ftell(file.get());
    // The library refuses 40 bytes or less before looking inside.
    if (end <= 40) return RecordingKind::kUnopenable;
    const uint64_t size = static_cast<uint64_t>(end);

    uint8_t riff[12];
    if (!ReadAt(file.get(), 0, riff, sizeof riff)) return RecordingKind::kUnopenable;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return RecordingKind::kForeign;
    }
    uint64_t offset = 12;
    while (size - offset >= 8) {
        uint8_t chunk[8];
        if (!ReadAt(file.get(), offset, chunk, sizeof chunk)) return RecordingKind::kUnopenable;
        const uint64_t dataStart = offset + 8;
        const uint64_t chunkSize = Le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            // Samples before any format chunk: the library takes them untested.
            if (samplesAt != nullptr) *samplesAt = dataStart;
            return RecordingKind::kNative;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t format[40] = {};
            const uint64_t available = size - dataStart;
            const size_t wanted = static_cast<size_t>(chunkSize < sizeof format ? chunkSize : sizeof format);
            const size_t got = static_cast<size_t>(available < wanted ? available : wanted);
            if (got < 16 || !ReadAt(file.get(), dataStart, format, got)) return RecordingKind::kForeign;
            const uint16_t tag = Le16(format);
            const uint16_t channels = Le16(format + 2);
            const uint32_t rate = Le32(format + 4);
            const uint16_t bits = Le16(format + 14);
            bool pcm = tag == kFormatPcm;
            if (tag == kFormatExtensible && got >= 40) pcm = std::memcmp(format + 24, kPcmSubFormat, 16) == 0;
            if (channels != 1 || rate != 22050 || !pcm || bits != 8) return RecordingKind::kForeign;
        }
        if (chunkSize > size - dataStart) break;
        offset = dataStart + chunkSize;
    }
    // No samples the library could find: let it say so.
    return RecordingKind::kNative;
}

}  // namespace cassix::host
