// The recordings of one run, from the command line's names: standard input
// among them (read as it comes by its job), folders walked or refused, the program's own tape files passed
// over, and where each recording's tape files go, with every clash between
// them found before anything is converted.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"

namespace cassix::host {

struct Job {
    std::string label;    // the recording as the command line named it, for messages ("-": standard input)
    std::string path;     // the file to read ("-" for standard input, which its job reads as it comes)
    std::string base;     // where its tape files go: base + "_head.dat", ...
    std::string image;    // the tape image's name: base + ".csx", or -o's name
    std::string problem;  // why it cannot be converted at all ("is a folder ..."); empty otherwise
};

struct Batch {
    std::vector<Job> jobs;
    std::vector<std::string> passedOver;  // the program's own tape files named as recordings
};

enum class BatchOutcome { kReady, kUsageError, kFailed };

// kUsageError: the names or the output options do not fit together (error
// says how); kFailed: the batch cannot be made (error says why).
BatchOutcome MakeBatch(const HostOptions& options, Batch& batch, std::string& error);

// True for the job that reads standard input.
bool IsStandardInput(const Job& job);

// Keys for RunJobs: recordings share one when they write the same tape
// files (one named twice) or are one file (links to it), so that they run
// one after the other.
std::vector<std::string> TurnKeys(const std::vector<Job>& jobs);

// For a recording named as given, where its tape files go.
Job PlanJob(const HostOptions& options, const std::string& label, const std::string& path);

// The target of one of a program's tape files (a suffix of kOutputSuffixes)
// for program number (1 is the recording's own names).
std::string TargetName(const Job& job, size_t number, const std::string& suffix);

// What -r takes from a folder, and what counts as a recording beside a
// tape file: the extensions of the formats the programs read.
bool LooksLikeRecording(const std::filesystem::path& path);

// True for the names the program writes: BASE.csx, BASE_head.dat, BASE_body.dat.
bool IsTapeFileName(const std::string& path);

}  // namespace cassix::host
