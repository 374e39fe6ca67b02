/*
 * Turns the length and flags from the library's naming rules into strings; both names are filled
 * even when fits is false.
 */
#include "host/recording_path.h"

#include "cassix/rules/naming.h"

namespace cassix::host {

RecordingPath SplitRecordingPath(const std::string& path) {
    const rules::RecordingNames names = rules::NameRecording(path);
    RecordingPath result;
    result.baseName = path.substr(0, names.baseLength);
    result.openPath = names.addsExtension ? path + rules::kRecordingExtension : path;
    result.fits = names.fits;
    return result;
}

}  // namespace cassix::host
