// cassix: converts cassette recordings to tape files through the library.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cassix/analyze.h"
#include "cassix/batch.h"
#include "cassix/console.h"
#include "cassix/convert_recording.h"
#include "cassix/options.h"
#include "cassix/report.h"
#include "cassix/system.h"
#include "cassix_version.h"
#include "common/command_line.h"
#include "common/paths.h"

namespace {

// Parses the options, makes a batch of jobs from them and has RunJobs convert each job, unless the
// first argument hands the whole run to analyze. Two callbacks do the work: one converts a
// recording and returns its Report, the other prints that report, counts it and redraws the
// progress line. The report file, the summary and the exit status are then made from those counts
// and from the number of jobs RunJobs says it started.
constexpr const char* kProgram = "cassix";

// A batch shorter than this ends before a progress line would help.
constexpr auto kProgressAfter = std::chrono::seconds(2);
// Beyond this many, the summary says how many more failed.
constexpr size_t kNamedFailures = 20;

// Recordings that write the same tape files (one listed twice) share a key.
std::vector<std::string> OutputKeys(const std::vector<cassix::host::Job>& jobs) {
    std::vector<std::string> keys;
    // One key for each job at the same index, duplicates kept, since RunJobs and the callbacks
    // address jobs by index.
    for (const cassix::host::Job& job : jobs) keys.push_back(cassix::host::OutputKey(job.base));
    return keys;
}

// The one line on a terminal's standard error that says how far the batch
// has come: drawn over itself, cleared before anything else is printed.
class Progress {
public:
    Progress(size_t total, bool shown) : total_(total), shown_(shown), start_(Clock::now()) {}

