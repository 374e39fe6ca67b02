// How a recording's path names the file the library opens and the tape files
// written beside it. The library fills its fixed fields from it and the
// cassix program predicts the same names from it, so both must read one rule.
#pragma once

#include <cstddef>
#include <string_view>

#include "cassix.h"

namespace cassix::rules {

// Added to a recording's path that has no extension.
inline constexpr char kRecordingExtension[] = ".wav";

inline constexpr char kHeadSuffix[] = "_head.dat";
inline constexpr char kBodySuffix[] = "_body.dat";
inline constexpr char kImageSuffix[] = ".csx";

// The three tape files, in the order the library writes them.
inline constexpr const char* kOutputSuffixes[] = {kHeadSuffix, kBodySuffix, kImageSuffix};

// The longest suffix decides how long a base name may be.
inline constexpr size_t kLongestOutputSuffix = sizeof kHeadSuffix - 1;
static_assert(sizeof kBodySuffix - 1 <= kLongestOutputSuffix && sizeof kImageSuffix - 1 <= kLongestOutputSuffix);

// The length of path without its extension: path.size() when it has none.
// The extension starts at the last dot of the last component, unless that
// dot is the component's first character; both '/' and '\' end a folder
// name on every platform, so that a path means the same whichever system
// named it.
constexpr size_t StemLength(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    return dot != std::string_view::npos && dot > componentStart ? dot : path.size();
}

// Whether a base name leaves room for every tape file's name and its NUL in
// a field of CASSIX_MAX_PATH.
constexpr bool BaseFits(size_t baseLength) { return baseLength + kLongestOutputSuffix < CASSIX_MAX_PATH; }

struct RecordingNames {
    size_t baseLength;  // the path without its extension: the stem of the tape files
    bool addsExtension; // the library opens path + kRecordingExtension
    size_t openLength;  // length of the name the library opens
    bool fits;          // every name, with its NUL, fits a field of CASSIX_MAX_PATH; an empty path never does
};

constexpr RecordingNames NameRecording(std::string_view path) {
    RecordingNames names{};
    names.baseLength = StemLength(path);
    names.addsExtension = names.baseLength == path.size();
    names.openLength = path.size() + (names.addsExtension ? sizeof kRecordingExtension - 1 : 0);
    names.fits = !path.empty() && names.openLength < CASSIX_MAX_PATH && BaseFits(names.baseLength);
    return names;
}

// True when name ends in one of the tape files' suffixes.
constexpr bool IsTapeFileName(std::string_view name) {
    for (const std::string_view suffix : kOutputSuffixes) {
        if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return true;
    }
    return false;
}

}  // namespace cassix::rules
