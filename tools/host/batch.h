// The recordings of one run, from the command line's names: standard input
// spooled, folders walked or refused, the program's own tape files passed
// over, and where each recording's tape files go, with every clash between
// them found before anything is converted.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/private_folder.h"

namespace cassix::host {

struct Job {
    std::string label;    // the recording as the command line named it, for messages ("-": standard input)
    std::string path;     // the file to read (for standard input, its copy in a private folder)
    std::string base;     // where its tape files go: base + "_head.dat", ...
    std::string image;    // the tape image's name: base + ".csx", or -o's name
    std::string problem;  // why it cannot be converted at all ("is a folder ..."); empty otherwise
};

struct Batch {
    std::vector<Job> jobs;
    std::vector<std::string> passedOver;  // the program's own tape files named as recordings
    std::unique_ptr<PrivateFolder> spool;  // holds standard input's copy while the batch runs
};

enum class BatchOutcome { kReady, kUsageError, kFailed };

// kUsageError: the names or the output options do not fit together (error
// says how); kFailed: standard input could not be read (error says why).
BatchOutcome MakeBatch(const HostOptions& options, Batch& batch, std::string& error);

// For a recording named as given, where its tape files go.
Job PlanJob(const HostOptions& options, const std::string& label, const std::string& path);

// The target of one of a program's tape files (a suffix of kOutputSuffixes)
// for program number (1 is the recording's own names).
std::string TargetName(const Job& job, size_t number, const std::string& suffix);

// True for the names the program writes: BASE.csx, BASE_head.dat, BASE_body.dat.
bool IsTapeFileName(const std::string& path);

}  // namespace cassix::host
