// Reading with libsndfile, one channel picked or the channels mixed,
// resampling to 22,050 Hz with libsoxr, then the optional conditioning
// (offset removal, peak scaling) and quantising to unsigned 8-bit, written
// as a WAVE file through libsndfile again. Everything streams in blocks.
// Scaling to the peak needs the whole recording seen before the first
// sample is written: the conditioned stream of that one reading is kept (in
// memory for a short recording, in a file beside the output for a long one)
// and scaled as it is written, so that nothing is read or resampled twice.
// libsoxr is used only when the recording is at another rate.
// Standard input reaches libsndfile through virtual I/O over the stream,
// read once as it comes; the tape reader is handed the very frames the
// conversion reads, so that nothing of a stream is read twice.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <filesystem>
#include <numbers>
#include <optional>
#include <system_error>
#include <vector>

#include <sndfile.h>
#include <soxr.h>

#include "cassix/rules/riff_chunks.h"
#include "common/files.h"
#include "host/input_conversion.h"
#include "host/input_stream.h"
#include "host/stop_request.h"

namespace cassix::host {
namespace {

constexpr int kLibraryRate = static_cast<int>(rules::kRecordingRate);
constexpr sf_count_t kBlockFrames = 8192;
// Corner of the offset-removing high-pass: far below the pulse rate (about
// a kilohertz), so pulses keep their shape, and high enough to follow an
// offset that drifts over a second.
constexpr double kDcCornerHz = 5.0;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SndfileCloser>;

struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

// One-pole high-pass, y[n] = x[n] - x[n-1] + r y[n-1]. Starting with the
// first sample as the previous one, a constant offset is gone from the start.
class DcBlocker {
public:
    explicit DcBlocker(double rate) : pole_(1.0 - 2.0 * std::numbers::pi * kDcCornerHz / rate) {}
    // A block at a time, so that the state stays in registers across it.
    void Filter(std::vector<float>& block) {
        if (block.empty()) return;
        if (!started_) {
            previousIn_ = block.front();
            started_ = true;
        }
        double in = previousIn_;
        double out = previousOut_;
        for (float& sample : block) {
            const double x = sample;
            out = x - in + pole_ * out;
            in = x;
            sample = static_cast<float>(out);
        }
        previousIn_ = in;
        previousOut_ = out;
    }

private:
    double pole_;
    bool started_ = false;
    double previousIn_ = 0.0;
    double previousOut_ = 0.0;
};

// The recording as mono samples at the library's rate, offset removed if
// asked, block by block.
class MonoStream {
public:
    // tee, when given, is handed every frame as it is read.
    MonoStream(SNDFILE* file, const SF_INFO& info, const ConversionSettings& settings, const FrameSink* tee)
        : file_(file), info_(info), settings_(settings), dc_(kLibraryRate), tee_(tee) {}

    // Once, at the start: the stream is read front to back a single time,
    // never sought (a stream from a pipe, or GSM 6.10 in a file, cannot be).
    bool Start(std::string& message) {
        if (info_.samplerate == kLibraryRate) return true;
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler_.reset(soxr_create(info_.samplerate, kLibraryRate, 1, &error, &io, &quality, nullptr));
        if (error != nullptr) {
            message = std::string("cannot resample it: ") + error;
            resampler_.reset();
            return false;
        }
        return true;
    }

