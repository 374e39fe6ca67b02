// Recordings in other formats than the library's own: other rates, sample
// sizes, float, two channels, FLAC, AIFF and the lossy ones, written through libsndfile
// where it is available (output_sndfile.cpp; output_none.cpp elsewhere).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cassix::encode {

// Ogg/Vorbis, Ogg/Opus and MP3 are lossy: their samples take no size.
enum class Container { kWave, kFlac, kAiff, kVorbis, kOpus, kMp3 };

struct RecordingFormat {
    uint32_t rate = 22050;
    int bits = 8;           // 8, 16 or 24; ignored for float
    bool floating = false;  // 32-bit float samples
    int channels = 1;       // 1, or 2 with the signal in both
    Container container = Container::kWave;
};

// .flac is FLAC, .aif and .aiff are AIFF, .ogg Ogg/Vorbis, .opus Ogg/Opus,
// .mp3 MP3, any other name WAVE.
Container ContainerFor(const std::string& path);

// The library's own format, which the tape-signal writer makes itself.
bool IsLibraryFormat(const RecordingFormat& format);

bool OtherFormatsAvailable();

// Writes the signal, given as unsigned 8-bit samples at 22,050 Hz, to path in
// format. Each output sample takes the value of the 22,050 Hz sample that its
// instant falls in, so pulse edges stay sharp at every rate. False with a
// message on failure, leaving no file behind.
bool WriteOtherFormat(const std::string& path, const std::vector<uint8_t>& samples, const RecordingFormat& format,
                      uint64_t& frames, std::string& error);

}  // namespace cassix::encode
