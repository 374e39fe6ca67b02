/*
 * Turns recorded tape audio into a report and into the files of each program on it, and turns a
 * tape image back into a recording, all behind plain C functions. A stream collects frames in its
 * reader. Finishing it takes the reader's account, deletes the stream and hands the account to
 * MakeTape, which builds the JSON and runs every program through the library in a scratch folder.
 * The resulting tape owns what its query functions point into, so those pointers end with it at
 * the latest. Encoding stands apart from this: it checks its options and returns a malloc'd
 * buffer.
 */
#include "front.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "cassix.h"
#include "cassix/rules/naming.h"
#include "cassix/rules/pass_settings.h"
#include "cassix/tape_signal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The library's codes are Windows system error codes; these two say the
// scratch folder could not be made or written.
constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kWriteFault = 29;

// The code starts as invalid data (13), so a program the reader did not settle can return early
// without setting it. The three byte vectors are handed out only when the code is success.
struct ProgramFiles {
    uint32_t code = CASSIX_ERROR_INVALID_DATA;
    Bytes image, header, body;
    std::string failure;  // why the reader settled no image; empty when it did
};

// A fresh folder for one canonical conversion, removed on every way out.
class ScratchFolder {
public:
    // mkdtemp replaces the six X's in the pattern's own buffer, so the pattern holds the real
    // folder name afterwards. The path is stored only on success: an empty path() is how a caller
    // learns that no folder was made.
    ScratchFolder() {
        std::error_code code;
        std::string pattern = (std::filesystem::temp_directory_path(code) / "cassix-front-XXXXXX").string();
        if (code) pattern = "/tmp/cassix-front-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        // The error_code overload reports a failed removal in code instead of throwing a
        // filesystem error out of a destructor. The result is dropped, so a folder that cannot be
        // removed stays behind.
        std::error_code code;
        std::filesystem::remove_all(path_, code);
    }
    // A copy would hold the same path, and the first of the two to be destroyed would remove the
    // folder under the other.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The settled blocks written as the cassix program writes them: the
// writer's canonical recording, converted by one pass of the library with
// its defaults (which decode what the writer writes by default), split
// files included.
ProgramFiles WriteThroughLibrary(const cassix::reader::Program& program) {
    ProgramFiles files;
    if (!program.Decoded()) {
        files.failure = cassix::report::DescribeProgramFailure(program);
        return files;
    }
    // The folder lives until this function returns, on the error paths too, so the output files
    // have to be read into memory before then.
    const ScratchFolder folder;
    if (folder.path().empty()) {
        files.code = kPathNotFound;
        return files;
    }
    // The recording and the files read back share this base name and differ only in their
    // suffixes. Changing one without the others would make the reads below miss the library's
    // output.
    const std::string base = folder.path() + "/canonical";
    const std::string recording = base + cassix::rules::kRecordingExtension;
    if (!cassix::tape::WriteBytes(recording, cassix::tape::EncodeTape(program.header.bytes, program.body.bytes))) {
        files.code = kWriteFault;
        return files;
    }
    cassix::rules::PassSettings settings;
    // Split output is what gives the separate header and body files read back below.
    settings.splitOutput = 1;
    files.code = cassix::rules::RunPass(recording.c_str(), settings);
    if (files.code != CASSIX_ERROR_SUCCESS) return files;
    // The header is read before the image because it stands in for the image when there is none.
    cassix::tape::ReadBytes(base + cassix::rules::kHeadSuffix, files.header);
    cassix::tape::ReadBytes(base + cassix::rules::kBodySuffix, files.body);
    // An empty body gives no tape image: the header alone is the tape.
    if (!cassix::tape::ReadBytes(base + cassix::rules::kImageSuffix, files.image)) files.image = files.header;
    return files;
}

// Six significant digits keep the JSON short: 0.12345678 is written as 0.123457. The longest
// result, sign and exponent included, fits easily in the 32 bytes.
void AppendNumber(std::string& text, double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    text += buffer;
}

// Writes the comma before the name, so it can only follow a field that is already in the object.
// An empty vector still gives its field, as [].
template <typename T>
void AppendArray(std::string& text, const char* name, const std::vector<T>& values) {
    text += ",\"";
    text += name;
    text += "\":[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        AppendNumber(text, static_cast<double>(values[i]));
    }
    text += ']';
}

