#include "cassix/convert_recording.h"

#include <array>

#include "cassix.h"
#include "cassix/input_conversion.h"
#include "cassix/probe.h"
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

void AddWritten(const std::string& recording, const std::string& path, uint64_t size, Report& report) {
    report.out += recording + ": wrote " + path + " (" + std::to_string(size) + " bytes)\n";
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

// The recording as it stands, straight to the library.
Report DecodeInPlace(const HostOptions& options, const std::string& recording, const RecordingPath& names) {
    Report report;
    // Which tape files a pass wrote shows in their stamps: the library
    // replaces each file it writes with a new one.
    const OutputStamps before = StampOutputs(names.baseName);
    const DecodeOutcome outcome = DecodeRecording(recording, options.decode, options.search);
    const OutputStamps after = StampOutputs(names.baseName);
    AddOutcome(recording, outcome, report);
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i].exists && !(after[i] == before[i])) {
            AddWritten(recording, names.baseName + kOutputSuffixes[i], after[i].size, report);
        }
    }
    return report;
}

// Conditioning is on for a converted recording unless turned off; a native
// one gets only what was asked for.
ConversionSettings SettingsFor(const HostOptions& options, RecordingKind kind) {
    const bool byDefault = kind != RecordingKind::kNative;
    ConversionSettings settings;
    settings.channel = options.channel;
    settings.dcBlock = options.dcBlock.value_or(byDefault);
    settings.normalize = options.normalize.value_or(byDefault);
    settings.peakPercent = options.peakPercent;
    return settings;
}

}  // namespace

std::string DescribeCode(uint32_t code) {
    char text[512];
    const char* line = GetMessageString(code, text, static_cast<int32_t>(sizeof text));
    return "error " + std::to_string(code) + ": " + (line != nullptr ? line : "(no text for this code)");
}

Report ConvertRecording(const HostOptions& options, const std::string& recording) {
    const RecordingPath names = SplitRecordingPath(recording);
    const RecordingKind kind = ProbeRecording(names.openPath);
    const bool conditioningAsked = options.dcBlock.value_or(false) || options.normalize.value_or(false);
    const bool convert = FormatConversionAvailable() && (kind == RecordingKind::kForeign ||
                                                         (kind == RecordingKind::kNative && conditioningAsked));
    if (!convert) {
        Report report = DecodeInPlace(options, recording, names);
        if (!report.ok && kind == RecordingKind::kForeign) {
            report.err += recording + ": not mono 8-bit 22,050 Hz WAVE, and this build converts no other format\n";
        }
        return report;
    }

    Report report;
    // The tape files get the names the library would give them, so a path
    // it would refuse is refused the same way.
    if (!names.fits) {
        report.err += recording + ": " + DescribeCode(CASSIX_ERROR_INVALID_PARAMETER) + "\n";
        return report;
    }
    const PrivateFolder folder;
    if (folder.path().empty()) {
        report.err += recording + ": " + folder.error() + "\n";
        return report;
    }
    const std::string converted = folder.path() + "/recording";
    std::string message;
    switch (ConvertToLibraryFormat(names.openPath, converted + ".wav", SettingsFor(options, kind), message)) {
        case ConversionStatus::kWritten: break;
        case ConversionStatus::kUnreadable: {
            // Neither a recording the library takes nor one libsndfile reads:
            // the library's own verdict, with libsndfile's reason beside it.
            report = DecodeInPlace(options, recording, names);
            if (!report.ok) report.err += recording + ": " + message + "\n";
            return report;
        }
        case ConversionStatus::kFailed:
            report.err += recording + ": " + message + "\n";
            return report;
    }

    const DecodeOutcome outcome = DecodeRecording(converted + ".wav", options.decode, options.search);
    AddOutcome(recording, outcome, report);
    // Whatever the pass wrote goes beside the original, as a direct
    // conversion would have left it, a header file of a failed pass included.
    for (const char* suffix : kOutputSuffixes) {
        const FileStamp stamp = StampFile(converted + suffix);
        if (!stamp.exists) continue;
        const std::string target = names.baseName + suffix;
        if (!MoveReplacing(converted + suffix, target, message)) {
            report.ok = false;
            report.err += recording + ": " + message + "\n";
            continue;
        }
        AddWritten(recording, target, stamp.size, report);
    }
    return report;
}

}  // namespace cassix::host