    // The next block into out; empty out at the end.
    bool Next(std::vector<float>& out, std::string& message) {
        out.clear();
        while (out.empty() && !flushed_) {
            if (!ReadMono(message)) return false;
            if (!resampler_) {
                out.swap(mono_);
                flushed_ = ended_;
            } else if (!Resample(out, message)) {
                return false;
            }
        }
        if (settings_.dcBlock) dc_.Filter(out);
        return true;
    }

private:
    bool ReadMono(std::string& message) {
        mono_.clear();
        if (ended_) return true;
        const size_t channels = static_cast<size_t>(info_.channels);
        frames_.resize(static_cast<size_t>(kBlockFrames) * channels);
        const sf_count_t got = sf_readf_float(file_, frames_.data(), kBlockFrames);
        if (got < kBlockFrames) {
            if (sf_error(file_) != SF_ERR_NO_ERROR) {
                message = std::string("cannot read it: ") + sf_strerror(file_);
                return false;
            }
            ended_ = true;
        }
        const size_t count = static_cast<size_t>(got);
        if (tee_ != nullptr && count > 0) tee_->frames(frames_.data(), count);
        mono_.resize(count);
        const float* frames = frames_.data();
        if (settings_.channel == Channel::kMix && channels > 1) {
            // The mean by a multiply: for two channels exactly what dividing
            // their sum by two gives, halving being exact.
            const float share = 1.0f / static_cast<float>(channels);
            if (channels == 2) {
                // The common case in a loop of its own, which the compiler
                // builds with vector instructions.
                for (size_t frame = 0; frame < count; ++frame) {
                    mono_[frame] = (frames[2 * frame] + frames[2 * frame + 1]) * share;
                }
            } else {
                for (size_t frame = 0; frame < count; ++frame) {
                    float sum = 0.0f;
                    for (size_t c = 0; c < channels; ++c) sum += frames[frame * channels + c];
                    mono_[frame] = sum * share;
                }
            }
        } else {
            // A mono recording has only the one channel, whichever is asked for.
            const size_t pick = settings_.channel == Channel::kRight && channels > 1 ? 1 : 0;
            for (size_t frame = 0; frame < count; ++frame) mono_[frame] = frames[frame * channels + pick];
        }
        return true;
    }

    bool Resample(std::vector<float>& out, std::string& message) {
        // Once the input has ended, a null input asks soxr for what it still holds.
        const bool flushing = mono_.empty() && ended_;
        constexpr size_t kRoom = 4096;
        size_t consumed = 0;
        for (;;) {
            size_t inDone = 0;
            size_t outDone = 0;
            const size_t at = out.size();
            out.resize(at + kRoom);
            const soxr_error_t error = soxr_process(
                resampler_.get(), flushing ? nullptr : mono_.data() + consumed,
                             flushing ? 0 : mono_.size() - consumed, &inDone, out.data() + at, kRoom, &outDone);
            out.resize(at + outDone);
            if (error != nullptr) {
                message = std::string("cannot resample it: ") + error;
                return false;
            }
            consumed += inDone;
            if (flushing) {
                if (outDone == 0) {
                    flushed_ = true;
                    return true;
                }
            } else if (consumed == mono_.size() && outDone < kRoom) {
                return true;
            }
        }
    }

