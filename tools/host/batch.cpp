/*
 * Turns the names on the command line into jobs, each with a file to read and names for its tape
 * files. MakeBatch refuses options that clash, sorts the names into recordings, refused folders
 * and passed-over tape files, checks how many remain, and plans them with PlanJob before
 * CheckWrites sees the whole list. TargetName and TurnKeys then work from planned jobs. A usage
 * error can leave the batch partly filled, so use it only after kReady.
 */
#include "host/batch.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "host/decode_job.h"
#include "host/file_identity.h"
#include "host/recording_path.h"
#include "host/write_check.h"
#include "common/files.h"
#include "cassix/rules/naming.h"
#include "common/paths.h"

namespace cassix::host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStandardInput = "-";
// The name standard input's tape files get in a folder given with -d.
constexpr const char* kStandardInputBase = "stdin";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// A folder's recordings, in the order of their names, its subfolders' too.
void Walk(const std::string& folder, std::vector<std::string>& found, std::vector<std::string>& passedOver) {
    std::error_code code;
    std::vector<fs::path> entries;
    const fs::path root = cli::FilePath(folder);
    // The calls that take code report through it instead of throwing. An entry whose type cannot
    // be read is left out without ending the walk, because increment sets code anew before the
    // condition tests it.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, code), end;
         !code && it != end; it.increment(code)) {
        if (it->is_regular_file(code)) entries.push_back(it->path());
    }
    // The iterator promises no order. Paths compare part by part, so a/x comes before a-b/x,
    // although '-' is below '/' as a character.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        // Named from the folder as the user wrote it.
        const std::string name = cli::JoinPath(folder, cli::GenericNameOf(entry.lexically_relative(root)));
        if (IsTapeFileName(name)) {
            passedOver.push_back(name);
        } else if (LooksLikeRecording(entry)) {
            found.push_back(name);
        }
    }
}

}  // namespace

bool IsStandardInput(const Job& job) { return job.label == kStandardInput && job.path == kStandardInput; }

// What -r takes from a folder: the extensions of the formats the programs
// read (libsndfile's and the library's own), as files usually carry them.
bool LooksLikeRecording(const std::filesystem::path& path) {
    static const char* const kExtensions[] = {".wav", ".wave", ".bwf", ".flac", ".aif", ".aiff", ".aifc",
                                              ".au",  ".snd",  ".caf", ".w64",  ".rf64", ".ogg", ".oga",
                                              ".opus", ".mp3", ".voc"};
    // Judged by the last extension alone, without opening the file: SIDE.A.WAV counts, while a
    // file called just .wav has no extension and does not.
    const std::string extension = Lower(cli::NameOf(path.extension()));
    return std::find_if(std::begin(kExtensions), std::end(kExtensions),
                        [&](const char* known) { return extension == known; }) != std::end(kExtensions);
}

bool IsTapeFileName(const std::string& path) {
    const std::string name = Lower(cli::NameOf(cli::FilePath(path).filename()));
    return rules::IsTapeFileName(name);
}

// With -o the image takes that name unchanged and the other files take it without its extension:
// -o out/game.img gives the base out/game.
Job PlanJob(const HostOptions& options, const std::string& label, const std::string& path) {
    Job job;
    job.label = label;
    job.path = path;
    if (!options.output.empty()) {
        job.base = cli::SplitExtension(options.output).base;
        job.image = options.output;
        return job;
    }
    // A recording reached by its short name (Windows) gets tape files named
    // after its own name.
    std::string base = label == kStandardInput ? kStandardInputBase : SplitRecordingPath(cli::LongFileName(path)).baseName;
    // With -d the recording's own folder is dropped: a base of tapes/game and -d out give
    // out/game. Recordings of one name from two folders therefore meet at one base.
    if (!options.outputDir.empty()) {
        base = cli::JoinPath(options.outputDir, cli::NameOf(cli::FilePath(base).filename()));
    }
    job.base = base;
    job.image = base + rules::kImageSuffix;
    return job;
}

// Numbers 0 and 1 both give the recording's own names. With -o x.wav, program 1 has the image
// x.wav and program 2 has x-2 plus kImageSuffix.
std::string TargetName(const Job& job, size_t number, const std::string& suffix) {
    if (number <= 1) return suffix == rules::kImageSuffix ? job.image : job.base + suffix;
    // The tape files' own extension, whatever -o's is: -o x.wav must not
    // make a later program's image x-2.wav, a recording's name.
    return job.base + "-" + std::to_string(number) + suffix;
}

