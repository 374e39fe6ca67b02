#include "host/probe.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "cassix/rules/riff_chunks.h"
#include "common/files.h"

namespace cassix::host {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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

// The library's chunk walk, with what it does not look at: the format tag
// (an extensible format's sub-format) and the sample size, so that samples
// it would misread are converted first. padded: as RIFF writers lay chunks
// out, an odd-sized chunk followed by a pad byte; else as the library walks
// them, the next chunk right after the data.
// read(offset, count): count bytes at offset, or null, valid until the next.
template <class Read>
Walk WalkChunks(Read&& read, uint64_t size, bool padded, uint64_t* samplesAt) {
    Walk result = Walk::kNoSamples;
    const rules::ChunkWalk walk = rules::WalkChunks(size, padded, read, [&](const rules::Chunk& chunk) {
        // The header stays valid only until the window is next read.
        if (rules::IsChunkId(chunk.header, "data")) {
            // Samples before any format chunk: the library takes them untested.
            if (samplesAt != nullptr) *samplesAt = chunk.dataOffset;
            result = Walk::kNative;
            return false;
        }
        if (!rules::IsChunkId(chunk.header, "fmt ")) return true;
        uint8_t format[40] = {};
        const size_t wanted = chunk.size < sizeof format ? chunk.size : sizeof format;
        const size_t got = static_cast<size_t>(chunk.remaining < wanted ? chunk.remaining : wanted);
        const uint8_t* bytes = got < 16 ? nullptr : read(chunk.dataOffset, got);
        if (bytes != nullptr) {
            std::memcpy(format, bytes, got);
            const uint16_t tag = rules::ReadLe16(format);
            const uint16_t bits = rules::ReadLe16(format + 14);
            bool pcm = tag == kFormatPcm;
            if (tag == kFormatExtensible && got >= 40) pcm = std::memcmp(format + 24, kPcmSubFormat, 16) == 0;
            if (rules::AnnouncesRecordingLayout(format) && pcm && bits == 8) return true;
        }
        result = Walk::kForeign;
        return false;
    });
    return walk == rules::ChunkWalk::kUnreadable ? Walk::kUnreadable : result;
}

// A stream whose length is not known yet: its chunks may run on past any
// size a header gives.
constexpr uint64_t kUnknownSize = uint64_t{1} << 62;

template <class Read>
RecordingKind ProbeWith(Read&& read, uint64_t size, uint64_t* samplesAt) {
    const uint8_t* riff = read(0, rules::kRiffHeaderBytes);
    if (riff == nullptr) return RecordingKind::kUnopenable;
    if (!rules::IsRiffWave(riff)) return RecordingKind::kForeign;
    switch (WalkChunks(read, size, false, samplesAt)) {
        case Walk::kNative: return RecordingKind::kNative;
        case Walk::kForeign: return RecordingKind::kForeign;
        case Walk::kUnreadable: return RecordingKind::kUnopenable;
        case Walk::kNoSamples: break;
    }
    // The library's walk finds no samples. Where the chunks are laid out
    // with pad bytes after odd sizes, as RIFF writers do, libsndfile reads
    // the file: it is converted instead.
    const Walk padded = WalkChunks(read, size, true, nullptr);
    if (padded == Walk::kNative || padded == Walk::kForeign) return RecordingKind::kForeign;
    // No samples anyone could find: let the library say so.
    return RecordingKind::kNative;
}

}  // namespace

RecordingKind ProbeRecording(const std::string& path, uint64_t* samplesAt) {
    std::string why;
    File file(cli::OpenRegularFile(path, why));
    if (!file) return RecordingKind::kUnopenable;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return RecordingKind::kUnopenable;
    const long end = std::ftell(file.get());
    // The library refuses these before looking inside.
    if (end <= static_cast<long>(rules::kTooShortRecording)) return RecordingKind::kUnopenable;
    const uint64_t size = static_cast<uint64_t>(end);

    Window window(file.get(), size);
    return ProbeWith([&window](uint64_t offset, size_t count) { return window.At(offset, count); }, size, samplesAt);
}

std::optional<RecordingKind> ProbeHead(const std::vector<uint8_t>& head, bool whole, uint64_t* samplesAt) {
    const auto read = [&head](uint64_t offset, size_t count) -> const uint8_t* {
        return offset <= head.size() && head.size() - offset >= count ? head.data() + offset : nullptr;
    };
    if (whole) {
        if (head.size() <= rules::kTooShortRecording) return RecordingKind::kUnopenable;
        return ProbeWith(read, head.size(), samplesAt);
    }
    // More is to come: a walk that needs bytes past the head is undecided.
    if (head.size() < rules::kRiffHeaderBytes) return std::nullopt;
    if (!rules::IsRiffWave(head.data())) return RecordingKind::kForeign;
    switch (WalkChunks(read, kUnknownSize, false, samplesAt)) {
        case Walk::kNative: return RecordingKind::kNative;
        case Walk::kForeign: return RecordingKind::kForeign;
        case Walk::kUnreadable:
        case Walk::kNoSamples: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace cassix::host
