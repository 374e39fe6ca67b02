#include "cassix/probe.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/files.h"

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

// Reads the file through one window of a fixed size that moves only when a
// read falls outside it: a file of millions of empty chunks is read once,
// front to back, not sought once a chunk.
class Window {
public:
    Window(std::FILE* file, uint64_t size) : file_(file), size_(size), bytes_(kSize) {}

    // count bytes at offset, or null when they cannot be read.
    const uint8_t* At(uint64_t offset, size_t count) {
        if (offset > size_ || size_ - offset < count || count > kSize) return nullptr;
        if (!loaded_ || offset < start_ || offset + count > start_ + length_) {
            // Offsets never pass the size, which fits a long.
            if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return nullptr;
            length_ = std::fread(bytes_.data(), 1, kSize, file_);
            start_ = offset;
            loaded_ = true;
            if (length_ < count) return nullptr;
        }
        return bytes_.data() + (offset - start_);
    }

private:
    static constexpr size_t kSize = 64 * 1024;
    std::FILE* file_;
    uint64_t size_;
    std::vector<uint8_t> bytes_;
    uint64_t start_ = 0;
    size_t length_ = 0;
    bool loaded_ = false;
};

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM, as it is stored in an extensible format chunk.
constexpr uint8_t kPcmSubFormat[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

enum class Walk { kNative, kForeign, kNoSamples, kUnreadable };

// The chunk walk from offset 12 to the first data chunk. padded: as RIFF
// writers lay chunks out, an odd-sized chunk followed by a pad byte; else as
// the library walks them, the next chunk right after the data.
Walk WalkChunks(Window& window, uint64_t size, bool padded, uint64_t* samplesAt) {
    uint64_t offset = 12;
    while (size - offset >= 8) {
        const uint8_t* chunk = window.At(offset, 8);
        if (chunk == nullptr) return Walk::kUnreadable;
        const uint64_t dataStart = offset + 8;
        const uint64_t chunkSize = Le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            // Samples before any format chunk: the library takes them untested.
            if (samplesAt != nullptr) *samplesAt = dataStart;
            return Walk::kNative;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t format[40] = {};
            const uint64_t available = size - dataStart;
            const size_t wanted = static_cast<size_t>(chunkSize < sizeof format ? chunkSize : sizeof format);
            const size_t got = static_cast<size_t>(available < wanted ? available : wanted);
            const uint8_t* read = got < 16 ? nullptr : window.At(dataStart, got);
            if (read == nullptr) return Walk::kForeign;
            std::memcpy(format, read, got);
            const uint16_t tag = Le16(format);
            const uint16_t channels = Le16(format + 2);
            const uint32_t rate = Le32(format + 4);
            const uint16_t bits = Le16(format + 14);
            bool pcm = tag == kFormatPcm;
            if (tag == kFormatExtensible && got >= 40) pcm = std::memcmp(format + 24, kPcmSubFormat, 16) == 0;
            if (channels != 1 || rate != 22050 || !pcm || bits != 8) return Walk::kForeign;
        }
        const uint64_t step = chunkSize + (padded ? (chunkSize & 1) : 0);
        if (step > size - dataStart) break;
        offset = dataStart + step;
    }
    return Walk::kNoSamples;
}

}  // namespace

RecordingKind ProbeRecording(const std::string& path, uint64_t* samplesAt) {
    std::string why;
    File file(cli::OpenRegularFile(path, why));
    if (!file) return RecordingKind::kUnopenable;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return RecordingKind::kUnopenable;
    const long end = std::ftell(file.get());
    // The library refuses 40 bytes or less before looking inside.
    if (end <= 40) return RecordingKind::kUnopenable;
    const uint64_t size = static_cast<uint64_t>(end);

    Window window(file.get(), size);
    const uint8_t* riff = window.At(0, 12);
    if (riff == nullptr) return RecordingKind::kUnopenable;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return RecordingKind::kForeign;
    }
    switch (WalkChunks(window, size, false, samplesAt)) {
        case Walk::kNative: return RecordingKind::kNative;
        case Walk::kForeign: return RecordingKind::kForeign;
        case Walk::kUnreadable: return RecordingKind::kUnopenable;
        case Walk::kNoSamples: break;
    }
    // The library's walk finds no samples. Where the chunks are laid out
    // with pad bytes after odd sizes, as RIFF writers do, libsndfile reads
    // the file: it is converted instead.
    const Walk padded = WalkChunks(window, size, true, nullptr);
    if (padded == Walk::kNative || padded == Walk::kForeign) return RecordingKind::kForeign;
    // No samples anyone could find: let the library say so.
    return RecordingKind::kNative;
}

}  // namespace cassix::host
