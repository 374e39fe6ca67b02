// Reading with libsndfile, one channel picked or the channels mixed,
// resampling to 22,050 Hz with libsoxr, then the optional conditioning
// (offset removal, peak scaling) and quantising to unsigned 8-bit, written
// as a WAVE file through libsndfile again. Everything streams in blocks, so
// a recording of any length needs little memory; scaling to the peak reads
// the recording twice. libsoxr is used only when the recording is at
// another rate.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <filesystem>
#include <numbers>
#include <optional>
#include <system_error>
#include <vector>

#include <sndfile.h>
#include <soxr.h>

#include "cassix/input_conversion.h"
#include "cassix/stop_request.h"

namespace cassix::host {
namespace {

constexpr int kLibraryRate = 22050;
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
    float Filter(float x) {
        if (!started_) {
            previousIn_ = x;
            started_ = true;
        }
        previousOut_ = x - previousIn_ + pole_ * previousOut_;
        previousIn_ = x;
        return static_cast<float>(previousOut_);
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
    MonoStream(SNDFILE* file, const SF_INFO& info, const ConversionSettings& settings)
        : file_(file), info_(info), settings_(settings), dc_(kLibraryRate) {}

    bool Start(std::string& message) {
        if (sf_seek(file_, 0, SEEK_SET) < 0) {
            message = std::string("cannot read it again: ") + sf_strerror(file_);
            return false;
        }
        dc_ = DcBlocker(kLibraryRate);
        ended_ = false;
        flushed_ = false;
        resampler_.reset();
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
                out = mono_;
                flushed_ = ended_;
            } else if (!Resample(out, message)) {
                return false;
            }
        }
        if (settings_.dcBlock) {
            for (float& sample : out) sample = dc_.Filter(sample);
        }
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
        // A mono recording has only the one channel, whichever is asked for.
        const size_t pick = settings_.channel == Channel::kRight && channels > 1 ? 1 : 0;
        for (sf_count_t frame = 0; frame < got; ++frame) {
            const float* samples = frames_.data() + static_cast<size_t>(frame) * channels;
            if (settings_.channel == Channel::kMix) {
                double sum = 0.0;
                for (size_t c = 0; c < channels; ++c) sum += samples[c];
                mono_.push_back(static_cast<float>(sum / static_cast<double>(channels)));
            } else {
                mono_.push_back(samples[pick]);
            }
        }
        return true;
    }

