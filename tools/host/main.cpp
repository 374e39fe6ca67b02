// cassix: converts cassette recordings to tape files through the library.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host/analyze.h"
#include "host/batch.h"
#include "host/console.h"
#include "host/decode_job.h"
#include "host/file_identity.h"
#include "host/jobs.h"
#include "host/options.h"
#include "host/recording_path.h"
#include "cassix/report.h"
#include "host/stop_request.h"
#include "host/write_check.h"
#include "cassix_version.h"
#include "common/command_line.h"
#include "common/paths.h"
#include "common/files.h"
#include "common/program_arguments.h"

namespace {

constexpr const char* kProgram = "cassix";
// The system's code for an input or output device error.
constexpr uint32_t kInputDeviceError = 1117;

// A batch shorter than this ends before a progress line would help.
constexpr auto kProgressAfter = std::chrono::seconds(2);
// Beyond this many, the summary says how many more failed.
constexpr size_t kNamedFailures = 20;

// Replaces every occurrence of from in text with to.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The report with the recording's name, and the names of its tape files
// that begin with their base, as ShownName shows them: a newline in a name
// must not make a line of its own.
cassix::host::Report WithShownNames(cassix::host::Report report, const cassix::host::Job& job) {
    const std::string base = job.base;
    for (std::string* text : {&report.out, &report.err}) {
        ReplaceAll(*text, job.label, cassix::cli::ShownName(job.label));
        if (cassix::cli::ShownName(job.label).find(base) != 0) ReplaceAll(*text, base, cassix::cli::ShownName(base));
    }
    return report;
}

// The recordings' sizes, which the longest-first order of -j goes by.
std::vector<uint64_t> RecordingSizes(const std::vector<cassix::host::Job>& jobs) {
    std::vector<uint64_t> sizes;
    for (const cassix::host::Job& job : jobs) {
        sizes.push_back(cassix::host::StampFile(cassix::host::SplitRecordingPath(job.path).openPath).size);
    }
    return sizes;
}

// The one line on a terminal's standard error that says how far the batch
// has come: drawn over itself, cleared before anything else is printed.
class Progress {
public:
    Progress(size_t total, bool shown) : total_(total), shown_(shown), start_(Clock::now()) {}

    // Spaces over the line rather than an escape sequence, which not every
    // console understands.
    void Clear() {
        if (drawn_ > 0) std::fprintf(stderr, "\r%*s\r", drawn_, "");
        drawn_ = 0;
    }
    void Draw(size_t done, size_t failed) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        if (!shown_ || done >= total_ || Clock::now() - start_ < kProgressAfter) return;
        const double left = elapsed / static_cast<double>(done) * static_cast<double>(total_ - done);
        Clear();
        drawn_ = std::fprintf(stderr, "%zu of %zu recordings, %zu failed, about %.0f s left", done, total_, failed, left);
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    size_t total_;
    bool shown_;
    Clock::time_point start_;
    int drawn_ = 0;  // the width of the line on the terminal
};

// The status of a recording whose account is missing from the report.
std::string UnaccountedStatus(bool reached, const cassix::host::Report& report) {
    if (!reached) return "not started";
    if (report.stopped) return "stopped";
    if (report.lostSignal > 0) {
        // A worker that a stop signal ended before it could catch it.
        if (cassix::host::Interrupted() && cassix::host::IsStopSignal(report.lostSignal)) return "stopped";
        return "ended before it reported (signal " + std::to_string(report.lostSignal) + ")";
    }
    return "ended before it reported";
}

// Every recording's entry, in the order of the command line: its account,
// or what became of it. Written whole, or not at all.
bool WriteReport(const std::string& path, const std::vector<cassix::host::Job>& jobs,
                 const std::vector<std::string>& documents, const std::vector<std::string>& statuses,
                 std::string& error) {
    std::vector<std::string> entries(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        entries[i] = !statuses[i].empty() ? cassix::report::JsonUnaccounted(cassix::cli::NameAsUtf8(jobs[i].label),
                                                                               statuses[i])
                                          : documents[i];
    }
    const std::string text = cassix::report::JsonDocument(entries) + "\n";
    return cassix::cli::WriteFileReplacing(path, text.data(), text.size(), error);
}

std::string Summary(size_t count, size_t converted, const std::vector<std::string>& failed, size_t run) {
    std::string line = std::to_string(count) + " recordings: " + std::to_string(converted) + " converted, " +
                       std::to_string(failed.size()) + " failed";
    if (run < count) line += ", " + std::to_string(count - run) + " not started";
    for (size_t i = 0; i < failed.size() && i < kNamedFailures; ++i) line += (i == 0 ? ": " : ", ") + failed[i];
    if (failed.size() > kNamedFailures) line += " and " + std::to_string(failed.size() - kNamedFailures) + " more";
    return line + "\n";
}

int Run(int argc, char** argv) {
    using namespace cassix::host;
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
        for (const std::string& name : batch.passedOver) {
            names += (names.empty() ? "" : ", ") + cassix::cli::ShownName(name);
        }
        std::fprintf(stderr, "%s: passed over %zu tape %s of its own given as recordings: %s\n", kProgram,
                     batch.passedOver.size(), batch.passedOver.size() == 1 ? "file" : "files", names.c_str());
    }

