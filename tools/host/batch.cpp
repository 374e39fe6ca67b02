/*
 * Turns the command line's names into jobs, each with a file to read and a base for its tape
 * files. MakeBatch first checks the output options, then sorts the names into folders, tape files
 * and recordings, and only after the count of recordings is settled does it read standard input
 * into a private folder. PlanJob then gives each recording its targets, and a last pass compares
 * them by OutputKey to refuse two different recordings with the same ones. TargetName later
 * derives the names of further programs from the same job.
 */
#include "host/batch.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "host/console.h"
#include "host/decode_job.h"
#include "host/private_folder.h"
#include "host/recording_path.h"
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

// What -r takes from a folder: the extensions of the formats the programs
// read (libsndfile's and the library's own), as files usually carry them.
bool LooksLikeRecording(const fs::path& path) {
    static const char* const kExtensions[] = {".wav", ".wave", ".bwf", ".flac", ".aif", ".aiff", ".aifc",
                                              ".au",  ".snd",  ".caf", ".w64",  ".rf64", ".ogg", ".oga",
                                              ".opus", ".mp3", ".voc"};
    // SIDE.WAV gives .wav; a file named just .wav has no extension for fs::path and is not taken.
    const std::string extension = Lower(path.extension().string());
    return std::find_if(std::begin(kExtensions), std::end(kExtensions),
                        [&](const char* known) { return extension == known; }) != std::end(kExtensions);
}

// A folder's recordings, in the order of their names, its subfolders' too.
void Walk(const fs::path& folder, std::vector<std::string>& found, std::vector<std::string>& passedOver) {
    std::error_code code;
    std::vector<fs::path> entries;
    // Folders that may not be opened are skipped, and links to folders are not followed.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, code), end;
         !code && it != end; it.increment(code)) {
        if (it->is_regular_file(code)) entries.push_back(it->path());
    }
    // The iterator's order is unspecified; sorting makes each run take the files in the same
    // order.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        // Named from the folder as the user wrote it.
        const std::string name = cli::JoinPath(folder.string(), entry.lexically_relative(folder).generic_string());
        if (IsTapeFileName(name)) {
            passedOver.push_back(name);
        } else if (LooksLikeRecording(entry)) {
            found.push_back(name);
        }
    }
}

// The file behind a name, so that one file named twice is told apart from
// two files that would write the same tape files.
std::string Identity(const std::string& path) {
    std::error_code code;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(SplitRecordingPath(path).openPath, code), code);
    return code ? path : canonical.string();
}

}  // namespace

bool IsTapeFileName(const std::string& path) {
    const std::string name = Lower(fs::path(path).filename().string());
    return rules::IsTapeFileName(name);
}

Job PlanJob(const HostOptions& options, const std::string& label, const std::string& path) {
    Job job;
    job.label = label;
    job.path = path;
    if (!options.output.empty()) {
        // With -o out/a.bin the base is out/a and the image out/a.bin, whatever its extension;
        // header and body files then hang on the base.
        job.base = cli::SplitExtension(options.output).base;
        job.image = options.output;
        return job;
    }
    // Tested by label, as standard input's path is that of its spooled copy, whose folder is no
    // place for the results.
    std::string base = label == kStandardInput ? kStandardInputBase : SplitRecordingPath(path).baseName;
    // Only the last part of the base is kept: songs/side with -d out becomes out/side. Recordings
    // from different folders can meet here, which is why MakeBatch compares the targets.
    if (!options.outputDir.empty()) base = cli::JoinPath(options.outputDir, fs::path(base).filename().string());
    job.base = base;
    job.image = base + rules::kImageSuffix;
    return job;
}

std::string TargetName(const Job& job, size_t number, const std::string& suffix) {
    if (number <= 1) return suffix == rules::kImageSuffix ? job.image : job.base + suffix;
    // Program 2 of base out/a and image out/a.bin becomes out/a-2.bin for the image and
    // out/a-2_head.dat for the header file. PlanJob makes image begin with base, so the substr
    // below yields the extension.
    const std::string base = job.base + "-" + std::to_string(number);
    if (suffix != rules::kImageSuffix) return base + suffix;
    // -o's extension, whatever it is, for the later programs' images too.
    return base + job.image.substr(job.base.size());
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
    if (!options.outputDir.empty()) {
        std::error_code code;
        if (!fs::is_directory(options.outputDir, code)) {
            error = "-d " + cli::ShownName(options.outputDir) + ": not a folder";
            return BatchOutcome::kUsageError;
        }
    }
    // Held back until standard input has been spooled, since its path is empty until then.
    std::vector<std::pair<std::string, std::string>> named;  // label, path
    bool standardInput = false;
    for (const std::string& recording : options.recordings) {
        if (recording == kStandardInput) {
            if (standardInput) {
                error = "standard input (-) can be read only once";
                return BatchOutcome::kUsageError;
            }
            standardInput = true;
            named.emplace_back(recording, "");
            continue;
        }
        std::error_code code;
        if (fs::is_directory(recording, code)) {
            if (!options.recursive) {
                // Becomes a job that carries its problem, so the other recordings still go on and
                // DecodeJob reports this one.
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
    // Refused folders count too, and a folder walked with -r counts once for each recording found
    // in it.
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
    // Standard input is read only after the usage checks above, so a command line they refuse does
    // not wait for it or consume it.
    if (standardInput) {
        // Owned by the batch, because the copy has to last until its job has been decoded.
        batch.spool = std::make_unique<PrivateFolder>();
        if (batch.spool->path().empty()) {
            error = batch.spool->error();
            return BatchOutcome::kFailed;
        }
        const std::string copy = batch.spool->path() + "/standard-input.wav";
        for (auto& [label, path] : named) {
            if (label == kStandardInput) path = copy;
        }
        if (!SpoolStandardInput(copy, error)) return BatchOutcome::kFailed;
    }
    for (const auto& [label, path] : named) batch.jobs.push_back(PlanJob(options, label, path));

    // Two recordings whose tape files are the same files: the second would
    // replace the first's. One file named twice only writes the same again.
    std::map<std::string, const Job*> byOutput;
    // The map keeps pointers into batch.jobs, so no job may be added from here on.
    for (const Job& job : batch.jobs) {
        // A job with a problem writes no tape files, so it cannot clash.
        if (!job.problem.empty()) continue;
        const auto [at, added] = byOutput.emplace(OutputKey(job.base), &job);
        // Two recordings with base out/side are refused unless both names lead to one file;
        // emplace keeps the first job for the message.
        if (!added && Identity(at->second->path) != Identity(job.path)) {
            error = cli::ShownName(at->second->label) + " and " + cli::ShownName(job.label) + " would both write " +
                    cli::ShownName(job.image) + "; convert them apart or give -d DIR";
            return BatchOutcome::kUsageError;
        }
    }
    return BatchOutcome::kReady;
}

}  // namespace cassix::host
