/*
 * Vets the names a run would write and, for the first clash, fills error and returns false. SpotOf
 * turns a path into two keys, the identity of the file there and a name under its folder, and
 * Places finds an owner by either. CheckWrites registers the recordings first, then tests each
 * output against them and against the outputs registered so far, and tests the report last. The
 * picture check and the search for a like-named recording build on the same folder and name
 * helpers, and nothing is kept between calls.
 */
#include "host/write_check.h"

#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "cassix/report.h"
#include "cassix/rules/naming.h"
#include "common/files.h"
#include "common/paths.h"
#include "host/file_identity.h"
#include "host/recording_path.h"

namespace cassix::host {
namespace {

namespace fs = std::filesystem;

// A report larger than this is no report of ours to replace.
constexpr uintmax_t kLargestReport = uintmax_t{1} << 30;

// A bare name such as a.wav has an empty parent path. The "." stands for it, so that identity and
// case lookups get a folder they can look at.
std::string FolderOf(const std::string& path) {
    const std::string folder = cli::NameOf(cli::FilePath(path).parent_path());
    return folder.empty() ? "." : folder;
}

// What the user called the output in messages.
std::string Shown(const std::string& name) { return cli::ShownName(name); }

// A place of the run's and what it is, for the messages of a clash.
struct Owner {
    std::string what;  // "the recording a.wav", "a.csx, the tape file of a.wav"
    std::string recordingFile;  // the identity of the recording it belongs to
};

// Owners are held under both keys because either may be the one that matches: two names for one
// existing file can share the file key alone, while an output not yet made has only its name key.
class Places {
public:
    // The owner of the place a spot names, if the run has one there.
    const Owner* Find(const Spot& spot) const {
        // An empty file key means that nothing stands there. It is neither looked up nor stored,
        // or all absent files would count as one place.
        if (!spot.file.empty()) {
            const auto found = byFile_.find(spot.file);
            if (found != byFile_.end()) return &found->second;
        }
        const auto found = byName_.find(spot.name);
        return found != byName_.end() ? &found->second : nullptr;
    }
    // emplace leaves an existing entry alone, so the first owner of a place keeps it and later
    // clashes are reported against that one.
    void Add(const Spot& spot, const Owner& owner) {
        if (!spot.file.empty()) byFile_.emplace(spot.file, owner);
        byName_.emplace(spot.name, owner);
    }

private:
    std::map<std::string, Owner> byFile_;
    std::map<std::string, Owner> byName_;
};

// Lists names for program 1 only: one for each output suffix when splitOutput is 1, otherwise just
// the image's. Later programs' names are matched by pattern in IsLaterProgramName.
std::vector<std::string> FirstProgramTargets(const HostOptions& options, const Job& job) {
    std::vector<std::string> targets;
    for (const char* suffix : rules::kOutputSuffixes) {
        if (options.decode.splitOutput == 1 || std::string(suffix) == rules::kImageSuffix) {
            targets.push_back(TargetName(job, 1, suffix));
        }
    }
    return targets;
}

// True when name is base + "-N" + a tape file's suffix, as its folder
// compares names: a later program's.
bool IsLaterProgramName(const std::string& name, const std::string& base, bool ignoresCase) {
    const std::string stem = ignoresCase ? FoldCase(base) : base;
    const std::string full = ignoresCase ? FoldCase(name) : name;
    // The length test must come first: it guarantees that the character after the stem exists and
    // that at least one more follows it.
    if (full.size() <= stem.size() + 1 || full.compare(0, stem.size(), stem) != 0 || full[stem.size()] != '-') {
        return false;
    }
    size_t at = stem.size() + 1;
    const size_t digits = at;
    while (at < full.size() && full[at] >= '0' && full[at] <= '9') ++at;
    // A hyphen without digits is no program number. For the base "tape", "tape-12.csx" leaves
    // ".csx" as the rest to compare, while "tape-.csx" stops here.
    if (at == digits) return false;
    const std::string rest = full.substr(at);
    for (const char* suffix : rules::kOutputSuffixes) {
        if (rest == (ignoresCase ? FoldCase(suffix) : std::string(suffix))) return true;
    }
    return false;
}

// What stands at an output: refused when it is no file the program may
// write; a report only over a report.
bool CheckTarget(const std::string& option, const std::string& target, bool report, std::string& error) {
    std::string why;
    switch (cli::ClassifyTarget(target, why)) {
        case cli::TargetKind::kAbsent:
        case cli::TargetKind::kStream: return true;
        case cli::TargetKind::kRefused:
            error = option + Shown(target) + ": " + why + "; not written";
            return false;
        case cli::TargetKind::kFile: break;
    }
    if (!report) return true;
    std::error_code code;
    // If the size cannot be read, the file is too large or it does not open, text stays empty and
    // IsReport judges an empty string.
    const uintmax_t size = fs::file_size(cli::FilePath(target), code);
    std::string text;
    if (!code && size <= kLargestReport) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(cli::OpenFile(target, "rb"), std::fclose);
        if (file != nullptr) {
            text.resize(static_cast<size_t>(size));
            // Shrinks text to what was really read, in case the file became shorter after its size
            // was taken.
            text.resize(std::fread(text.data(), 1, text.size(), file.get()));
        }
    }
    if (report::IsReport(text)) return true;
    error = option + Shown(target) + ": the file there is not a cassix report; not replaced (remove it, or name "
                                     "another file)";
    return false;
}

}  // namespace