    SNDFILE* file_;
    SF_INFO info_;
    ConversionSettings settings_;
    DcBlocker dc_;
    Resampler resampler_;
    std::vector<float> frames_;
    std::vector<float> mono_;
    const FrameSink* tee_;
    bool ended_ = false;
    bool flushed_ = false;
};

// True, with the message, once a stop signal has arrived: long loops look
// between their steps.
bool Stopped(std::string& message) {
    if (!Interrupted()) return false;
    message = "stopped by a signal";
    return true;
}

// Hands every block of the stream, from its start to the empty one that ends
// it, to use; false with a message when reading fails, use fails or a stop
// signal arrives.
template <typename Use>
bool EachBlock(MonoStream& stream, std::string& message, Use use) {
    if (!stream.Start(message)) return false;
    std::vector<float> block;
    do {
        if (Stopped(message)) return false;
        if (!stream.Next(block, message) || !use(block)) return false;
    } while (!block.empty());
    return true;
}

// The largest magnitude in block and peak; a sample that is not a number
// counts for nothing. Eight running maxima, so that each waits on the one
// eight samples back, not on the one before.
float PeakOf(const std::vector<float>& block, float peak) {
    constexpr size_t kLanes = 8;
    float lanes[kLanes];
    std::fill(std::begin(lanes), std::end(lanes), peak);
    const size_t whole = block.size() / kLanes * kLanes;
    for (size_t i = 0; i < whole; i += kLanes) {
        for (size_t lane = 0; lane < kLanes; ++lane) lanes[lane] = std::max(lanes[lane], std::fabs(block[i + lane]));
    }
    for (size_t i = whole; i < block.size(); ++i) peak = std::max(peak, std::fabs(block[i]));
    for (float lane : lanes) peak = std::max(peak, lane);
    return peak;
}

// Rounds each sample, times gain, to the nearest of the 256 levels around
// 128 (halves away from zero) and stores it as an unsigned 8-bit sample
// does, beyond the outermost levels the outermost. Plain compares and
// conversions, which the compiler turns into vector instructions. A sample
// that is not a number becomes the lowest level.
void Quantise(const float* samples, size_t count, float gain, unsigned char* bytes) {
    for (size_t i = 0; i < count; ++i) {
        // Times 128, a power of two, is exact; an overflow is beyond full
        // scale, which the clamp takes care of.
        float level = samples[i] * gain * 128.0f;
        level = level >= -128.0f ? level : -128.0f;
        level = level <= 127.0f ? level : 127.0f;
        const int whole = static_cast<int>(level);
        const float rest = level - static_cast<float>(whole);
        const int nearest = whole + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0);
        bytes[i] = static_cast<unsigned char>(nearest + 128);
    }
}

// How many samples the recording announces at the library's rate; a length
// beyond any recording's as the largest count there is.
uint64_t ExpectedSamples(const SF_INFO& info) {
    const uint64_t frames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
    const auto rate = static_cast<uint64_t>(info.samplerate);
    if (frames / rate > (uint64_t{1} << 32)) return UINT64_MAX;
    return frames / rate * kLibraryRate + frames % rate * kLibraryRate / rate;
}

// The conditioned stream of one reading, kept for writing it out: in memory
// up to kHeldSamples, past that all of it in a file (in the conversion's
// private folder), so that a long recording takes no more memory than a
// short one. The file goes with the object.
class ConditionedStream {
public:
    // 16 MiB of samples: about three minutes at the library's rate.
    static constexpr size_t kHeldSamples = size_t{4} << 20;
    // Room for the resampler's last few samples beyond the expected count.
    static constexpr size_t kSlack = 4096;

    // expected: how many samples the stream should hold, from the
    // recording's announced length; more may come.
    ConditionedStream(std::string spillPath, uint64_t expected) : path_(std::move(spillPath)) {
        // A recording long enough goes to the file from the start, so that
        // no part of it is copied twice; a short one is held without
        // growing by steps (an announced length can lie: what is reserved
        // never passes the bound).
        spill_ = expected > kHeldSamples;
        if (!spill_) held_.reserve(static_cast<size_t>(expected) + kSlack);
    }
    ~ConditionedStream() {
        if (!file_) return;
        file_.reset();
        std::remove(path_.c_str());
    }
    ConditionedStream(const ConditionedStream&) = delete;
    ConditionedStream& operator=(const ConditionedStream&) = delete;

    bool Append(const std::vector<float>& block, std::string& message) {
        if (!file_ && !spill_ && held_.size() + block.size() <= kHeldSamples) {
            held_.insert(held_.end(), block.begin(), block.end());
            return true;
        }
        if (!file_) {
            file_.reset(cli::OpenFile(path_, "w+b"));
            if (!file_) return Failed("cannot keep the conditioned recording", message);
            const bool moved = Store(held_.data(), held_.size());
            held_ = {};
            if (!moved) return Failed("cannot keep the conditioned recording", message);
        }
        return Store(block.data(), block.size()) || Failed("cannot keep the conditioned recording", message);
    }

    // Hands what was kept to use in order, a piece at a time; false with a
    // message when reading it back fails, use fails or a stop signal arrives.
    template <typename Use>
    bool EachPiece(std::string& message, Use use) {
        constexpr size_t kPiece = 65536;
        if (!file_) {
            for (size_t at = 0; at < held_.size(); at += kPiece) {
                if (Stopped(message) || !use(held_.data() + at, std::min(kPiece, held_.size() - at))) return false;
            }
            return true;
        }
        if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
            return Failed("cannot read the conditioned recording back", message);
        }
        std::vector<float> piece(kPiece);
        for (;;) {
            if (Stopped(message)) return false;
            const size_t got = std::fread(piece.data(), sizeof(float), kPiece, file_.get());
            if (got > 0 && !use(piece.data(), got)) return false;
            if (got < kPiece) {
                return !std::ferror(file_.get()) || Failed("cannot read the conditioned recording back", message);
            }
        }
    }

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    // Nothing to store may come with no storage at all (an empty vector's).
    bool Store(const float* samples, size_t count) {
        return count == 0 || std::fwrite(samples, sizeof(float), count, file_.get()) == count;
    }
    bool Failed(const char* what, std::string& message) const {
        message = std::string(what) + " in " + path_ + ": " + std::strerror(errno);
        return false;
    }

