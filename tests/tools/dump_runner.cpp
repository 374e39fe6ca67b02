/*
 * Runs a program on one generated dump and grades the result by exit status and by the image file
 * found afterwards, not by what the program prints. RunDump fills a DumpRun, which ReportOf later
 * condenses into one line for messages. ForEachInParallel is independent of both and shares
 * indices among threads through one atomic counter.
 */
#include "dump_runner.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "cassix/tape_signal.h"

namespace cassix::testing {

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::kRight: return "decoded";
        case Verdict::kWrong: return "WRONG";
        case Verdict::kFailed: return "failed";
        case Verdict::kFailedWithFile: return "failed, left an image";
        case Verdict::kNoDump: return "no dump";
    }
    return "?";
}

DumpRun RunDump(const dumps::Dump& dump, const std::string& folder, const std::string& name,
                const std::vector<std::string>& args, const std::string& program) {
    namespace fs = std::filesystem;
    DumpRun run;
    run.recording = (fs::path(folder) / (name + dumps::ExtensionOf(dump.format.container))).string();
    const std::string image = (fs::path(folder) / (name + ".csx")).string();
    std::error_code ignored;
    // An image left by an earlier run under the same name would otherwise be judged as this run's
    // output.
    fs::remove(image, ignored);
    double seconds = 0;
    // The verdict is still its default, kNoDump, on this return.
    if (!dumps::WriteDump(dump, run.recording, run.error, &seconds)) return run;
    run.kbps = static_cast<double>(fs::file_size(run.recording, ignored)) * 8.0 / 1000.0 / seconds;

    std::vector<std::string> fullArgs = args;
    fullArgs.push_back(run.recording);
    run.result = RunProgram(program, fullArgs);
    tape::Bytes written;
    const bool wrote = tape::ReadBytes(image, written);
    if (run.result.status == 0) {
        // Exit 0 with no readable image counts as kWrong too.
        run.verdict = wrote && written == dumps::ImageOf(dump) ? Verdict::kRight : Verdict::kWrong;
    } else {
        run.verdict = wrote ? Verdict::kFailedWithFile : Verdict::kFailed;
    }
    return run;
}

std::string ReportOf(const DumpRun& run) {
    std::string text;
    const std::string prefix = run.recording + ": ";
    // Paths of the dump's folder say nothing about the dump.
    const std::string folder = std::filesystem::path(run.recording).parent_path().string() + "/";
    for (const std::string* stream : {&run.result.out, &run.result.err}) {
        size_t at = 0;
        while (at < stream->size()) {
            size_t end = stream->find('\n', at);
            if (end == std::string::npos) end = stream->size();
            std::string line = stream->substr(at, end - at);
            at = end + 1;
            // The prefix goes first: it contains the folder, so erasing the folder earlier would
            // keep it from matching.
            if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
            for (size_t found; (found = line.find(folder)) != std::string::npos;) line.erase(found, folder.size());
            if (line.empty()) continue;
            if (!text.empty()) text += " / ";
            text += line;
        }
    }
    return text;
}

void ForEachInParallel(size_t count, unsigned jobs, const std::function<void(size_t)>& work) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < jobs; ++w) {
        workers.emplace_back([&] {
            // Each worker stops on its first index past the end, so 3 items and 2 jobs leave next
            // at 5.
            for (size_t i; (i = next++) < count;) work(i);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

}  // namespace cassix::testing
