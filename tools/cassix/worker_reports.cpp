/*
 * Packs job reports into byte strings and back, and runs keyed jobs through a pool while keeping
 * their reports in order. The scheduler alternates between starting what it may and waiting for
 * one job to end, and parks early reports until those before them are out.
 */
#include "cassix/worker_reports.h"

#include <cstdint>
#include <cstring>
#include <map>

namespace cassix::host {
namespace {

// The length is in the machine's own byte order, so both ends must share it.
void PutText(std::string& wire, const std::string& text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    wire.append(reinterpret_cast<const char*>(&length), sizeof length);
    wire += text;
}

bool GetText(const std::string& wire, size_t& at, std::string& text) {
    uint32_t length = 0;
    // Comparing with what remains, rather than adding to the position, cannot overflow; the
    // position must not exceed the size.
    if (wire.size() - at < sizeof length) return false;
    std::memcpy(&length, wire.data() + at, sizeof length);
    at += sizeof length;
    if (wire.size() - at < length) return false;
    text.assign(wire, at, length);
    at += length;
    return true;
}

}  // namespace

std::string EncodeReport(const Report& report) {
    std::string wire(1, report.ok ? '\1' : '\0');
    PutText(wire, report.out);
    PutText(wire, report.err);
    return wire;
}

bool DecodeReport(const std::string& wire, Report& report) {
    if (wire.empty()) return false;
    report.ok = wire[0] == '\1';
    size_t at = 1;
    // Bytes left over make the report invalid. On false, the report may be partly filled.
    return GetText(wire, at, report.out) && GetText(wire, at, report.err) && at == wire.size();
}

size_t ScheduleJobs(const std::vector<std::string>& keys, unsigned jobs, const WorkerPool& pool,
                    const std::function<bool()>& stopped, const std::function<void(size_t, const Report&)>& emit) {
    const size_t count = keys.size();
    // With zero, nothing would start and the loop below would never end.
    if (jobs == 0) jobs = 1;
    std::vector<size_t> running;
    std::map<size_t, Report> finished;  // waiting for the reports before them
    const auto keyBusy = [&](size_t index) {
        for (size_t other : running) {
            if (keys[other] == keys[index]) return true;
        }
        return false;
    };
    size_t next = 0;
    size_t emitted = 0;
    while (emitted < next || (next < count && !stopped())) {
        // Only the next job is considered, so a busy key also holds back those behind it. With
        // keys a, a, b and two jobs allowed, job 0 runs alone, then 1 and 2 together.
        while (next < count && running.size() < jobs && !stopped() && !keyBusy(next)) {
            std::string error;
            if (pool.start(next, error)) {
                running.push_back(next);
            } else {
                // A job that cannot start still yields a report, or the ones after it would never
                // be emitted.
                Report report;
                report.err = error + "\n";
                finished.emplace(next, std::move(report));
            }
            ++next;
        }
        if (!running.empty()) {
            size_t index = 0;
            Report report;
            pool.wait(index, report);
            std::erase(running, index);
            finished.emplace(index, std::move(report));
        }
        // If job 1 ends before job 0, its report stays here until 0 is emitted, then both go out.
        for (auto it = finished.find(emitted); it != finished.end(); it = finished.find(emitted)) {
            emit(emitted, it->second);
            finished.erase(it);
            ++emitted;
        }
    }
    return next;
}

}  // namespace cassix::host
