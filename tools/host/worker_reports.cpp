#include "host/worker_reports.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace cassix::host {
namespace {

void PutText(std::string& wire, const std::string& text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    wire.append(reinterpret_cast<const char*>(&length), sizeof length);
    wire += text;
}

bool GetText(const std::string& wire, size_t& at, std::string& text) {
    uint32_t length = 0;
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
    std::string wire(1, static_cast<char>((report.ok ? 1 : 0) | (report.stopped ? 2 : 0)));
    PutText(wire, report.out);
    PutText(wire, report.err);
    PutText(wire, report.document);
    return wire;
}

bool DecodeReport(const std::string& wire, Report& report) {
    if (wire.empty()) return false;
    if ((wire[0] & ~3) != 0) return false;
    report.ok = (wire[0] & 1) != 0;
    report.stopped = (wire[0] & 2) != 0;
    size_t at = 1;
    return GetText(wire, at, report.out) && GetText(wire, at, report.err) && GetText(wire, at, report.document) &&
           at == wire.size();
}

size_t ScheduleJobs(const std::vector<std::string>& keys, const std::vector<uint64_t>& sizes, unsigned jobs,
                    const WorkerPool& pool, const std::function<bool()>& stopped,
                    const std::function<void(size_t, const Report&)>& emit) {
    const size_t count = keys.size();
    if (jobs == 0) jobs = 1;
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    if (sizes.size() == count) {
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    }
    std::vector<bool> started(count, false);
    std::vector<size_t> running;
    std::map<size_t, Report> finished;  // waiting for the reports before them
    const auto keyBusy = [&](size_t index) {
        for (size_t other : running) {
            if (keys[other] == keys[index]) return true;
        }
        return false;
    };
    // The largest of the jobs whose key is free and that come first among
    // the unstarted jobs of their key, so that the longest recordings do not
    // start last and keep one core busy at the end alone; count when none
    // may start now.
    const auto nextJob = [&] {
        for (size_t candidate : order) {
            if (started[candidate] || keyBusy(candidate)) continue;
            bool firstOfKey = true;
            for (size_t earlier = 0; earlier < candidate && firstOfKey; ++earlier) {
                firstOfKey = started[earlier] || keys[earlier] != keys[candidate];
            }
            if (firstOfKey) return candidate;
        }
        return count;
    };
    size_t startedCount = 0;
    size_t emitted = 0;
    bool stopPassedOn = false;
    // Until every report is out: those of the jobs started, and, unless
    // stopped, those of the jobs still to start.
    while (emitted < count && (!running.empty() || !finished.empty() || !stopped())) {
        while (running.size() < jobs && !stopped()) {
            const size_t next = nextJob();
            if (next == count) break;
            std::string error;
            const StartOutcome outcome = pool.start(next, error);
            if (outcome == StartOutcome::kLater && !running.empty()) break;
            started[next] = true;
            ++startedCount;
            if (outcome == StartOutcome::kStarted) {
                running.push_back(next);
            } else {
                Report report;
                report.err = error + "\n";
                finished.emplace(next, std::move(report));
            }
        }
        if (stopped() && !stopPassedOn) {
            if (pool.stop) pool.stop();
            stopPassedOn = true;
        }
        if (!running.empty()) {
            size_t index = 0;
            Report report;
            pool.wait(index, report);
            std::erase(running, index);
            finished.emplace(index, std::move(report));
        }
        // In the order of the command line; once stopped, the reports of the
        // jobs that ran, skipping those never started.
        for (;;) {
            while (stopped() && emitted < count && !started[emitted]) ++emitted;
            const auto it = finished.find(emitted);
            if (it == finished.end()) break;
            emit(emitted, it->second);
            finished.erase(it);
            ++emitted;
        }
    }
    return startedCount;
}

}  // namespace cassix::host
