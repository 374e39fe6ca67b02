/*
 * Judges a finished run by the tape files beside its recording, comparing their bytes with the
 * images of the dump. Judging and removal take names from one function and go through the same
 * numbers, so removal covers each file that judging looks at. Removal has to come last, since
 * judging reads those files.
 */
#include "side_runner.h"

#include <algorithm>
#include <filesystem>

#include "cassix/tape_signal.h"

namespace cassix::testing {
namespace {

// More numbers than programs: a reader that splits one program in two
// writes past the side's count.
size_t NumbersToLookAt(const dumps::Dump& dump) { return dumps::ImagesOf(dump).size() + 4; }

}  // namespace

const char* SideVerdictName(SideVerdict verdict) {
    switch (verdict) {
        case SideVerdict::kRight: return "right";
        case SideVerdict::kWrong: return "WRONG";
        case SideVerdict::kPassedOver: return "PASSED OVER";
        case SideVerdict::kFailed: return "failed";
    }
    return "?";
}

std::string SideFileOf(const std::string& recording, size_t number) {
    const std::filesystem::path path(recording);
    std::string name = path.stem().string();
    // For side.wav, number 1 gives side.csx and number 2 gives side-2.csx.
    if (number > 1) {
        name += '-';
        name += std::to_string(number);
    }
    name += ".csx";
    return (path.parent_path() / name).string();
}

SideVerdict JudgeSide(const dumps::Dump& dump, const SideExpectation& expected, const DumpRun& run) {
    if (run.verdict == Verdict::kNoDump) return SideVerdict::kFailed;
    const std::vector<tape::Bytes> images = dumps::ImagesOf(dump);
    std::vector<tape::Bytes> written;
    for (size_t number = 1; number <= NumbersToLookAt(dump); ++number) {
        tape::Bytes bytes;
        // A missing number does not end the search: a stray file after the gap is still compared.
        if (!tape::ReadBytes(SideFileOf(run.recording, number), bytes)) continue;
        // This comes before the exit status, so a failed run that left a foreign image is still
        // kWrong.
        if (std::find(images.begin(), images.end(), bytes) == images.end()) return SideVerdict::kWrong;
        written.push_back(std::move(bytes));
    }
    const bool succeeded = run.result.status == 0;
    if (expected.loses && succeeded) return SideVerdict::kPassedOver;
    if (!expected.loses && !succeeded) return SideVerdict::kFailed;
    // Reached also when a loss made the run fail as expected; each k must be below images.size().
    for (const size_t k : expected.whole) {
        if (std::find(written.begin(), written.end(), images[k]) == written.end()) return SideVerdict::kFailed;
    }
    return SideVerdict::kRight;
}

void RemoveSideFiles(const dumps::Dump& dump, const DumpRun& run) {
    std::error_code ignored;
    std::filesystem::remove(run.recording, ignored);
    for (size_t number = 1; number <= NumbersToLookAt(dump); ++number) {
        std::filesystem::remove(SideFileOf(run.recording, number), ignored);
    }
}

}  // namespace cassix::testing
