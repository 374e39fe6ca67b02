#include "cassix/convert_recording.h"

#include <array>

#include "cassix.h"
#include "cassix/recording_path.h"
#include "cassix/search.h"

namespace cassix::host {
namespace {

using OutputStamps = std::array<FileStamp, std::size(kOutputSuffixes)>;

OutputStamps StampOutputs(const std::string& baseName) {
    OutputStamps stamps;
    for (size_t i = 0; i < stamps.size(); ++i) stamps[i] = StampFile(baseName + kOutputSuffixes[i]);
    return stamps;
}

void AddOutcome(const std::string& recording, const DecodeOutcome& outcome, Report& report) {
    if (outcome.found) {
        report.out += recording + ": decoded with " + DescribeSettings(outcome.used) + " (found by --search in " +
                      std::to_string(outcome.passes) + (outcome.passes == 1 ? " pass)\n" : " passes)\n");
    }
    report.ok = outcome.code == CASSIX_ERROR_SUCCESS;
    if (report.ok) return;
    report.err += recording + ": " + DescribeCode(outcome.code) + "\n";
    if (outcome.interrupted) {
        report.err += recording + ": --search stopped by a signal\n";
    } else if (outcome.searched) {
        report.err += recording + ": --search: no setting of its grid decoded it (" +
                      std::to_string(outcome.passes) + " passes)\n";
    }
}

}  // namespace

std::string DescribeCode(uint32_t code) {
    char text[512];
    const char* line = GetMessageString(code, text, static_cast<int32_t>(sizeof text));
    return "error " + std::to_string(code) + ": " + (line != nullptr ? line : "(no text for this code)");
}

Report ConvertRecording(const HostOptions& options, const std::string& recording) {
    Report report;
    const RecordingPath names = SplitRecordingPath(recording);
    // Which tape files a pass wrote shows in their stamps: the library
    // replaces each file it writes with a new one.
    const OutputStamps before = StampOutputs(names.baseName);
    const DecodeOutcome outcome = DecodeRecording(recording, options.decode, options.search);
    const OutputStamps after = StampOutputs(names.baseName);

    AddOutcome(recording, outcome, report);
    for (size_t i = 0; i < after.size(); ++i) {
        if (!after[i].exists || after[i] == before[i]) continue;
        report.out += recording + ": wrote " + names.baseName + kOutputSuffixes[i] + " (" +
                      std::to_string(after[i].size) + " bytes)\n";
    }
    return report;
}

}  // namespace cassix::host
