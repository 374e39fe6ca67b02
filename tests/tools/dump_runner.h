// A damaged dump through the cassix program, as a user runs it: the dump is
// written into a folder, converted, and what the program did is judged
// against the image the dump encodes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dumps.h"
#include "program_runner.h"

namespace cassix::testing {

enum class Verdict : uint8_t {
    kRight,           // exit 0, the image byte for byte
    kWrong,           // exit 0, but the image differs or is missing: the fault that must never happen
    kFailed,          // a non-zero exit and no image: an honest failure
    kFailedWithFile,  // a non-zero exit that still left an image beside the recording
    kNoDump,          // the dump could not be written
};

const char* VerdictName(Verdict verdict);  // "decoded", "WRONG", "failed", "failed, left an image", "no dump"

struct DumpRun {
    Verdict verdict = Verdict::kNoDump;
    RunResult result;
    std::string recording;  // the dump's path
    double kbps = 0;        // the file's bit rate
    std::string error;      // why the dump could not be written
};

// Writes dump as folder/name plus its container's extension, runs program
// on it with args before the path, and judges the outcome. The dump stays
// in folder for the caller to keep or remove.
DumpRun RunDump(const dumps::Dump& dump, const std::string& folder, const std::string& name,
                const std::vector<std::string>& args, const std::string& program);

// The program's own words about the recording, on one line: its report
// lines without the recording's path in front.
std::string ReportOf(const DumpRun& run);

// Calls work(0) to work(count - 1) on up to jobs threads at once (every
// core when jobs is 0); each index once.
void ForEachInParallel(size_t count, unsigned jobs, const std::function<void(size_t)>& work);

}  // namespace cassix::testing
