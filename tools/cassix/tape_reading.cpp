/*
 * Feeds a recording's samples to the tape reader and returns its account, or the reason there is
 * none. The native format is read straight from the file in blocks and scaled to floats, while
 * other kinds arrive through StreamFrames, whose callbacks open the reader and then feed it. Both
 * ways keep one order: open the reader, feed it frames, finish it once. The account is taken and
 * the result marked as read only after the whole input came through without error.
 */
#include "cassix/tape_reading.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "cassix/input_conversion.h"

namespace cassix::host {
namespace {

constexpr double kLibraryRate = 22050.0;
constexpr size_t kBlockBytes = 1 << 16;

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A choice other than left or right keeps the channel that Options starts with.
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
    reader::ReaderHandle tape = reader::OpenReader(kLibraryRate, 1, readerOptions);
    std::vector<uint8_t> bytes(kBlockBytes);
    std::vector<float> samples(kBlockBytes);
    for (;;) {
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
        // Byte 0 becomes -1, 128 becomes 0 and 255 becomes 0.9921875.
        for (size_t i = 0; i < got; ++i) samples[i] = (static_cast<float>(bytes[i]) - 128.0f) / 128.0f;
        reader::FeedFrames(*tape, samples.data(), got);
        // A short block means either the end of the file or a read error; ferror tells them apart
        // after the loop.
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
                     const HostOptions& options) {
    const reader::Options readerOptions = ReaderOptionsFor(options);
    if (kind == RecordingKind::kNative) {
        // A mono recording has only the one channel, whichever is asked for.
        reader::Options mono = readerOptions;
        mono.channel = -1;
        return ReadNative(openPath, samplesAt, mono);
    }
    TapeReading reading;
    if (kind == RecordingKind::kUnopenable) {
        reading.error = "it cannot be opened";
        return reading;
    }
    // Declared outside the callbacks because both share it: start fills it, frames uses it, and it
    // is finished after streaming ends. Start must therefore run before the first frames.
    reader::ReaderHandle tape;
    FrameSink sink;
    sink.start = [&](double rate, int channels) {
        reader::Options forThis = readerOptions;
        // As for conversion: a mono recording has just its one channel.
        if (channels == 1) forThis.channel = -1;
        if (forThis.channel >= channels) forThis.channel = channels - 1;
        tape = reader::OpenReader(rate, channels, forThis);
        return tape != nullptr;
    };
    sink.frames = [&](const float* interleaved, size_t frames) { reader::FeedFrames(*tape, interleaved, frames); };
    // StreamFrames puts its message straight into the result. kWritten is its success status,
    // though nothing is written to a file here.
    if (StreamFrames(openPath, sink, reading.error) != ConversionStatus::kWritten) return reading;
    reading.account = reader::FinishReader(*tape);
    reading.read = true;
    return reading;
}

}  // namespace cassix::host
