// One recording from start to finish: decoding (and searching), the list of
// files written, and every message about it.
#pragma once

#include <string>
#include <vector>

#include "host/batch.h"
#include "host/options.h"
#include "host/jobs.h"

namespace cassix::host {

// jobs: every recording of the run, job among them, so that a later program
// of this one is never written over another recording's files.
Report DecodeJob(const HostOptions& options, const Job& job, const std::vector<Job>& jobs);

// Where a recording's tape files go, as one comparable name: recordings
// (and programs) with the same key write the same files.
std::string OutputKey(const std::string& base);

// "error 2: The file was not found." for a library result code: its number
// and the library's own line for it.
std::string DescribeCode(uint32_t code);

}  // namespace cassix::host
