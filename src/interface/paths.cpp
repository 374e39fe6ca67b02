#include <cstring>

#include "interface/context.h"

namespace cassix {
namespace {

constexpr char kWaveSuffix[] = ".wav";
constexpr char kHeadSuffix[] = "_head.dat";
constexpr char kBodySuffix[] = "_body.dat";
constexpr char kImageSuffix[] = ".csx";

// The longest suffix decides how long a base name may be.
constexpr size_t kLongestOutputSuffix = sizeof kHeadSuffix - 1;
static_assert(sizeof kBodySuffix - 1 <= kLongestOutputSuffix);
static_assert(sizeof kImageSuffix - 1 <= kLongestOutputSuffix);

// Caller guarantees stemLength + strlen(suffix) < kPathField.
void Compose(char (&field)[kPathField], const char* stem, size_t stemLength, const char* suffix) {
    const size_t suffixLength = std::strlen(suffix);
    std::memcpy(field, stem, stemLength);
    std::memcpy(field + stemLength, suffix, suffixLength + 1);
}

}  // namespace

bool FillContextPaths(ConversionContext& context, const char* path) {
    if (path == nullptr || path[0] == '\0') return false;

    // Never measure further than the fields can hold: a longer path is refused.
    size_t length = 0;
    while (length < kPathField && path[length] != '\0') ++length;
    if (length == kPathField) return false;

    // Both separators end a directory name on every platform, so that a
    // recording named on one system means the same on the other.
    size_t componentStart = 0;
    for (size_t i = 0; i < length; ++i) {
        if (path[i] == '/' || path[i] == '\\') componentStart = i + 1;
    }
    // A dot counts only inside the last component and not as its first
    // character: "dir/.hidden" has no extension, "old.dir/tape" neither.
    size_t stemLength = length;
    for (size_t i = length; i > componentStart + 1; --i) {
        if (path[i - 1] == '.') {
            stemLength = i - 1;
            break;
        }
    }
    const bool hasExtension = stemLength != length;

    const size_t waveLength = hasExtension ? length : length + sizeof kWaveSuffix - 1;
    if (waveLength >= kPathField) return false;
    if (stemLength + kLongestOutputSuffix >= kPathField) return false;

    Compose(context.wavePath, path, length, hasExtension ? "" : kWaveSuffix);
    Compose(context.baseName, path, stemLength, "");
    Compose(context.headPath, path, stemLength, kHeadSuffix);
    Compose(context.bodyPath, path, stemLength, kBodySuffix);
    Compose(context.imagePath, path, stemLength, kImageSuffix);
    return true;
}

}  // namespace cassix