    // Only the program writes the report: a worker trying it too would meet
    // the others at the report's temporary.
    if (!options.reportFile.empty() && !IsWorker() && !ReportWritable(options.reportFile, error)) {
        return cassix::cli::UsageError(kProgram, "--report: " + error);
    }

    size_t converted = 0;
    std::vector<std::string> failed;
    const size_t count = batch.jobs.size();
    std::vector<std::string> documents(count);
    std::vector<std::string> statuses(count);
    std::vector<bool> reached(count, false);
    const std::vector<std::string> keys = TurnKeys(batch.jobs);
    Progress progress(count, count > 1 && !options.quiet && StandardErrorIsTerminal());
    const size_t run = RunJobs(
        keys, RecordingSizes(batch.jobs), options.jobs,
        [&](size_t index) {
            // A worker's failure to report must not lose the others' reports.
            try {
                Report report = WithShownNames(DecodeJob(options, batch.jobs[index], batch.jobs), batch.jobs[index]);
                report.stopped = Interrupted() && !report.ok;
                return report;
            } catch (const std::exception& exception) {
                Report report;
                report.err = cassix::cli::ShownName(batch.jobs[index].label) + ": " + exception.what() + "\n";
                return report;
            }
        },
        [&](size_t index, const Report& report) {
            progress.Clear();
            if (!options.quiet) std::fputs(report.out.c_str(), stdout);
            std::fflush(stdout);
            std::fputs(report.err.c_str(), stderr);
            const std::string shown = cassix::cli::ShownName(batch.jobs[index].label);
            if (report.inputChanged) {
                std::fprintf(stderr, "%s: %s\n%s: the recording changed size while it was being read; nothing written\n",
                             shown.c_str(), DescribeCode(kInputDeviceError).c_str(), shown.c_str());
            } else if (report.lostSignal != 0) {
                const std::string why = report.lostSignal > 0 ? " (signal " + std::to_string(report.lostSignal) + ")" : "";
                std::fprintf(stderr, "%s: the conversion ended before it reported%s\n", shown.c_str(), why.c_str());
            }
            reached[index] = true;
            documents[index] = report.document;
            if (report.document.empty() || report.stopped) statuses[index] = UnaccountedStatus(true, report);
            if (report.ok) {
                ++converted;
            } else {
                failed.push_back(shown);
            }
            progress.Draw(converted + failed.size(), failed.size());
            std::fflush(stderr);
        });
    progress.Clear();
    bool reported = true;
    if (!options.reportFile.empty()) {
        for (size_t i = 0; i < count; ++i) {
            if (!reached[i]) statuses[i] = UnaccountedStatus(false, Report{});
        }
        if (!WriteReport(options.reportFile, batch.jobs, documents, statuses, error)) {
            std::fprintf(stderr, "%s: --report: %s\n", kProgram, error.c_str());
            reported = false;
        }
    }
    // The last line on standard error: quiet runs show it only when
    // something failed.
    if (count > 1 && (!options.quiet || !failed.empty() || run < count)) {
        std::fputs(Summary(count, converted, failed, run).c_str(), stderr);
    }
    if (Interrupted()) ExitInterrupted();
    return reported && failed.empty() && run == count ? cassix::cli::kExitSuccess : cassix::cli::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) { return cassix::cli::RunMain(kProgram, Run, argc, argv); }
