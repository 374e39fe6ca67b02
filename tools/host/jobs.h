// Conversions run as jobs, each in a worker process of its own where the
// system has them; system_posix.cpp and system_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cassix::host {

// What one recording's conversion has to say, and whether it succeeded.
struct Report {
    bool ok = false;
    std::string out;  // for standard output
    std::string err;  // for standard error
    std::string document;  // the JSON account, when the batch writes one
    int lostSignal = 0;  // the worker process died of this signal before it reported
    bool inputChanged = false;  // it died because the recording changed size under its view (SIGBUS)
    bool stopped = false;  // a stop signal reached it before it was done, and it did not succeed
};

// True in a worker process that runs one job of the program's (Windows,
// where a worker is the program started again); false where workers are
// forked after the program has prepared the batch.
bool IsWorker();

// Runs job(i) for every i below count and hands each report to emit, in index
// order. With worker processes each job runs in a fresh process of its own,
// at most `jobs` at once: conversions never overlap within a process, and
// each starts from the same state as a conversion run alone. Jobs with the
// same key (the same tape files) never run at once and start in index
// order, so that the last one's files stand, as in a run one at a time.
// The largest (sizes, when given one for each job) start first, so that
// all workers stay busy to the end. A job that cannot start for want of
// descriptors or processes waits for a running one to end. Stops starting
// jobs once Interrupted(), and passes the stop on to the running ones.
// Returns the number of jobs run.
size_t RunJobs(const std::vector<std::string>& keys, const std::vector<uint64_t>& sizes, unsigned jobs,
               const std::function<Report(size_t)>& job, const std::function<void(size_t, const Report&)>& emit);

}  // namespace cassix::host
