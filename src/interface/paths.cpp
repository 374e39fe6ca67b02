#include <cstring>

#include "interface/context.h"
#include "interface/extension.h"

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

    const size_t stemLength = StemLength({path, length});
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
