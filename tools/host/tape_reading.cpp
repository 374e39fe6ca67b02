#include "host/tape_reading.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <vector>

#include "host/input_conversion.h"
#include "host/recording_path.h"
#include "cassix/rules/riff_chunks.h"

namespace cassix::host {
namespace {

constexpr size_t kBlockBytes = 1 << 16;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// How many sample bytes a RIFF WAVE file's data chunk announces beyond the
// file's end: a file cut short reads like a tape cut short unless this is
// said. 0 for a whole file and for anything that is not RIFF WAVE.
uint64_t AnnouncedShortfall(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file.get());
    if (end < static_cast<long>(rules::kRiffHeaderBytes)) return 0;
    const uint64_t size = static_cast<uint64_t>(end);
    uint8_t riff[rules::kRiffHeaderBytes];
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fread(riff, 1, sizeof riff, file.get()) != sizeof riff ||
        !rules::IsRiffWave(riff)) {
        return 0;
    }
    uint8_t chunk[rules::kChunkHeaderBytes];
    const auto read = [&](uint64_t offset, size_t) -> const uint8_t* {
        // Offsets never pass the size that ftell gave, so they fit a long.
        if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(chunk, 1, sizeof chunk, file.get()) != sizeof chunk) {
            return nullptr;
        }
        return chunk;
    };
    uint64_t shortfall = 0;
    rules::WalkChunks(size, true, read, [&](const rules::Chunk& found) {
        if (!rules::IsChunkId(found.header, "data")) return true;
        // Writers that stream leave the size unknown as all ones or 0.
        if (found.size != 0xFFFFFFFFu && found.size != 0 && found.size > found.remaining) {
            shortfall = found.size - found.remaining;
        }
        return false;
    });
    return shortfall;
}

reader::Options ReaderOptionsFor(const HostOptions& options) {
    reader::Options readerOptions;
    if (options.channel == Channel::kLeft) readerOptions.channel = 0;
    if (options.channel == Channel::kRight) readerOptions.channel = 1;
    return readerOptions;
}

// The library reads every byte from the first sample to the end of the
// file as one unsigned sample around 128; the reader gets the same samples.
TapeReading ReadNative(const std::string& path, uint64_t samplesAt, const reader::Options& readerOptions) {
    TapeReading reading;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fseek(file.get(), static_cast<long>(samplesAt), SEEK_SET) != 0) {
        reading.error = "cannot read its samples";
        return reading;
    }
    reader::ReaderHandle tape = reader::OpenReader(rules::kRecordingRate, 1, readerOptions);
    std::vector<uint8_t> bytes(kBlockBytes);
    std::vector<float> samples(kBlockBytes);
    for (;;) {
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
        for (size_t i = 0; i < got; ++i) samples[i] = (static_cast<float>(bytes[i]) - 128.0f) / 128.0f;
        reader::FeedFrames(*tape, samples.data(), got);
        if (got < bytes.size()) break;
    }
    if (std::ferror(file.get())) {
        reading.error = "cannot read its samples";
        return reading;
    }
    reading.account = reader::FinishReader(*tape);
    reading.read = true;
    return reading;
}

}  // namespace

TapeReading ReadTape(const std::string& openPath, RecordingKind kind, uint64_t samplesAt,
                     const HostOptions& options, bool series) {
    reader::Options readerOptions = ReaderOptionsFor(options);
    readerOptions.series = series;
    if (kind == RecordingKind::kNative) {
        // A mono recording has only the one channel, whichever is asked for.
        reader::Options mono = readerOptions;
        mono.channel = -1;
        TapeReading reading = ReadNative(openPath, samplesAt, mono);
        reading.bits = 8;
        reading.missingBytes = AnnouncedShortfall(openPath);
        return reading;
    }
    TapeReading reading;
    if (kind == RecordingKind::kUnopenable) {
        reading.error = "it cannot be opened";
        return reading;
    }
    reading.missingBytes = AnnouncedShortfall(openPath);
    reader::ReaderHandle tape;
    FrameSink sink;
    sink.bits = [&](int bits) { reading.bits = bits; };
    sink.start = [&](double rate, int channels) {
        reader::Options forThis = readerOptions;
        // As for conversion: a mono recording has just its one channel.
        if (channels == 1) forThis.channel = -1;
        if (forThis.channel >= channels) forThis.channel = channels - 1;
        tape = reader::OpenReader(rate, channels, forThis);
        return tape != nullptr;
    };
    sink.frames = [&](const float* interleaved, size_t frames) { reader::FeedFrames(*tape, interleaved, frames); };
    std::string why;
    switch (StreamFrames(openPath, sink, why)) {
        case ConversionStatus::kWritten: break;
        case ConversionStatus::kUnreadable:
            reading.error = "not a recording cassix can read (" + why + ")";
            return reading;
        case ConversionStatus::kFailed:
            reading.error = why;
            return reading;
    }
    reading.account = reader::FinishReader(*tape);
    reading.read = true;
    return reading;
}

TapeReading ReadRecording(const std::string& recording, const HostOptions& options, bool series) {
    TapeReading reading;
    // A folder is one whatever the naming rule would add to its name.
    reading.error = WhyUnreadable(recording);
    if (!reading.error.empty()) return reading;
    const RecordingPath names = SplitRecordingPath(recording);
    reading.error = WhyUnreadable(names.openPath);
    if (!reading.error.empty()) return reading;
    uint64_t samplesAt = 0;
    const RecordingKind kind = ProbeRecording(names.openPath, &samplesAt);
    return ReadTape(names.openPath, kind, samplesAt, options, series);
}

std::string WhyUnreadable(const std::string& path) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (status.type() == std::filesystem::file_type::directory) return "is a folder, not a recording";
    if (status.type() == std::filesystem::file_type::not_found) return "the file was not found";
    return "";
}

report::Recording RecordingFacts(const std::string& recording, const TapeReading& reading) {
    report::Recording facts;
    facts.path = recording;
    facts.bits = reading.bits;
    facts.missingBytes = reading.missingBytes;
    if (!reading.read) {
        facts.unreadable = reading.error.empty() ? "not a recording cassix can read" : reading.error;
    }
    return facts;
}

}  // namespace cassix::host
