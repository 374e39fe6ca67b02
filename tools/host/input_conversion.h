// Turning a recording in another format into one the library reads: mono,
// 22,050 Hz, unsigned 8-bit around 128. Built with libsndfile (reading) and
// libsoxr (resampling) where they are available; input_none.cpp stands in
// where they are not.
#pragma once

#include <functional>
#include <string>

namespace cassix::host {

class InputStream;

enum class Channel { kMix, kLeft, kRight };

struct ConversionSettings {
    Channel channel = Channel::kMix;
    bool dcBlock = true;     // remove the offset from the centre line
    bool normalize = true;   // scale the peak to peakPercent of full scale
    int peakPercent = 90;
};

bool FormatConversionAvailable();

enum class ConversionStatus {
    kWritten,     // output holds the converted recording
    kUnreadable,  // not a recording the conversion can read: the library is to judge it as it is
    kFailed,      // readable, but the conversion failed (message says why)
};

ConversionStatus ConvertToLibraryFormat(const std::string& input, const std::string& output,
                                        const ConversionSettings& settings, std::string& message);

// A recording's frames as libsndfile gives them, at its own rate, with all
// its channels, interleaved floats of full scale 1.0: start is told the rate
// and the channel count first (false stops the reading), then frames gets
// every piece. kWritten once every frame was handed over, kUnreadable when
// libsndfile cannot read it, kFailed when reading broke off.
struct FrameSink {
    std::function<void(int bits)> bits;  // optional: the bits a sample holds (0 for compressed ones), before start
    std::function<bool(double rate, int channels)> start;
    std::function<void(const float* interleaved, size_t frames)> frames;
};
ConversionStatus StreamFrames(const std::string& input, const FrameSink& sink, std::string& message);

// Both from standard input as it comes, read once (input_stream.h), for at
// most kLongestStandardInputSeconds. The conversion hands tee, when given,
// every frame it reads, so that the tape reader reads the same single pass.
ConversionStatus StreamFrames(InputStream& input, const FrameSink& sink, std::string& message);
ConversionStatus ConvertToLibraryFormat(InputStream& input, const std::string& output,
                                        const ConversionSettings& settings, const FrameSink* tee,
                                        std::string& message);

}  // namespace cassix::host