// Samples of another type as floats of full scale 1.0, a block at a time:
// the host's buffer is never copied whole.
template <typename Sample>
void FeedConverted(cassix::reader::Reader& reader, size_t channels, const Sample* interleaved, size_t frames) {
    if (interleaved == nullptr || frames == 0) return;
    // The scale comes from the type's minimum, since its magnitude is the full scale: for int16,
    // 1/32768 takes -32768 to -1.0 and 32767 to just under 1.0. The minimum becomes a double
    // before it is negated, because negating it as an int32 would overflow.
    constexpr double kScale = std::is_integral_v<Sample> ? 1.0 / -static_cast<double>(std::numeric_limits<Sample>::min())
                                                         : 1.0;
    constexpr size_t kBlockFrames = 4096;
    std::vector<float> block(kBlockFrames * channels);
    // For example, 10,000 frames go to the reader as blocks of 4096, 4096 and 1808. Counts are in
    // frames, so each offset into the samples is multiplied by the channel count.
    for (size_t done = 0; done < frames;) {
        const size_t count = std::min(kBlockFrames, frames - done);
        const Sample* from = interleaved + done * channels;
        // The product is computed in double and rounded to float once, at the end. An int32 sample
        // can have more significant bits than a float holds.
        for (size_t i = 0; i < count * channels; ++i) block[i] = static_cast<float>(static_cast<double>(from[i]) * kScale);
        cassix::reader::FeedFrames(reader, block.data(), count);
        done += count;
    }
}

// Gives {} only when all three series are empty. If even one has values, all the fields are
// written, the others as empty arrays. The first field is written by hand without a leading comma,
// which AppendArray relies on.
std::string SeriesJson(const cassix::reader::Series& series) {
    if (series.envelope.empty() && series.durations.empty() && series.speed.empty()) return "{}";
    std::string text = "{\"envelope_step\":";
    AppendNumber(text, series.envelopeStep);
    AppendArray(text, "envelope", series.envelope);
    text += ",\"histogram_step\":";
    AppendNumber(text, series.histogramStep);
    AppendArray(text, "durations", series.durations);
    text += ",\"speed_step\":";
    AppendNumber(text, series.speedStep);
    AppendArray(text, "speed", series.speed);
    return text + "}";
}

}  // namespace

struct CassixTape {
    std::string json;
    std::string series;
    bool decoded = false;
    std::vector<ProgramFiles> programs;
    // Kept for what is drawn or written only when a host asks for it.
    cassix::report::Recording recording;
    cassix::reader::Account account;
    // Holds the last text or picture asked for. Both functions overwrite it, which is why they
    // take a tape that is not const.
    std::string shown;
};

struct CassixStream {
    cassix::reader::ReaderHandle reader;
    // Needed to step through interleaved samples of other types, where a frame is this many
    // values.
    int32_t channels = 0;
    // The single channel asked for, or -1 for the mix. It is kept only so that finishing can put
    // it in the report.
    int channel = -1;
    double fileBytes = 0;  // of a lossy file the frames came from; 0: not known, or not lossy
};

namespace cassix::front {

// The advice offers the options of the place that shows it: this build is
// the page's (WebAssembly) or the Python package's.
#if defined(__EMSCRIPTEN__)
constexpr report::Shown kShownHere = report::Shown::kPage;
#else
constexpr report::Shown kShownHere = report::Shown::kPackage;
#endif

// The account is taken by value and moved into the tape last, because the JSON, the series and the
// program files are all made from it first. Every program gets an entry, failed ones included, so
// an index into programs matches the account's order. The tape keeps the recording as it was
// passed in; kShownHere is set only on the copy used for the JSON.
CassixTape* MakeTape(const report::Recording& recording, reader::Account account) {
    auto* tape = new (std::nothrow) CassixTape;
    if (tape == nullptr) return nullptr;
    report::Recording shown = recording;
    shown.shown = kShownHere;
    tape->json = report::Json(shown, account);
    tape->series = SeriesJson(account.series);
    tape->decoded = report::Decoded(account);
    for (const reader::Program& program : account.programs) tape->programs.push_back(WriteThroughLibrary(program));
    tape->recording = recording;
    tape->account = std::move(account);
    return tape;
}

}  // namespace cassix::front