    void Clear() {
        // Back to the first column, then erase to the end of the line. Draw prints neither a
        // carriage return nor a newline, so Clear has to come before anything else is printed, the
        // next Draw included.
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
    void Draw(size_t done, size_t failed) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        if (!shown_ || done >= total_ || Clock::now() - start_ < kProgressAfter) return;
        // The average time per finished recording times those left: 10 of 40 done in 5 s gives 0.5
        // s each, so about 15 s. done must not be 0; the caller counts a recording before drawing.
        const double left = elapsed / static_cast<double>(done) * static_cast<double>(total_ - done);
        std::fprintf(stderr, "%zu of %zu recordings, %zu failed, about %.0f s left", done, total_, failed, left);
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    size_t total_;
    bool shown_;
    Clock::time_point start_;
    bool drawn_ = false;
};

std::string Summary(size_t count, size_t converted, const std::vector<std::string>& failed, size_t run) {
    std::string line = std::to_string(count) + " recordings: " + std::to_string(converted) + " converted, " +
                       std::to_string(failed.size()) + " failed";
    if (run < count) line += ", " + std::to_string(count - run) + " not started";
    // With 23 failures, the first 20 labels follow the colon and the line ends in "and 3 more".
    for (size_t i = 0; i < failed.size() && i < kNamedFailures; ++i) line += (i == 0 ? ": " : ", ") + failed[i];
    if (failed.size() > kNamedFailures) line += " and " + std::to_string(failed.size() - kNamedFailures) + " more";
    return line + "\n";
}

int Run(int argc, char** argv) {
    using namespace cassix::host;
    // Shifted by one, so that argv[0] is "analyze" as RunAnalyze expects. The word counts only as
    // the first argument; anywhere else it goes to the option parser.
    if (argc > 1 && std::string(argv[1]) == "analyze") return RunAnalyze(argc - 1, argv + 1);
    HostOptions options;
    std::string error;
    switch (ParseHostOptions(argc, argv, options, error)) {
        case ParseOutcome::kHelp: PrintHostHelp(); return cassix::cli::kExitSuccess;
        case ParseOutcome::kVersion: std::printf("%s %s\n", kProgram, CASSIX_VERSION_STRING); return 0;
        case ParseOutcome::kUsageError: return cassix::cli::UsageError(kProgram, error);
        case ParseOutcome::kRun: break;
    }
    Batch batch;
    switch (MakeBatch(options, batch, error)) {
        case BatchOutcome::kReady: break;
        case BatchOutcome::kUsageError: return cassix::cli::UsageError(kProgram, error);
        case BatchOutcome::kFailed:
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
            return cassix::cli::kExitFailed;
    }
    if (!batch.passedOver.empty() && !options.quiet) {
        std::string names;
        for (const std::string& name : batch.passedOver) names += (names.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "%s: passed over %zu tape %s of its own given as recordings: %s\n", kProgram,
                     batch.passedOver.size(), batch.passedOver.size() == 1 ? "file" : "files", names.c_str());
    }
    if (options.jobs > 1 && !WorkerProcessesAvailable() && !options.quiet) {
        std::fprintf(stderr, "%s: -j has no effect in this build; converting one recording at a time\n", kProgram);
    }

    size_t converted = 0;
    std::vector<std::string> failed;
    const size_t count = batch.jobs.size();
    std::vector<std::string> documents(count);
    const std::vector<std::string> keys = OutputKeys(batch.jobs);
    // Drawn only for several recordings on a terminal, so a redirected standard error gets no
    // escape sequences.
    Progress progress(count, count > 1 && !options.quiet && StandardErrorIsTerminal());
    const size_t run = RunJobs(
        keys, options.jobs,
        [&](size_t index) {
            // A worker's failure to report must not lose the others' reports.
            try {
                return ConvertRecording(options, batch.jobs[index], keys);
            } catch (const std::exception& exception) {
                // The exception becomes a failed report under the recording's label, so it is
                // counted and named in the summary like other failures.
                Report report;
                report.err = batch.jobs[index].label + ": " + exception.what() + "\n";
                return report;
            }
        },
        [&](size_t index, const Report& report) {
            progress.Clear();
            if (!options.quiet) std::fputs(report.out.c_str(), stdout);
            // Flushed before the errors are written, so the two streams keep their order when both
            // go to the same place. Quiet holds back only report.out; errors are still printed.
            std::fflush(stdout);
            std::fputs(report.err.c_str(), stderr);
            if (report.lostSignal != 0) {
                // A positive lostSignal is a signal number and is named; a negative one gives the
                // message without a number.
                const std::string why = report.lostSignal > 0 ? " (signal " + std::to_string(report.lostSignal) + ")" : "";
                std::fprintf(stderr, "%s: the conversion ended before it reported%s\n",
                             batch.jobs[index].label.c_str(), why.c_str());
            }
            // Stored by index, so the report file keeps the order of the batch whatever order the
            // reports arrive in.
            documents[index] = report.document;
            if (report.ok) {
                ++converted;
            } else {
                failed.push_back(batch.jobs[index].label);
            }
            progress.Draw(converted + failed.size(), failed.size());
            std::fflush(stderr);
        });
    progress.Clear();
    bool reported = true;
    if (!options.reportFile.empty()) {
        // Recordings not started have no document.
        documents.resize(run);
        // A single document is written bare, any other number as a JSON array.
        const std::string text =
            (documents.size() == 1 ? documents.front() : cassix::report::JsonArray(documents)) + "\n";
        if (!cassix::cli::WriteFileReplacing(options.reportFile, text.data(), text.size(), error)) {
            std::fprintf(stderr, "%s: --report: %s\n", kProgram, error.c_str());
            // The tape files stay as they are, but the run ends with the failure status.
            reported = false;
        }
    }
    // The last line on standard error: quiet runs show it only when
    // something failed.
    if (count > 1 && (!options.quiet || !failed.empty() || run < count)) {
        std::fputs(Summary(count, converted, failed, run).c_str(), stderr);
    }
    // Checked only now, so that the report file and the summary of what was done are written
    // before an interrupted run ends.
    if (Interrupted()) ExitInterrupted();
    // Success needs the report file written if one was asked for, no failed recording and every
    // job started.
    return reported && failed.empty() && run == count ? cassix::cli::kExitSuccess : cassix::cli::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) { return cassix::cli::RunMain(kProgram, Run, argc, argv); }
