/*
 * Chooses the container from a file name's extension, whatever its case, and tells whether a
 * format is the library's own.
 */
#include <cctype>

#include "common/paths.h"
#include "encode/recording_output.h"

namespace cassix::encode {

Container ContainerFor(const std::string& path) {
    const cli::SplitPath split = cli::SplitExtension(path);
    if (!split.hasExtension) return Container::kWave;
    // The + 1 steps over the dot: for tape.FLAC the base has 4 characters, so the rest is FLAC,
    // lowered to flac below.
    std::string extension = path.substr(split.base.size() + 1);
    // The inner cast keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "flac") return Container::kFlac;
    if (extension == "aif" || extension == "aiff") return Container::kAiff;
    if (extension == "ogg") return Container::kVorbis;
    if (extension == "opus") return Container::kOpus;
    if (extension == "mp3") return Container::kMp3;
    return Container::kWave;
}

bool IsLibraryFormat(const RecordingFormat& format) {
    return format.rate == 22050 && format.bits == 8 && !format.floating && format.channels == 1 &&
           format.container == Container::kWave;
}

}  // namespace cassix::encode
