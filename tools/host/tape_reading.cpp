#include "host/tape_reading.h"

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <system_error>
#include <memory>
#include <optional>
#include <vector>

#include "common/files.h"
#include "host/input_conversion.h"
#include "host/recording_path.h"
#include "cassix/rules/riff_chunks.h"

namespace cassix::host {
namespace {

constexpr size_t kBlockBytes = 1 << 16;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// How many sample bytes a RIFF WAVE recording of size bytes announces in
// its data chunk beyond its end: a file cut short reads like a tape cut
// short unless this is said. 0 for a whole one; none for anything that is
// not RIFF WAVE or whose data chunk leaves its size open, as nothing there
// says how long it should be. read(offset, count) gives count bytes at
// offset, or null.
template <class Read>
std::optional<uint64_t> ShortfallOf(uint64_t size, Read&& read) {
    const uint8_t* riff = size < rules::kRiffHeaderBytes ? nullptr : read(0, rules::kRiffHeaderBytes);
    if (riff == nullptr || !rules::IsRiffWave(riff)) return std::nullopt;
    std::optional<uint64_t> shortfall;
    rules::WalkChunks(size, true, read, [&](const rules::Chunk& found) {
        if (!rules::IsChunkId(found.header, "data")) return true;
        // Writers that stream leave the size unknown as all ones or 0.
        if (found.size != 0xFFFFFFFFu && found.size != 0) {
            shortfall = found.size > found.remaining ? found.size - found.remaining : 0;
        }
        return false;
    });
    return shortfall;
}

std::optional<uint64_t> AnnouncedShortfall(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(cli::OpenFile(path, "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(file.get());
    if (end < 0) return std::nullopt;
    uint8_t bytes[rules::kRiffHeaderBytes];
    const auto read = [&](uint64_t offset, size_t count) -> const uint8_t* {
        // Offsets never pass the size that ftell gave, so they fit a long.
        if (count > sizeof bytes || std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(bytes, 1, count, file.get()) != count) {
            return nullptr;
        }
        return bytes;
    };
    return ShortfallOf(static_cast<uint64_t>(end), read);
}

}  // namespace

std::optional<uint64_t> AnnouncedShortfallOfHead(const std::vector<uint8_t>& head, uint64_t size) {
    return ShortfallOf(size, [&head](uint64_t offset, size_t count) -> const uint8_t* {
        return offset <= head.size() && head.size() - offset >= count ? head.data() + offset : nullptr;
    });
}

reader::Options ReaderOptionsFor(const HostOptions& options) {
    reader::Options readerOptions;
    if (options.channel == Channel::kLeft) readerOptions.channel = 0;
    if (options.channel == Channel::kRight) readerOptions.channel = 1;
    return readerOptions;
}

void FeedSampleBytes(reader::Reader& tape, const uint8_t* bytes, size_t count) {
    float samples[4096];
    while (count > 0) {
        const size_t step = count < std::size(samples) ? count : std::size(samples);
        for (size_t i = 0; i < step; ++i) samples[i] = (static_cast<float>(bytes[i]) - 128.0f) / 128.0f;
        reader::FeedFrames(tape, samples, step);
        bytes += step;
        count -= step;
    }
}

FrameSink ReaderSink(TapeReading& reading, reader::ReaderHandle& tape, const reader::Options& options) {
    FrameSink sink;
    sink.bits = [&reading](int bits) { reading.bits = bits; };
    sink.start = [&reading, &tape, options](double rate, int channels) {
        reader::Options forThis = options;
        // As for conversion: a mono recording has just its one channel.
        if (channels == 1) forThis.channel = -1;
        if (forThis.channel >= channels) forThis.channel = channels - 1;
        reading.channel = forThis.channel;
        tape = reader::OpenReader(rate, channels, forThis);
        return tape != nullptr;
    };
    sink.frames = [&tape](const float* interleaved, size_t frames) { reader::FeedFrames(*tape, interleaved, frames); };
    return sink;
}

namespace {

// The library reads every byte from the first sample to the end of the
// file as one unsigned sample around 128; the reader gets the same samples.
TapeReading ReadNative(const std::string& path, uint64_t samplesAt, const reader::Options& readerOptions) {
    TapeReading reading;
    std::unique_ptr<std::FILE, FileCloser> file(cli::OpenFile(path, "rb"));
    if (!file || std::fseek(file.get(), static_cast<long>(samplesAt), SEEK_SET) != 0) {
        reading.error = "cannot read its samples";
        return reading;
    }
    reader::ReaderHandle tape = reader::OpenReader(rules::kRecordingRate, 1, readerOptions);
    std::vector<uint8_t> bytes(kBlockBytes);
    for (;;) {
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
        FeedSampleBytes(*tape, bytes.data(), got);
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

// Every program found and decoded: no channel alone can read more.
bool WhollyRead(const reader::Account& account) {
    if (account.programs.empty()) return false;
    return std::all_of(account.programs.begin(), account.programs.end(),
                       [](const reader::Program& program) { return program.Decoded() && !program.lost; });
}

// Where the mix of a recording's channels leaves something unread, each
// channel alone is read too (cancellation, a dead, noisy or inverted
// channel), and each program taken from whichever read it best. Up to
// this many channels: beyond them a recording is no tape dump.
constexpr int kMostChannelsAlone = 8;

reader::Account WithChannelsAlone(const std::string& path, const reader::Options& options, reader::Account mixed) {
    std::vector<reader::Account> readings;
    const int channels = std::min(mixed.channels, kMostChannelsAlone);
    readings.push_back(std::move(mixed));
    for (int channel = 0; channel < channels; ++channel) {
        reader::Options alone = options;
        alone.channel = channel;
        alone.series = false;
        TapeReading unused;
        reader::ReaderHandle tape;
        std::string why;
        if (StreamFrames(path, ReaderSink(unused, tape, alone), why) != ConversionStatus::kWritten || !tape) continue;
        reader::Account account = reader::FinishReader(*tape);
        for (reader::Program& program : account.programs) program.channel = channel;
        readings.push_back(std::move(account));
    }
    return reader::BestOfReadings(std::move(readings));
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
        reading.native = true;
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
    const FrameSink sink = ReaderSink(reading, tape, readerOptions);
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
    if (readerOptions.channel < 0 && reading.account.channels > 1 && !WhollyRead(reading.account)) {
        reading.account = WithChannelsAlone(openPath, readerOptions, std::move(reading.account));
    }
    std::error_code code;
    const uintmax_t size = std::filesystem::file_size(openPath, code);
    if (!code) reading.fileBytes = size;
    return reading;
}

TapeReading ReadRecording(const std::string& recording, const HostOptions& options, bool series) {
    TapeReading reading;
    // A folder is one whatever the naming rule would add to its name; a
    // name without its extension is looked for with it.
    reading.error = WhyUnreadable(recording);
    if (reading.error == "is a folder, not a recording") return reading;
    const RecordingPath names = SplitRecordingPath(recording);
    reading.error = WhyUnreadable(names.openPath);
    if (!reading.error.empty()) return reading;
    uint64_t samplesAt = 0;
    const RecordingKind kind = ProbeRecording(names.openPath, &samplesAt);
    return ReadTape(names.openPath, kind, samplesAt, options, series);
}

std::string WhyUnreadable(const std::string& path) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(cli::FilePath(path), code);
    if (status.type() == std::filesystem::file_type::directory) return "is a folder, not a recording";
    if (status.type() == std::filesystem::file_type::not_found) return "the file was not found";
    if (status.type() == std::filesystem::file_type::regular && std::filesystem::file_size(path, code) == 0 && !code) {
        return "the file is empty: nothing was recorded or saved into it";
    }
    return "";
}

report::Recording RecordingFacts(const std::string& recording, const TapeReading& reading) {
    report::Recording facts;
    facts.path = recording;
    facts.bits = reading.bits;
    facts.missingBytes = reading.missingBytes.value_or(0);
    facts.lengthAnnounced = reading.missingBytes.has_value();
    if (!reading.read) {
        facts.unreadable = reading.error.empty() ? "not a recording cassix can read" : reading.error;
        return facts;
    }
    // As the program converts by default; the conversion's own options
    // say otherwise where they are known.
    facts.normalized = !reading.native;
    const reader::Account& account = reading.account;
    facts.channel = account.channels < 2 ? -1 : reading.channel;
    // libsndfile gives no bits a sample for what it decodes from a lossy
    // coding; its bits over its length are its bit rate.
    if (reading.bits == 0 && reading.fileBytes > 0 && account.durationSeconds > 0) {
        facts.kbps = static_cast<double>(reading.fileBytes) * 8.0 / account.durationSeconds / 1000.0;
    }
    return facts;
}

}  // namespace cassix::host