// Joins jobs into groups, and sharing carries through a third job: if jobs 0 and 1 read one file,
// and jobs 1 and 2 write one base, all three get the same key though 0 and 2 share nothing
// directly.
std::vector<std::string> TurnKeys(const std::vector<Job>& jobs) {
    std::vector<size_t> turn(jobs.size());
    const auto root = [&](size_t i) {
        while (turn[i] != i) i = turn[i] = turn[turn[i]];
        return i;
    };
    std::map<std::string, size_t> first;  // a key's first job
    for (size_t i = 0; i < jobs.size(); ++i) {
        // Must come before root is called for i, since root stops only at a job that links to
        // itself.
        turn[i] = i;
        // An empty identity adds no file key, so such a job is matched by its output alone.
        const std::string file = FileIdentity(SplitRecordingPath(jobs[i].path).openPath);
        for (const std::string& key : {"output " + OutputKey(jobs[i].base), file.empty() ? "" : "file " + file}) {
            if (key.empty()) continue;
            const auto [at, added] = first.emplace(key, i);
            if (!added) turn[root(i)] = root(at->second);
        }
    }
    // Taken only after all joins, since a later one can change an earlier job's root. Only whether
    // two keys are equal matters.
    std::vector<std::string> keys;
    for (size_t i = 0; i < jobs.size(); ++i) keys.push_back(std::to_string(root(i)));
    return keys;
}

BatchOutcome MakeBatch(const HostOptions& options, Batch& batch, std::string& error) {
    if (!options.output.empty() && !options.outputDir.empty()) {
        error = "-o and -d do not go together: -o names the tape image itself";
        return BatchOutcome::kUsageError;
    }
    if (options.quiet && options.verbose) {
        error = "-q and -v do not go together";
        return BatchOutcome::kUsageError;
    }
    if (!options.output.empty()) {
        const char last = options.output.back();
        std::string why;
        const cli::TargetKind kind = cli::ClassifyTarget(options.output, why);
        std::error_code code;
        // A closing separator marks a folder even where none exists, so -o out/ is refused whether
        // or not out is there.
        if (last == '/' || (cli::BackslashSeparatesFolders() && (last == '\\' || last == ':')) ||
            fs::is_directory(cli::FilePath(options.output), code)) {
            error = "-o names the tape image, a file; " + cli::ShownName(options.output) +
                    " is a folder (-d DIR writes into a folder)";
            return BatchOutcome::kUsageError;
        }
        if (kind == cli::TargetKind::kStream && options.decode.splitOutput == 1) {
            error = "--split writes files beside the image, and -o " + cli::ShownName(options.output) +
                    " is a device or a pipe: give -o a file's name or -d DIR";
            return BatchOutcome::kUsageError;
        }
    }
    if (!options.outputDir.empty()) {
        std::error_code code;
        if (!fs::is_directory(cli::FilePath(options.outputDir), code)) {
            error = "-d " + cli::ShownName(options.outputDir) + ": not a folder";
            return BatchOutcome::kUsageError;
        }
    }
    std::vector<std::pair<std::string, std::string>> named;  // label, path
    bool standardInput = false;
    for (const std::string& recording : options.recordings) {
        if (recording == kStandardInput) {
            if (standardInput) {
                error = "standard input (-) can be read only once";
                return BatchOutcome::kUsageError;
            }
            standardInput = true;
            named.emplace_back(recording, kStandardInput);
            continue;
        }
        std::error_code code;
        if (fs::is_directory(cli::FilePath(recording), code)) {
            if (!options.recursive) {
                // A folder without -r does not stop the batch but becomes a job that carries its
                // problem. Added at once, it stands ahead of the recordings planned at the end.
                Job job = PlanJob(options, recording, recording);
                job.problem = "is a folder (-r walks folders for recordings)";
                batch.jobs.push_back(job);
                continue;
            }
            std::vector<std::string> found;
            Walk(recording, found, batch.passedOver);
            for (const std::string& path : found) named.emplace_back(path, path);
            continue;
        }
        // A file named outright is not held to the extensions in LooksLikeRecording, so game.bin
        // is accepted; a wildcard that also catches game.csx has it passed over.
        if (IsTapeFileName(recording)) {
            batch.passedOver.push_back(recording);
            continue;
        }
        named.emplace_back(recording, recording);
    }
    if (standardInput && options.output.empty() && options.outputDir.empty()) {
        error = "a recording from standard input (-) needs -o FILE or -d DIR for its tape files";
        return BatchOutcome::kUsageError;
    }
    // If the batch came in empty, batch.jobs holds only refused folders here, so the sum counts
    // every job to be: -o with -r and a folder of three recordings gives 3 and is refused.
    if (!options.output.empty() && named.size() + batch.jobs.size() != 1) {
        error = "-o names the tape image of one recording; for several use -d DIR";
        return BatchOutcome::kUsageError;
    }
    if (named.empty() && batch.jobs.empty()) {
        error = "no recording found";
        if (!batch.passedOver.empty()) {
            error = "no recording given, only tape files of its own:";
            for (const std::string& name : batch.passedOver) error += " " + cli::ShownName(name);
        }
        return BatchOutcome::kUsageError;
    }
    for (const auto& [label, path] : named) batch.jobs.push_back(PlanJob(options, label, path));

    // Nothing runs until every name the batch writes is known to be its own.
    if (!CheckWrites(options, batch.jobs, error)) return BatchOutcome::kUsageError;
    return BatchOutcome::kReady;
}

}  // namespace cassix::host
