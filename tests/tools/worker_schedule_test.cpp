// The order in which a batch's recordings start in workers, run against a
// pool that only records what it is asked to do: the largest first, never
// two recordings that write the same files at once, and the reports in the
// order of the command line whatever the order of the ends.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/worker_reports.h"

namespace cassix::host {
namespace {

// Runs the jobs with a pool whose jobs end in the order they started (or
// newest first), and keeps what happened.
struct Scheduled {
    std::vector<size_t> starts;
    std::vector<size_t> emitted;
    bool overlapped = false;  // two jobs of one key running at once
    size_t started = 0;
    bool stopCalled = false;
};

Scheduled Schedule(const std::vector<std::string>& keys, const std::vector<uint64_t>& sizes, unsigned jobs,
             bool newestEndsFirst, size_t stopAfterStarts = SIZE_MAX) {
    Scheduled run;
    std::vector<size_t> running;
    const WorkerPool pool{
        [&](size_t index, std::string&) {
            for (size_t other : running) run.overlapped |= keys[other] == keys[index];
            running.push_back(index);
            run.starts.push_back(index);
            return StartOutcome::kStarted;
        },
        [&](size_t& index, Report& report) {
            index = newestEndsFirst ? running.back() : running.front();
            std::erase(running, index);
            report.ok = true;
            report.out = keys[index];
        },
        [&] { run.stopCalled = true; }};
    run.started = ScheduleJobs(
        keys, sizes, jobs, pool, [&] { return run.starts.size() >= stopAfterStarts; },
        [&](size_t index, const Report& report) {
            EXPECT_EQ(report.out, keys[index]);
            run.emitted.push_back(index);
        });
    return run;
}

TEST(WorkerSchedule, LargestFirstOneKeyAtATimeReportsInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::vector<uint64_t> sizes;
        unsigned jobs;
        bool newestEndsFirst;
        std::vector<size_t> starts;
    };
    const Case cases[] = {
        {"largest first", {"a", "b", "c", "d"}, {1, 5, 9, 3}, 2, false, {2, 1, 3, 0}},
        {"no sizes: the command line's order", {"a", "b", "c"}, {}, 2, false, {0, 1, 2}},
        // The largest is the second of key a: it waits for the first, and
        // then for it to end.
        {"one key in index order", {"a", "b", "a", "c"}, {1, 5, 9, 3}, 2, false, {1, 3, 0, 2}},
        {"same key never at once", {"a", "a", "a"}, {3, 2, 1}, 3, true, {0, 1, 2}},
        {"one job at a time", {"a", "b", "c"}, {1, 2, 3}, 1, true, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        const Scheduled run = Schedule(c.keys, c.sizes, c.jobs, c.newestEndsFirst);
        EXPECT_EQ(run.starts, c.starts) << c.name;
        EXPECT_FALSE(run.overlapped) << c.name;
        std::vector<size_t> inOrder(c.keys.size());
        for (size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = i;
        EXPECT_EQ(run.emitted, inOrder) << c.name;
        EXPECT_EQ(run.started, c.keys.size()) << c.name;
        EXPECT_FALSE(run.stopCalled) << c.name;
    }
}

// Asked to stop after two have started: no more start, the pool hears of
// it, and the reports of the two that ran still come out, in order.
TEST(WorkerSchedule, AStopStartsNoMoreAndHandsOnWhatRan) {
    const Scheduled run = Schedule({"a", "b", "c", "d"}, {4, 3, 2, 1}, 2, true, 2);
    EXPECT_EQ(run.starts, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(run.started, 2u);
    EXPECT_TRUE(run.stopCalled);
    EXPECT_EQ(run.emitted, (std::vector<size_t>{0, 1}));
}

}  // namespace
}  // namespace cassix::host
