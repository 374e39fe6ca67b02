// Builds without libsndfile and libsoxr hand every recording to the library
// as it is.
#include "host/input_conversion.h"

namespace cassix::host {

// Answers each request at once with a reason and kUnreadable, opening no input, writing no output
// and calling no sink.
bool FormatConversionAvailable() { return false; }

ConversionStatus ConvertToLibraryFormat(const std::string&, const std::string&, const ConversionSettings&,
                                        std::string& message) {
    message = "this build has no format conversion (built without libsndfile and libsoxr)";
    // Not kFailed, which would say the recording was readable and its conversion broke;
    // kUnreadable leaves the judgement to the library.
    return ConversionStatus::kUnreadable;
}

ConversionStatus StreamFrames(const std::string&, const FrameSink&, std::string& message) {
    message = "this build reads no other recording format (built without libsndfile)";
    return ConversionStatus::kUnreadable;
}

// Takes no byte from the stream, so its position stays where it was.
ConversionStatus StreamFrames(InputStream&, const FrameSink&, std::string& message) {
    message = "this build reads no other recording format (built without libsndfile)";
    return ConversionStatus::kUnreadable;
}

// The tee's callbacks are never called either, so a tape reader behind it gets no start and no
// frames.
ConversionStatus ConvertToLibraryFormat(InputStream&, const std::string&, const ConversionSettings&, const FrameSink*,
                                        std::string& message) {
    message = "this build has no format conversion (built without libsndfile and libsoxr)";
    return ConversionStatus::kUnreadable;
}

}  // namespace cassix::host