    std::string path_;
    bool spill_ = false;
    std::unique_ptr<std::FILE, Closer> file_;
    std::vector<float> held_;
};

// Rates a tape recording can have: below the lowest, a recording would be
// resampled many thousandfold (seconds of work and gigabytes for a few
// kilobytes of input) and its pulses would be lost anyway; above the
// highest, no recorder writes one and cassix-encode writes none.
constexpr int kLowestRate = 4000;
constexpr int kHighestRate = 768000;

// Why a recording that libsndfile opened (or did not) is not taken, with the
// status to give; nullopt when it is taken.
// The bits a sample of libsndfile's subtype holds; 0 for a compressed one.
int BitsOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 32;
        case SF_FORMAT_DOUBLE: return 64;
        default: return 0;
    }
}

std::optional<ConversionStatus> Refusal(SNDFILE* file, const SF_INFO& info, std::string& message) {
    if (file == nullptr) {
        message = std::string("libsndfile cannot read it: ") + sf_strerror(nullptr);
        return ConversionStatus::kUnreadable;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        message = "libsndfile reads no channel or no sample rate in it";
        return ConversionStatus::kUnreadable;
    }
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        message = "it announces " + std::to_string(info.samplerate) +
                  " samples a second; cassix converts recordings of 4,000 to 768,000";
        return ConversionStatus::kFailed;
    }
    return std::nullopt;
}

// The most a conversion may write: the recording's samples at 22,050 Hz
// take at most about six bytes for each byte of a 4,000 Hz 8-bit recording,
// and a compressed one a few times more. Past this, a small file that
// announces a vast number of samples (a corrupt header, a file made to
// exhaust the disk) is refused instead of filling the temporary folder.
uint64_t LargestConversion(const std::string& input) {
    constexpr uint64_t kTimesTheInput = 64;
    constexpr uint64_t kAtLeast = 16u << 20;
    std::error_code code;
    const uintmax_t size = std::filesystem::file_size(cli::FilePath(input), code);
    return (code ? 0 : static_cast<uint64_t>(size)) * kTimesTheInput + kAtLeast;
}

// libsndfile's view of standard input: a file whose end is not known yet,
// read where it stands. While libsndfile opens it every byte is kept, so
// that it can look back at the header; a look ahead (at chunks after the
// samples, which only a whole file has) finds nothing there yet.
struct StreamView {
    InputStream* stream;
    uint64_t at = 0;
};

constexpr sf_count_t kUnknownLength = sf_count_t{1} << 62;

sf_count_t ViewLength(void*) { return kUnknownLength; }

sf_count_t ViewSeek(sf_count_t offset, int whence, void* user) {
    StreamView& view = *static_cast<StreamView*>(user);
    // The end is not known until it has come.
    if (whence == SEEK_END) return -1;
    const sf_count_t from = whence == SEEK_CUR ? static_cast<sf_count_t>(view.at) : 0;
    if (offset < -from || offset > kUnknownLength - from) return -1;
    const auto to = static_cast<uint64_t>(from + offset);
    if (to < view.stream->keptFrom()) return -1;
    view.at = to;
    return static_cast<sf_count_t>(to);
}

sf_count_t ViewRead(void* out, sf_count_t count, void* user) {
    StreamView& view = *static_cast<StreamView*>(user);
    if (count <= 0) return 0;
    const size_t got = view.stream->ReadAt(view.at, static_cast<uint8_t*>(out), static_cast<size_t>(count));
    view.at += got;
    return static_cast<sf_count_t>(got);
}