Spot SpotOf(const std::string& path) {
    Spot spot;
    spot.file = FileIdentity(path);
    const std::string folder = FolderOf(path);
    std::string where = FileIdentity(folder);
    // A folder without an identity, such as one not yet made, is named by its canonical path, and
    // by its spelling as given when weakly_canonical reports an error.
    if (where.empty()) {
        std::error_code code;
        const fs::path canonical = fs::weakly_canonical(fs::absolute(cli::FilePath(folder), code), code);
        where = code ? folder : cli::NameOf(canonical);
    }
    const std::string name = cli::NameOf(cli::FilePath(path).filename());
    spot.name = where + "/" + (FolderIgnoresCase(folder) ? FoldCase(name) : name);
    return spot;
}

// Two empty file keys do not match, or any two names with no file behind them would be the same
// spot.
bool SameSpot(const Spot& a, const Spot& b) { return (!a.file.empty() && a.file == b.file) || a.name == b.name; }

// Takes two passes because an output of the first job may be the recording of the last, so every
// recording must be known before any output is judged. Jobs with a problem are skipped throughout,
// and their entries in recordingFiles stay empty.
bool CheckWrites(const HostOptions& options, const std::vector<Job>& jobs, std::string& error) {
    Places recordings;
    std::vector<std::string> recordingFiles(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].problem.empty()) continue;
        const std::string path = SplitRecordingPath(jobs[i].path).openPath;
        const Spot spot = SpotOf(path);
        // The name key stands in for a missing identity, so two jobs on one recording still
        // compare equal and may share outputs below.
        recordingFiles[i] = spot.file.empty() ? spot.name : spot.file;
        recordings.Add(spot, {"the recording " + Shown(jobs[i].label), recordingFiles[i]});
    }
    Places outputs;
    const std::string output = options.output.empty() ? "" : "-o ";
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        if (!job.problem.empty()) continue;
        for (const std::string& target : FirstProgramTargets(options, job)) {
            if (!CheckTarget(output, target, false, error)) return false;
            const Spot spot = SpotOf(target);
            // A recording's own name among its outputs (a link to it, or -o
            // naming it) refuses that recording alone, with the library's
            // code: decode_job.cpp.
            const Owner* read = recordings.Find(spot);
            if (read != nullptr && read->recordingFile != recordingFiles[i]) {
                error = Shown(job.label) + " would write " + Shown(target) + ", which is " + read->what +
                        "; nothing converted";
                return false;
            }
            const Owner* written = outputs.Find(spot);
            // One file named twice writes the same again, one after the other.
            if (written != nullptr && written->recordingFile != recordingFiles[i]) {
                error = written->what + " and " + Shown(job.label) + " would both write " + Shown(target) +
                        "; convert them apart or give -d DIR";
                return false;
            }
            // Registered only after both checks pass. If a.wav and a.flac both lead to a.csx,
            // a.wav's entry is already here when a.flac's turn comes, and the message names both.
            outputs.Add(spot, {Shown(job.label), recordingFiles[i]});
        }
    }
    if (options.reportFile.empty()) return true;
    const std::string& reportFile = options.reportFile;
    const Spot spot = SpotOf(reportFile);
    // Unlike a tape file, the report has no recording of its own to be excused for, so a match
    // with any recording ends the run.
    if (const Owner* read = recordings.Find(spot)) {
        error = "--report " + Shown(reportFile) + " is " + read->what + "; nothing converted";
        return false;
    }
    if (const Owner* written = outputs.Find(spot)) {
        error = "--report " + Shown(reportFile) + " is a tape file of " + written->what + "; nothing converted";
        return false;
    }
    if (!CheckTarget("--report ", reportFile, true, error)) return false;
    const std::string reportName = cli::NameOf(cli::FilePath(reportFile).filename());
    // outputs holds first-program names only, so the report is also tested against the pattern of
    // later ones: "tape-2.csx" is refused beside the base "tape" if .csx is an output suffix.
    for (const Job& job : jobs) {
        if (!job.problem.empty()) continue;
        const std::string folder = FolderOf(job.base);
        // Both names end in the same "/.", so they are equal exactly when the two folders are.
        if (SpotOf(folder + "/.").name != SpotOf(FolderOf(reportFile) + "/.").name) continue;
        const std::string stem = cli::NameOf(cli::FilePath(job.base).filename());
        if (IsLaterProgramName(reportName, stem, FolderIgnoresCase(folder))) {
            error = "--report " + Shown(reportFile) + " is the name of a later program's tape file of " +
                    Shown(job.label) + "; nothing converted";
            return false;
        }
    }
    return true;
}

