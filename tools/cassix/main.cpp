// cassix: converts cassette recordings to tape files through the library.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cassix/convert_recording.h"
#include "cassix/options.h"
#include "cassix/recording_path.h"
#include "cassix/system.h"
#include "cassix_version.h"
#include "common/command_line.h"
#include "common/paths.h"

namespace {

constexpr const char* kProgram = "cassix";
// The system's code for an input or output device error.
constexpr uint32_t kInputDeviceError = 1117;

// Recordings that write the same tape files (one listed twice, or tape.wav
// beside tape.flac) share a key.
std::vector<std::string> OutputKeys(const std::vector<std::string>& recordings) {
    std::vector<std::string> keys;
    for (const std::string& recording : recordings) {
        keys.push_back(cassix::host::OutputKey(cassix::cli::SplitExtension(recording).base));
    }
    return keys;
}

// Replaces every occurrence of from in text with to.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The report with the recording's name, and the names of its tape files
// that begin with its base, as ShownName shows them: a newline in a name
// must not make a line of its own.
cassix::host::Report WithShownNames(cassix::host::Report report, const std::string& recording) {
    const std::string base = cassix::cli::SplitExtension(recording).base;
    for (std::string* text : {&report.out, &report.err}) {
        ReplaceAll(*text, recording, cassix::cli::ShownName(recording));
        if (cassix::cli::ShownName(recording).find(base) != 0) ReplaceAll(*text, base, cassix::cli::ShownName(base));
    }
    return report;
}

// The recordings' sizes, which the longest-first order of -j goes by.
std::vector<uint64_t> RecordingSizes(const std::vector<std::string>& recordings) {
    std::vector<uint64_t> sizes;
    for (const std::string& recording : recordings) {
        sizes.push_back(cassix::host::StampFile(cassix::host::SplitRecordingPath(recording).openPath).size);
    }
    return sizes;
}

int Run(int argc, char** argv) {
    using namespace cassix::host;
    HostOptions options;
    std::string error;
    switch (ParseHostOptions(argc, argv, options, error)) {
        case ParseOutcome::kHelp: PrintHostHelp(); return cassix::cli::kExitSuccess;
        case ParseOutcome::kVersion: std::printf("%s %s\n", kProgram, CASSIX_VERSION_STRING); return 0;
        case ParseOutcome::kUsageError: return cassix::cli::UsageError(kProgram, error);
        case ParseOutcome::kRun: break;
    }
    if (options.jobs > 1 && !WorkerProcessesAvailable()) {
        std::fprintf(stderr, "%s: -j has no effect in this build; converting one recording at a time\n", kProgram);
    }

    size_t converted = 0;
    size_t failed = 0;
    const size_t count = options.recordings.size();
    const std::vector<std::string> keys = OutputKeys(options.recordings);
    const size_t run = RunJobs(
        keys, RecordingSizes(options.recordings), options.jobs,
        [&](size_t index) {
            // A worker's failure to report must not lose the others' reports.
            try {
                return WithShownNames(ConvertRecording(options, options.recordings[index], keys),
                                      options.recordings[index]);
            } catch (const std::exception& exception) {
                Report report;
                report.err = options.recordings[index] + ": " + exception.what() + "\n";
                return report;
            }
        },
        [&](size_t index, const Report& report) {
            std::fputs(report.out.c_str(), stdout);
            std::fputs(report.err.c_str(), stderr);
            const std::string shown = cassix::cli::ShownName(options.recordings[index]);
            if (report.inputChanged) {
                std::fprintf(stderr, "%s: %s\n%s: the recording changed size while it was being read; nothing written\n",
                             shown.c_str(), DescribeCode(kInputDeviceError).c_str(), shown.c_str());
            } else if (report.lostSignal != 0) {
                const std::string why = report.lostSignal > 0 ? " (signal " + std::to_string(report.lostSignal) + ")" : "";
                std::fprintf(stderr, "%s: the conversion ended before it reported%s\n", shown.c_str(), why.c_str());
            }
            std::fflush(stdout);
            std::fflush(stderr);
            ++(report.ok ? converted : failed);
        });
    if (count > 1) {
        std::printf("%zu recordings: %zu converted, %zu failed", count, converted, failed);
        if (run < count) std::printf(", %zu not started", count - run);
        std::printf("\n");
    }
    if (Interrupted()) ExitInterrupted();
    return failed == 0 && run == count ? cassix::cli::kExitSuccess : cassix::cli::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) { return cassix::cli::RunMain(kProgram, Run, argc, argv); }