namespace {

// Null options mean the defaults. Values out of range are not refused but fall back to -1: a
// polarity of 7 is found from the signal, and a channel of -5 means the mix. A channel that is too
// high is left for cassix_stream_open, which knows the channel count.
cassix::reader::Options ReaderOptions(const CassixReadOptions* given) {
    CassixReadOptions options;
    cassix_read_options_default(&options);
    if (given != nullptr) options = *given;
    cassix::reader::Options reader;
    reader.polarity = options.polarity == 0 || options.polarity == 1 ? options.polarity : -1;
    reader.channel = options.channel >= 0 ? options.channel : -1;
    reader.firstOnly = options.firstOnly != 0;
    reader.series = options.series != 0;
    return reader;
}

// The tape's recording under the name a host gives it, if any.
cassix::report::Recording Named(const CassixTape& tape, const char* name) {
    cassix::report::Recording recording = tape.recording;
    if (name != nullptr) recording.path = name;
    return recording;
}

}  // namespace

extern "C" {

void cassix_read_options_default(CassixReadOptions* options) {
    if (options == nullptr) return;
    *options = CassixReadOptions{-1, -1, 0, 0};
}

CassixStream* cassix_stream_open(double rate, int32_t channels, const CassixReadOptions* options) {
    cassix::reader::Options reader = ReaderOptions(options);
    // Channels count from 0, so channel 2 of a two-channel recording is refused here. The mix, -1,
    // passes for any count of 0 or more, and OpenReader then judges the count and the rate.
    if (reader.channel >= channels) return nullptr;
    auto* stream = new (std::nothrow) CassixStream;
    if (stream == nullptr) return nullptr;
    stream->reader = cassix::reader::OpenReader(rate, channels, reader);
    stream->channels = channels;
    if (!stream->reader) {
        delete stream;
        return nullptr;
    }
    stream->channel = reader.channel;
    return stream;
}

void cassix_stream_source(CassixStream* stream, double fileBytes, int32_t lossy) {
    if (stream == nullptr) return;
    // Zero marks the size as unusable, and finishing then leaves the bit rate out. A later call
    // replaces what an earlier one set.
    stream->fileBytes = lossy != 0 && fileBytes > 0 ? fileBytes : 0;
}

void cassix_stream_feed(CassixStream* stream, const float* interleaved, size_t frames) {
    if (stream == nullptr || interleaved == nullptr || frames == 0) return;
    cassix::reader::FeedFrames(*stream->reader, interleaved, frames);
}

uint32_t cassix_stream_feed_samples(CassixStream* stream, const void* interleaved, size_t frames, int32_t type) {
    if (stream == nullptr) return CASSIX_ERROR_INVALID_PARAMETER;
    cassix::reader::Reader& reader = *stream->reader;
    const auto channels = static_cast<size_t>(stream->channels);
    // Float32 is already what the reader takes, so it goes straight through without a block
    // buffer. A null buffer or zero frames feeds nothing and still returns success, once the type
    // is a known one.
    switch (type) {
        case CASSIX_SAMPLE_INT16: FeedConverted(reader, channels, static_cast<const int16_t*>(interleaved), frames); break;
        case CASSIX_SAMPLE_INT32: FeedConverted(reader, channels, static_cast<const int32_t*>(interleaved), frames); break;
        case CASSIX_SAMPLE_FLOAT32: cassix_stream_feed(stream, static_cast<const float*>(interleaved), frames); break;
        case CASSIX_SAMPLE_FLOAT64: FeedConverted(reader, channels, static_cast<const double*>(interleaved), frames); break;
        default: return CASSIX_ERROR_INVALID_PARAMETER;
    }
    return CASSIX_ERROR_SUCCESS;
}

CassixTape* cassix_stream_finish(CassixStream* stream) {
    if (stream == nullptr) return nullptr;
    cassix::reader::Account account = cassix::reader::FinishReader(*stream->reader);
    cassix::report::Recording facts;
    // With fewer than two channels there is no choice to report, so even an explicit channel 0 is
    // given as -1.
    facts.channel = account.channels < 2 ? -1 : stream->channel;
    if (stream->fileBytes > 0 && account.durationSeconds > 0) {
        // Bytes to kilobits a second: 960,000 bytes over 60 seconds are 960,000 * 8 / 60 / 1000 =
        // 128. The test above keeps a zero duration out of the division.
        facts.kbps = stream->fileBytes * 8.0 / account.durationSeconds / 1000.0;
    }
    // The account no longer needs the stream by now. The handle is gone even if MakeTape returns
    // null, so a host must not finish or feed it again.
    delete stream;
    return cassix::front::MakeTape(facts, std::move(account));
}

const char* cassix_tape_json(const CassixTape* tape) { return tape != nullptr ? tape->json.c_str() : "{}"; }

const char* cassix_tape_series_json(const CassixTape* tape) { return tape != nullptr ? tape->series.c_str() : "{}"; }

const char* cassix_tape_text(CassixTape* tape, const char* name) {
    if (tape == nullptr) return "";
    tape->shown = cassix::report::Text(Named(*tape, name), tape->account);
    return tape->shown.c_str();
}

const char* cassix_tape_picture_svg(CassixTape* tape, const char* name) {
    if (tape == nullptr) return "";
    std::vector<uint8_t> bytes;
    std::string error;
    cassix::report::Picture(Named(*tape, name), tape->account, cassix::report::PictureFormat::kSvg, bytes, error);
    // The picture comes as bytes without an end mark; copying them into the string gives the
    // terminating NUL that a C caller needs.
    tape->shown.assign(bytes.begin(), bytes.end());
    return tape->shown.c_str();
}

int32_t cassix_tape_decoded(const CassixTape* tape) { return tape != nullptr && tape->decoded ? 1 : 0; }

size_t cassix_tape_program_count(const CassixTape* tape) { return tape != nullptr ? tape->programs.size() : 0; }

uint32_t cassix_tape_program_code(const CassixTape* tape, size_t program) {
    if (tape == nullptr || program >= tape->programs.size()) return CASSIX_ERROR_INVALID_PARAMETER;
    return tape->programs[program].code;
}

const uint8_t* cassix_tape_file(const CassixTape* tape, size_t program, int32_t which, size_t* size) {
    // Set before any check, so that every null return below leaves the size at 0.
    if (size != nullptr) *size = 0;
    if (tape == nullptr || program >= tape->programs.size()) return nullptr;
    const ProgramFiles& files = tape->programs[program];
    if (files.code != CASSIX_ERROR_SUCCESS) return nullptr;
    const Bytes* bytes = which == CASSIX_FILE_IMAGE    ? &files.image
                         : which == CASSIX_FILE_HEADER ? &files.header
                         : which == CASSIX_FILE_BODY   ? &files.body
                                                       : nullptr;
    if (bytes == nullptr) return nullptr;
    if (size != nullptr) *size = bytes->size();
    // A pointer that is never null for a file that exists, even an empty body.
    static const uint8_t kEmpty = 0;
    return bytes->empty() ? &kEmpty : bytes->data();
}

const char* cassix_tape_program_failure(const CassixTape* tape, size_t program) {
    if (tape == nullptr || program >= tape->programs.size()) return "";
    return tape->programs[program].failure.c_str();
}

void cassix_tape_free(CassixTape* tape) { delete tape; }

size_t cassix_recording_open_name(const char* path, char* out, size_t size) {
    if (path == nullptr) return 0;
    const std::string_view given(path);
    if (given.empty()) return 0;
    const cassix::rules::RecordingNames names = cassix::rules::NameRecording(given);
    // openLength leaves out the NUL, so it must be strictly less than size: a name of 8 characters
    // needs 9 bytes. When it does not fit, out is left untouched, and the returned length tells
    // the caller what to allocate.
    if (out != nullptr && names.openLength < size) {
        std::memcpy(out, given.data(), given.size());
        if (names.addsExtension) {
            // sizeof counts the NUL at the end of the extension array, so this copy also
            // terminates the name.
            std::memcpy(out + given.size(), cassix::rules::kRecordingExtension, sizeof cassix::rules::kRecordingExtension);
        } else {
            out[given.size()] = '\0';
        }
    }
    return names.openLength;
}

void cassix_encode_options_default(CassixEncodeOptions* options) {
    if (options == nullptr) return;
    // The values are read from default-built layout and shape objects, so these defaults follow
    // the encoder's own when those change.
    const cassix::tape::TapeLayout layout;
    const cassix::tape::SignalShape shape;
    *options = CassixEncodeOptions{shape.polarity,
                                   static_cast<int32_t>(layout.header.gap),
                                   static_cast<int32_t>(layout.body.gap),
                                   static_cast<int32_t>(shape.longPulse.leading),
                                   static_cast<int32_t>(shape.longPulse.trailing),
                                   static_cast<int32_t>(shape.shortPulse.leading),
                                   static_cast<int32_t>(shape.shortPulse.trailing),
                                   shape.high,
                                   shape.low};
}

uint8_t* cassix_encode(const uint8_t* image, size_t size, const CassixEncodeOptions* given, size_t* outSize,
                       const char** error) {
    const char* ignored = nullptr;
    // With a place to write to in every case, the checks below can set *error without testing for
    // null each time.
    if (error == nullptr) error = &ignored;
    if (outSize != nullptr) *outSize = 0;
    *error = nullptr;
    CassixEncodeOptions options;
    cassix_encode_options_default(&options);
    if (given != nullptr) options = *given;
    if (image == nullptr || size < cassix::tape::kHeaderBytes) {
        *error = "too short for a tape image: its header alone is 128 bytes";
        return nullptr;
    }
    const std::span<const uint8_t> header(image, cassix::tape::kHeaderBytes);
    // The size check above has to come first: size is unsigned, and subtracting from a smaller one
    // would wrap around. With 300 body bytes the header must say 300 and size must be 428.
    if (cassix::tape::BodyLengthOf(header) != size - cassix::tape::kHeaderBytes) {
        *error = "the header's body length (its bytes 18 and 19) is not the length of the body that follows it";
        return nullptr;
    }
    constexpr int32_t kMaxGap = 1000000;
    constexpr int32_t kMaxPulseSamples = 1000;
    // The gaps and runs are checked while still signed, because a negative value cast to size_t
    // below would become an enormous count.
    if (options.headerGap < 0 || options.headerGap > kMaxGap || options.bodyGap < 0 || options.bodyGap > kMaxGap) {
        *error = "a gap must be 0 to 1,000,000 short pulses";
        return nullptr;
    }
    for (int32_t samples : {options.longLeading, options.longTrailing, options.shortLeading, options.shortTrailing}) {
        if (samples < 1 || samples > kMaxPulseSamples) {
            *error = "a pulse's runs must be 1 to 1,000 samples each";
            return nullptr;
        }
    }
    if (options.shortLeading >= options.longLeading) {
        *error = "a short pulse's leading run must be shorter than a long pulse's";
        return nullptr;
    }
    // Together the three tests put both levels within 0 to 255, so the casts to uint8_t below lose
    // nothing.
    if (options.low < 0 || options.high > 255 || options.high <= options.low) {
        *error = "the levels must be 0 to 255, high above low";
        return nullptr;
    }
    if (options.polarity != 0 && options.polarity != 1) {
        *error = "the polarity is 0 or 1";
        return nullptr;
    }
    cassix::tape::TapeLayout layout;
    layout.header.gap = static_cast<size_t>(options.headerGap);
    layout.body.gap = static_cast<size_t>(options.bodyGap);
    cassix::tape::SignalShape shape;
    shape.polarity = options.polarity;
    shape.longPulse = {static_cast<size_t>(options.longLeading), static_cast<size_t>(options.longTrailing)};
    shape.shortPulse = {static_cast<size_t>(options.shortLeading), static_cast<size_t>(options.shortTrailing)};
    shape.high = static_cast<uint8_t>(options.high);
    shape.low = static_cast<uint8_t>(options.low);
    const Bytes wave = cassix::tape::EncodeTape(header, std::span<const uint8_t>(image + header.size(), size - header.size()),
                                                layout, shape);
    // cassix_bytes_free releases the result with std::free, so it has to come from malloc; the
    // vector's own storage ends with this function.
    auto* bytes = static_cast<uint8_t*>(std::malloc(wave.size()));
    if (bytes == nullptr) {
        *error = "not enough memory";
        return nullptr;
    }
    std::memcpy(bytes, wave.data(), wave.size());
    if (outSize != nullptr) *outSize = wave.size();
    return bytes;
}

void cassix_bytes_free(uint8_t* bytes) { std::free(bytes); }

}  // extern "C"
