#include "cassix/recording_path.h"

#include "cassix.h"
#include "common/paths.h"

namespace cassix::host {

RecordingPath SplitRecordingPath(const std::string& path) {
    const cli::SplitPath split = cli::SplitExtension(path);
    RecordingPath result;
    result.baseName = split.base;
    result.openPath = split.hasExtension ? path : path + ".wav";
    // Room for the longest derived name and its NUL in the library's fields.
    const size_t longestSuffix = sizeof "_head.dat" - 1;
    result.fits = !path.empty() && result.openPath.size() < CASSIX_MAX_PATH &&
                  result.baseName.size() + longestSuffix < CASSIX_MAX_PATH;
    return result;
}

}  // namespace cassix::host
