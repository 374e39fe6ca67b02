// The name a file is written under before it is moved over its target: one
// scheme for everything the library and its programs write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cassix::rules {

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
//
// The name is only ever created new, never opened as it stands: a file
// found there may be a user's own (an editor's backup) or a link planted to
// make us write elsewhere. When a file that no writer holds stands at it,
// the writer takes a name of its own instead: the target's name with
// UniqueMark() added (or its last characters replaced, as above), still
// ending in the mark.
//
// Returns false, writing nothing, when target has no temporary or it does
// not fit tempCapacity (NUL included). mark is "~" or a UniqueMark().
inline bool TempNameFor(const char* target, const NameLimits& limits, char* tempPath, size_t tempCapacity,
                        const char* mark = "~") {
    const size_t markLength = std::strlen(mark);
    const size_t length = std::strlen(target);
    size_t nameStart = 0;
    for (size_t i = 0; i < length; ++i) {
        if (target[i] == '/' || (limits.backslashSeparates && target[i] == '\\')) nameStart = i + 1;
    }
    if (length == nameStart) return false;  // a folder, not a file
    const size_t nameLength = length - nameStart;
    const bool appendFits =
        length + markLength <= limits.longestPath && nameLength + markLength <= limits.longestName;
    // Some of the name must stay, or two targets in a folder would share it.
    if (!appendFits && nameLength <= markLength) return false;
    // A name that already ends in the mark would be its own temporary.
    if (!appendFits && markLength == 1 && target[length - 1] == mark[0]) return false;
    const size_t kept = appendFits ? length : length - markLength;
    if (kept + markLength + 1 > tempCapacity) return false;
    std::memcpy(tempPath, target, kept);
    std::memcpy(tempPath + kept, mark, markLength + 1);
    return true;
}

// Room for a UniqueMark() and its NUL.
constexpr size_t kUniqueMarkField = 9;

// ".xxxxxx~", six letters and digits drawn from seed: a writer's own name
// for its temporary when a stranger's file stands at the shared one. It is
// created exclusively, so a clash costs only another draw.
inline void UniqueMark(uint64_t seed, char (&mark)[kUniqueMarkField]) {
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    // A multiplicative mix, so that neighbouring seeds give unlike names.
    uint64_t bits = (seed + 1) * 0x9E3779B97F4A7C15ull;
    bits ^= bits >> 29;
    mark[0] = '.';
    for (size_t i = 1; i <= 6; ++i) {
        mark[i] = kDigits[(bits >> (5 * i)) & 31];
    }
    mark[7] = '~';
    mark[8] = '\0';
}

}  // namespace cassix::rules