sf_count_t ViewWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t ViewTell(void* user) { return static_cast<sf_count_t>(static_cast<StreamView*>(user)->at); }

// A recording opened for reading, from a file or from the stream.
struct Opened {
    SF_INFO info{};
    StreamView view{nullptr};
    // A file is opened by the programs, whose names reach any file (on
    // Windows libsndfile would take a name in the ANSI code page), and read
    // by libsndfile through its descriptor; it closes after libsndfile.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> source{nullptr, std::fclose};
    SoundFile file;
};

void OpenFile(const std::string& input, Opened& opened) {
    opened.source.reset(cli::OpenFile(input, "rb"));
    if (opened.source) {
        opened.file.reset(sf_open_fd(fileno(opened.source.get()), SFM_READ, &opened.info, SF_FALSE));
    } else {
        // libsndfile's own attempt says why in its words, as for a file it opens.
        opened.file.reset(sf_open(input.c_str(), SFM_READ, &opened.info));
    }
}

void OpenStream(InputStream& input, Opened& opened) {
    static SF_VIRTUAL_IO io{ViewLength, ViewSeek, ViewRead, ViewWrite, ViewTell};
    opened.view.stream = &input;
    input.Keep(true);
    opened.file.reset(sf_open_virtual(&io, SFM_READ, &opened.info, &opened.view));
    // Opened, libsndfile reads on from where it stands; what it passes goes.
    if (opened.file) input.Keep(false);
}

// The most library samples of a stream: kLongestStandardInputSeconds.
constexpr uint64_t kLongestStreamSamples = kLongestStandardInputSeconds * kLibraryRate;

// Why a stream stopped, when it did: the stream's own reason (a failed
// read, a stop) before libsndfile's.
std::string StreamFailure(const InputStream* stream, std::string fallback) {
    return stream != nullptr && stream->failed() ? stream->error() : fallback;
}

ConversionStatus StreamOpened(Opened& opened, const InputStream* stream, const FrameSink& sink, std::string& message) {
    if (const std::optional<ConversionStatus> refused = Refusal(opened.file.get(), opened.info, message)) {
        message = StreamFailure(stream, message);
        return *refused;
    }
    const SF_INFO& info = opened.info;
    if (sink.bits) sink.bits(BitsOf(info.format));
    if (!sink.start(static_cast<double>(info.samplerate), info.channels)) {
        message = "its rate (" + std::to_string(info.samplerate) + " a second) or its " +
                  std::to_string(info.channels) + " channels are beyond what the tape reader takes";
        return ConversionStatus::kUnreadable;
    }
    // A stream is bounded by its length, a file by its size.
    const uint64_t longest = stream != nullptr ? kLongestStandardInputSeconds * static_cast<uint64_t>(info.samplerate)
                                               : UINT64_MAX;
    uint64_t read = 0;
    std::vector<float> frames(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(info.channels));
    for (;;) {
        if (Stopped(message)) return ConversionStatus::kFailed;
        const sf_count_t got = sf_readf_float(opened.file.get(), frames.data(), kBlockFrames);
        if (got > 0) sink.frames(frames.data(), static_cast<size_t>(got));
        read += static_cast<uint64_t>(std::max<sf_count_t>(got, 0));
        if (read > longest) {
            message = StandardInputTooLong();
            return ConversionStatus::kFailed;
        }
        if (got < kBlockFrames) {
            if (sf_error(opened.file.get()) != SF_ERR_NO_ERROR || (stream != nullptr && stream->failed())) {
                message = StreamFailure(stream, std::string("cannot read it: ") + sf_strerror(opened.file.get()));
                return ConversionStatus::kFailed;
            }
            return ConversionStatus::kWritten;
        }
    }
}