bool ReportWritable(const std::string& path, std::string& error) {
    std::string why;
    if (cli::ClassifyTarget(path, why) == cli::TargetKind::kStream) return true;
    // Every kind but a stream gets here, refused ones too. The caller sees the probe's own error,
    // and why is dropped.
    const cli::Replacement probe(path);
    if (probe.ok()) return true;
    error = probe.error();
    return false;
}

bool CheckPicture(const std::string& picture, const std::vector<std::string>& recordings, std::string& error) {
    if (!CheckTarget("--plot ", picture, false, error)) return false;
    const Spot spot = SpotOf(picture);
    for (const std::string& recording : recordings) {
        if (recording == "-") continue;
        // Compares both the recording as given and the path SplitRecordingPath opens for it, since
        // the two can differ; a match with either refuses the picture.
        if (SameSpot(spot, SpotOf(recording)) || SameSpot(spot, SpotOf(SplitRecordingPath(recording).openPath))) {
            error = "--plot " + Shown(picture) + " is the recording " + Shown(recording) + "; nothing drawn";
            return false;
        }
    }
    return true;
}

std::string RecordingNamedLike(const std::string& base) {
    const std::string folder = FolderOf(base);
    const std::string stem = cli::NameOf(cli::FilePath(base).filename());
    const bool ignoresCase = FolderIgnoresCase(folder);
    const std::string wanted = ignoresCase ? FoldCase(stem) : stem;
    std::error_code code;
    // An error in opening or advancing ends the search as if nothing matched. Directory order is
    // unspecified, so with several matches any of them may be returned.
    for (fs::directory_iterator it(cli::FilePath(folder), code), end; !code && it != end; it.increment(code)) {
        const fs::path name = it->path().filename();
        const std::string own = cli::SplitExtension(cli::NameOf(name)).base;
        if ((ignoresCase ? FoldCase(own) : own) != wanted || !LooksLikeRecording(name)) continue;
        if (it->is_directory(code)) continue;
        // Uses the parent as base spells it, not FolderOf's ".", so the base "tape-2" yields
        // "tape-2.wav" and not "./tape-2.wav".
        const std::string written = cli::NameOf(cli::FilePath(base).parent_path());
        return written.empty() ? cli::NameOf(name) : cli::JoinPath(written, cli::NameOf(name));
    }
    return {};
}

}  // namespace cassix::host
