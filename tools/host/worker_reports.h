// What the POSIX and Windows hosts share of running recordings in worker
// processes: which job starts when, the order in which their reports are
// handed on, and the form a report takes between a worker and the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/jobs.h"

namespace cassix::host {

// A report crosses from worker to program as: its flags (1 byte: 1 ok,
// 2 stopped), then each text
// (out, err, document) as a 32-bit length and its bytes.
std::string EncodeReport(const Report& report);
bool DecodeReport(const std::string& wire, Report& report);

enum class StartOutcome {
    kStarted,
    kFailed,  // the job will not run: error says why, and that is its report
    kLater,   // out of descriptors or processes: try again once a worker has ended
};

// A host's way of running one job elsewhere. start begins job index; wait
// blocks until any started job ends and gives its index and report; stop,
// called once when the program is asked to stop, passes that on to the
// running jobs.
struct WorkerPool {
    std::function<StartOutcome(size_t index, std::string& error)> start;
    std::function<void(size_t& index, Report& report)> wait;
    std::function<void()> stop;
};

// Runs the jobs as RunJobs (jobs.h) describes: at most `jobs` at once,
// never two with the same key at once and those of one key in index order,
// the largest first (sizes, when it has one for each job), the reports
// handed to emit in index order. Once stopped() it starts no more, calls
// pool.stop, and hands on the reports of the jobs that ran. Returns the
// number of jobs started.
size_t ScheduleJobs(const std::vector<std::string>& keys, const std::vector<uint64_t>& sizes, unsigned jobs,
                    const WorkerPool& pool, const std::function<bool()>& stopped,
                    const std::function<void(size_t, const Report&)>& emit);

}  // namespace cassix::host