    bool Resample(std::vector<float>& out, std::string& message) {
        // Once the input has ended, a null input asks soxr for what it still holds.
        const bool flushing = mono_.empty() && ended_;
        size_t consumed = 0;
        float buffer[4096];
        for (;;) {
            size_t inDone = 0;
            size_t outDone = 0;
            const soxr_error_t error = soxr_process(
                resampler_.get(), flushing ? nullptr : mono_.data() + consumed,
                             flushing ? 0 : mono_.size() - consumed, &inDone, buffer, std::size(buffer), &outDone);
            if (error != nullptr) {
                message = std::string("cannot resample it: ") + error;
                return false;
            }
            consumed += inDone;
            out.insert(out.end(), buffer, buffer + outDone);
            if (flushing) {
                if (outDone == 0) {
                    flushed_ = true;
                    return true;
                }
            } else if (consumed == mono_.size() && outDone < std::size(buffer)) {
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
    bool ended_ = false;
    bool flushed_ = false;
};

// Hands every block of the stream, from its start to the empty one that ends
// it, to use; false with a message when reading fails, use fails or a stop
// signal arrives.
template <typename Use>
bool EachBlock(MonoStream& stream, std::string& message, Use use) {
    if (!stream.Start(message)) return false;
    std::vector<float> block;
    do {
        if (Interrupted()) {
            message = "stopped by a signal";
            return false;
        }
        if (!stream.Next(block, message) || !use(block)) return false;
    } while (!block.empty());
    return true;
}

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
    const uintmax_t size = std::filesystem::file_size(input, code);
    return (code ? 0 : static_cast<uint64_t>(size)) * kTimesTheInput + kAtLeast;
}

}  // namespace

bool FormatConversionAvailable() { return true; }

ConversionStatus StreamFrames(const std::string& input, const FrameSink& sink, std::string& message) {
    SF_INFO info{};
    SoundFile in(sf_open(input.c_str(), SFM_READ, &info));
    if (const std::optional<ConversionStatus> refused = Refusal(in.get(), info, message)) return *refused;
    if (sink.bits) sink.bits(BitsOf(info.format));
    if (!sink.start(static_cast<double>(info.samplerate), info.channels)) {
        message = "its rate (" + std::to_string(info.samplerate) + " a second) or its " +
                  std::to_string(info.channels) + " channels are beyond what the tape reader takes";
        return ConversionStatus::kUnreadable;
    }
    std::vector<float> frames(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(info.channels));
    for (;;) {
        if (Interrupted()) {
            message = "stopped by a signal";
            return ConversionStatus::kFailed;
        }
        const sf_count_t got = sf_readf_float(in.get(), frames.data(), kBlockFrames);
        if (got > 0) sink.frames(frames.data(), static_cast<size_t>(got));
        if (got < kBlockFrames) {
            if (sf_error(in.get()) != SF_ERR_NO_ERROR) {
                message = std::string("cannot read it: ") + sf_strerror(in.get());
                return ConversionStatus::kFailed;
            }
            return ConversionStatus::kWritten;
        }
    }
}

ConversionStatus ConvertToLibraryFormat(const std::string& input, const std::string& output,
                                        const ConversionSettings& settings, std::string& message) {
    SF_INFO info{};
    SoundFile in(sf_open(input.c_str(), SFM_READ, &info));
    if (const std::optional<ConversionStatus> refused = Refusal(in.get(), info, message)) return *refused;
    MonoStream stream(in.get(), info, settings);

    const uint64_t largest = LargestConversion(input);
    uint64_t counted = 0;
    // False, with the reason, once the blocks so far pass the largest
    // conversion taken.
    auto withinBounds = [&](const std::vector<float>& block) {
        counted += block.size();
        if (counted <= largest) return true;
        message = "its conversion would pass " + std::to_string(largest) +
                  " bytes, far more than a recording of its size holds; refused";
        return false;
    };

    float gain = 1.0f;
    if (settings.normalize) {
        float peak = 0.0f;
        const bool scanned = EachBlock(stream, message, [&](const std::vector<float>& block) {
            for (float sample : block) peak = std::max(peak, std::fabs(sample));
            return withinBounds(block);
        });
        if (!scanned) return ConversionStatus::kFailed;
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
    std::vector<int> quantised;
    counted = 0;
    const bool converted = EachBlock(stream, message, [&](const std::vector<float>& block) {
        if (!withinBounds(block)) return false;
        quantised.clear();
        for (float sample : block) {
            // Round to the nearest of the 256 levels around 128, as an
            // unsigned 8-bit sample stores them; libsndfile keeps the top byte.
            const long level = std::clamp(std::lround(static_cast<double>(sample * gain) * 128.0), -128L, 127L);
            quantised.push_back(static_cast<int>(level) * (1 << 24));
        }
        if (sf_write_int(out.get(), quantised.data(), static_cast<sf_count_t>(quantised.size())) !=
            static_cast<sf_count_t>(quantised.size())) {
            message = std::string("cannot write the converted recording: ") + sf_strerror(out.get());
            return false;
        }
        return true;
    });
    if (!converted) return ConversionStatus::kFailed;
    if (sf_close(out.release()) != 0) {
        message = "cannot finish the converted recording";
        return ConversionStatus::kFailed;
    }
    return ConversionStatus::kWritten;
}

}  // namespace cassix::host
