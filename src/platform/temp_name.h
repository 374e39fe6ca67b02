// The name an output is written under before it is moved over its target.
#pragma once

#include <cstddef>
#include <cstring>

namespace cassix::platform {

// What the file system accepts, without the terminating NUL.
struct NameLimits {
    size_t longestPath;
    size_t longestName;           // one component
    bool backslashSeparates;      // besides '/'
};

// The temporary of a target is its name with "~" added: one name per target,
// in the target's own folder, so that two writers of one file meet at it and
// moving it into place is a rename. Where the longer name would pass the
// system's limits, the target's last character becomes the "~" instead, so
// that every target the system accepts has a temporary it accepts too; the
// library's own names all end in a letter, so no two of them share one.
// Returns false, writing nothing, when target has no temporary or it does
// not fit tempCapacity (NUL included).
inline bool TempNameFor(const char* target, const NameLimits& limits, char* tempPath, size_t tempCapacity) {
    constexpr char kMark = '~';
    const size_t length = std::strlen(target);
    size_t nameStart = 0;
    for (size_t i = 0; i < length; ++i) {
        if (target[i] == '/' || (limits.backslashSeparates && target[i] == '\\')) nameStart = i + 1;
    }
    if (length == nameStart) return false;  // a folder, not a file
    const bool appendFits = length + 1 <= limits.longestPath && length - nameStart + 1 <= limits.longestName;
    // A name that already ends in the mark would be its own temporary, and
    // writing that would destroy it.
    if (!appendFits && target[length - 1] == kMark) return false;
    const size_t kept = appendFits ? length : length - 1;
    if (kept + 2 > tempCapacity) return false;
    std::memcpy(tempPath, target, kept);
    tempPath[kept] = kMark;
    tempPath[kept + 1] = '\0';
    return true;
}

}  // namespace cassix::platform
