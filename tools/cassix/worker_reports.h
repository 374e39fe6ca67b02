// What the POSIX and Windows hosts share of running recordings in worker
// processes: the order in which jobs start and their reports are handed on,
// and the form a report takes between a worker and the program.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cassix/system.h"

namespace cassix::host {

// A report crosses from worker to program as: ok (1 byte), then each text
// as a 32-bit length and its bytes.
std::string EncodeReport(const Report& report);
bool DecodeReport(const std::string& wire, Report& report);

// A host's way of running one job elsewhere: Start begins job index (false
// with a message when it cannot), Wait blocks until any started job ends
// and gives its index and report.
struct WorkerPool {
    std::function<bool(size_t index, std::string& error)> start;
    std::function<void(size_t& index, Report& report)> wait;
};

// Starts jobs in index order, at most `jobs` at once, never two with the
// same key at once, and hands their reports to emit in index order. Stops
// starting once stopped() is true and returns the number started.
size_t ScheduleJobs(const std::vector<std::string>& keys, unsigned jobs, const WorkerPool& pool,
                    const std::function<bool()>& stopped, const std::function<void(size_t, const Report&)>& emit);

}  // namespace cassix::host
