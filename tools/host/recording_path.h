// The names the library derives from a recording's path, worked out in the
// host too: the host must know which file the library will open (to look at
// its format) and where the tape files go (to list them, or to place them
// when it converted the recording itself).
#pragma once

#include <string>

namespace cassix::host {

struct RecordingPath {
    std::string openPath;  // the file the library opens: ".wav" added when there is no extension
    std::string baseName;  // the path without its extension: stem of the tape files
    bool fits = false;     // false when the library would refuse the path as too long (87)
};

// The library's own naming (cassix/rules/naming.h) as strings.
RecordingPath SplitRecordingPath(const std::string& path);

}  // namespace cassix::host
