/*
 * Resamples the 22,050 Hz 8-bit signal to the wanted rate and has libsndfile encode it. SubtypeFor
 * and MajorFor turn the format into libsndfile's code, which is checked before a file is opened.
 * WriteOtherFormat then fills blocks of frames, hands each to the library, and closes the encoder
 * before the replacement is finished, so that only a completely written file takes the target's
 * name.
 */
#include <algorithm>

#include <sndfile.h>

#include "common/files.h"
#include "encode/recording_output.h"

namespace cassix::encode {
namespace {

constexpr uint64_t kSourceRate = 22050;
constexpr size_t kBlockFrames = 8192;

// The lossy containers return first, so their bits and floating are ignored; for the others float
// wins over bits.
int SubtypeFor(const RecordingFormat& format) {
    switch (format.container) {
        case Container::kVorbis: return SF_FORMAT_VORBIS;
        case Container::kOpus: return SF_FORMAT_OPUS;
        case Container::kMp3: return SF_FORMAT_MPEG_LAYER_III;
        case Container::kWave:
        case Container::kFlac:
        case Container::kAiff: break;
    }
    if (format.floating) return SF_FORMAT_FLOAT;
    switch (format.bits) {
        case 16: return SF_FORMAT_PCM_16;
        case 24: return SF_FORMAT_PCM_24;
        // Any size but 16 and 24 ends here as 8-bit, which WAVE stores unsigned and FLAC and AIFF
        // signed.
        default: return format.container == Container::kWave ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    }
}

int MajorFor(Container container) {
    switch (container) {
        case Container::kFlac: return SF_FORMAT_FLAC;
        case Container::kAiff: return SF_FORMAT_AIFF;
        case Container::kVorbis:
        case Container::kOpus: return SF_FORMAT_OGG;
        case Container::kMp3: return SF_FORMAT_MPEG;
        case Container::kWave: break;
    }
    return SF_FORMAT_WAV;
}

}  // namespace

bool OtherFormatsAvailable() { return true; }

bool WriteOtherFormat(const std::string& path, const std::vector<uint8_t>& samples, const RecordingFormat& format,
                      uint64_t& frames, std::string& error) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.rate);
    info.channels = format.channels;
    info.format = MajorFor(format.container) | SubtypeFor(format);
    if (!sf_format_check(&info)) {
        error = "libsndfile cannot write that combination of container, rate and samples";
        return false;
    }
    // Written beside the target and renamed into place once complete.
    cli::Replacement replacement(path);
    if (!replacement.ok()) {
        error = replacement.error();
        return false;
    }
    // SF_FALSE leaves the descriptor open at sf_close, as it belongs to the replacement, which is
    // finished only afterwards.
    SNDFILE* file = sf_open_fd(static_cast<int>(replacement.Native()), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Full-range ints become floats within ±1.0 only when libsndfile is
    // told to scale them; unscaled they would be stored as the ints' own
    // values, 2^31 times too loud.
    if (format.floating) sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    // Rounded up, so that a last partial frame is still covered: 3 samples at 48,000 Hz give 6.53,
    // hence 7 frames. Frame 6 then reads source 6 * 22050 / 48000 = 2, the last sample, so the
    // index stays in range.
    frames = (static_cast<uint64_t>(samples.size()) * format.rate + kSourceRate - 1) / kSourceRate;
    const size_t channels = static_cast<size_t>(format.channels);
    std::vector<int> block;
    bool written = true;
    for (uint64_t frame = 0; frame < frames && written;) {
        block.clear();
        const uint64_t end = std::min<uint64_t>(frames, frame + kBlockFrames);
        for (; frame < end; ++frame) {
            const uint64_t source = frame * kSourceRate / format.rate;
            // libsndfile scales full-range ints to every sample size exactly:
            // an 8-bit value v becomes (v - 128) / 128 as float, (v - 128) * 256
            // as 16-bit, and itself again as 8-bit.
            const int value = (static_cast<int>(samples[static_cast<size_t>(source)]) - 128) * (1 << 24);
            block.insert(block.end(), channels, value);
        }
        const sf_count_t count = static_cast<sf_count_t>(block.size() / channels);
        written = sf_writef_int(file, block.data(), count) == count;
    }
    // Read before sf_close, which frees the handle.
    if (!written) error = "cannot write " + path + ": " + sf_strerror(file);
    // Closing writes what is still pending, such as final header sizes, so a failure here spoils a
    // file whose blocks all went through.
    if (sf_close(file) != 0 && written) {
        written = false;
        error = "cannot finish " + path;
    }
    if (!written) return false;
    if (replacement.Finish()) return true;
    error = replacement.error();
    return false;
}

}  // namespace cassix::encode
