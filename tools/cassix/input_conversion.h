// Turning a recording in another format into one the library reads: mono,
// 22,050 Hz, unsigned 8-bit around 128. Built with libsndfile (reading) and
// libsoxr (resampling) where they are available; input_none.cpp stands in
// where they are not.
#pragma once

#include <string>

namespace cassix::host {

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

}  // namespace cassix::host