// largest: the most samples the conversion may write; tooLong says why it stopped there.
ConversionStatus ConvertOpened(Opened& opened, const InputStream* stream, const std::string& output,
                               const ConversionSettings& settings, const FrameSink* tee, uint64_t largest,
                               const std::string& tooLong, std::string& message) {
    if (const std::optional<ConversionStatus> refused = Refusal(opened.file.get(), opened.info, message)) {
        message = StreamFailure(stream, message);
        return *refused;
    }
    const SF_INFO& info = opened.info;
    // A reader that cannot take the recording is not fed; the conversion goes on.
    if (tee != nullptr && tee->bits) tee->bits(BitsOf(info.format));
    if (tee != nullptr && !tee->start(static_cast<double>(info.samplerate), info.channels)) tee = nullptr;
    MonoStream mono(opened.file.get(), info, settings, tee);

    uint64_t counted = 0;
    // False, with the reason, once the blocks so far pass the largest
    // conversion taken.
    auto withinBounds = [&](const std::vector<float>& block) {
        counted += block.size();
        if (counted <= largest) return true;
        message = tooLong;
        return false;
    };
    // A read of the stream that failed under libsndfile says why itself.
    auto failed = [&] {
        message = StreamFailure(stream, message);
        return ConversionStatus::kFailed;
    };

    // The peak is known only once the whole stream has gone by: the stream
    // is kept for the writing then.
    ConditionedStream kept(output + ".conditioned", settings.normalize ? ExpectedSamples(info) : 0);
    float gain = 1.0f;
    if (settings.normalize) {
        float peak = 0.0f;
        const bool scanned = EachBlock(mono, message, [&](const std::vector<float>& block) {
            peak = PeakOf(block, peak);
            return withinBounds(block) && kept.Append(block, message);
        });
        if (!scanned || (stream != nullptr && stream->failed())) return failed();
        // Silence stays silence.
        if (peak > 0.0f) gain = static_cast<float>(settings.peakPercent) / 100.0f / peak;
    }

    SF_INFO outInfo{};
    outInfo.samplerate = kLibraryRate;
    outInfo.channels = 1;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SoundFile out(sf_open(output.c_str(), SFM_WRITE, &outInfo));
    if (!out) {
        message = std::string("cannot write the converted recording: ") + sf_strerror(nullptr);
        return ConversionStatus::kFailed;
    }
    std::vector<unsigned char> bytes;
    auto write = [&](const float* samples, size_t count) {
        bytes.resize(count);
        Quantise(samples, count, gain, bytes.data());
        // Unsigned 8-bit samples are stored as they are.
        if (sf_write_raw(out.get(), bytes.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
            message = std::string("cannot write the converted recording: ") + sf_strerror(out.get());
            return false;
        }
        return true;
    };
    const bool converted =
        settings.normalize ? kept.EachPiece(message, write)
                           : EachBlock(mono, message, [&](const std::vector<float>& block) {
                                 return withinBounds(block) && write(block.data(), block.size());
                             });
    if (!converted || (stream != nullptr && stream->failed())) return failed();
    if (sf_close(out.release()) != 0) {
        message = "cannot finish the converted recording";
        return ConversionStatus::kFailed;
    }
    return ConversionStatus::kWritten;
}

}  // namespace

bool FormatConversionAvailable() { return true; }

ConversionStatus StreamFrames(const std::string& input, const FrameSink& sink, std::string& message) {
    Opened opened;
    OpenFile(input, opened);
    return StreamOpened(opened, nullptr, sink, message);
}

ConversionStatus StreamFrames(InputStream& input, const FrameSink& sink, std::string& message) {
    Opened opened;
    OpenStream(input, opened);
    return StreamOpened(opened, &input, sink, message);
}

ConversionStatus ConvertToLibraryFormat(const std::string& input, const std::string& output,
                                        const ConversionSettings& settings, std::string& message) {
    Opened opened;
    OpenFile(input, opened);
    const uint64_t largest = LargestConversion(input);
    return ConvertOpened(opened, nullptr, output, settings, nullptr, largest,
                         "its conversion would pass " + std::to_string(largest) +
                             " bytes, far more than a recording of its size holds; refused",
                         message);
}

ConversionStatus ConvertToLibraryFormat(InputStream& input, const std::string& output,
                                        const ConversionSettings& settings, const FrameSink* tee,
                                        std::string& message) {
    Opened opened;
    OpenStream(input, opened);
    return ConvertOpened(opened, &input, output, settings, tee, kLongestStreamSamples, StandardInputTooLong(),
                         message);
}

}  // namespace cassix::host
