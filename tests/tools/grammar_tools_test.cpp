// Clean recordings drawn at random from everything the format allows (the
// kind of each unexamined pulse, any number of short pulses after it, gaps
// from the least allowed, contents of every kind and length), through the
// cassix program with no options, as a user runs it: every one is written,
// confirmed by both copies, with the image that --exact writes. A reader
// tuned to our writer's defaults fails here first.
//
// CASSIX_GRAMMAR_CASES=N runs N cases of each form instead of the suite's
// share; CASSIX_GRAMMAR_FIRST=K starts at case K.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dump_runner.h"
#include "grammar.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

struct Form {
    const char* name;
    bool native;  // the writer's own 8-bit samples at 22,050 Hz; else a 44.1 kHz 16-bit stereo playback
    size_t cases;
    size_t longest = 2000;  // bytes of body, log-uniform up to this
    bool exact = false;     // every body exactly longest
};

size_t CaseCount(size_t fallback) {
    const std::string value = Setting("CASSIX_GRAMMAR_CASES");
    return value.empty() ? fallback : static_cast<size_t>(std::strtoul(value.c_str(), nullptr, 10));
}

bool Confirmed(const std::string& report) {
    return report.find("header confirmed by both copies") != std::string::npos &&
           report.find("body confirmed by both copies") != std::string::npos;
}

class Grammar : public ::testing::TestWithParam<Form> {};

TEST_P(Grammar, EveryCleanRecordingIsConfirmedWithTheExactImage) {
    const Form form = GetParam();
    const size_t count = CaseCount(form.cases);
    const size_t first = static_cast<size_t>(std::strtoul(Setting("CASSIX_GRAMMAR_FIRST", "0").c_str(), nullptr, 10));
    TempDir dir;
    size_t confirmed = 0;
    std::vector<std::string> failures(count);
    ForEachInParallel(count, 0, [&](size_t n) {
        const uint64_t seed = (form.exact ? 0x300000u : form.native ? 0x100000u : 0x200000u) + first + n;
        const grammar::Drawn drawn = grammar::DrawProgram(seed, form.longest, form.exact);
        dumps::Dump dump;
        dump.layout = grammar::DrawLayout(seed);
        dump.image = drawn.header;
        dump.image.insert(dump.image.end(), drawn.body.begin(), drawn.body.end());
        dump.format = form.native ? dumps::Wave8(22050, 1) : dumps::Wave16(44100, 2);
        dump.writerSamples = form.native;
        const std::string name = std::string(form.name) + "-" + std::to_string(first + n);
        const std::string what = name + " (" + grammar::ContentName(drawn.content) + ", " +
                                 std::to_string(drawn.body.size()) + " bytes; " + grammar::Describe(dump.layout) + ")";
        const DumpRun exact = RunDump(dump, dir.path().string(), name + "-exact", {"--exact"}, HostProgram());
        const DumpRun run = RunDump(dump, dir.path().string(), name, {}, HostProgram());
        if (exact.verdict != Verdict::kRight) {
            failures[n] = what + ": --exact " + VerdictName(exact.verdict) + ": " + ReportOf(exact);
        } else if (run.verdict != Verdict::kRight || !Confirmed(ReportOf(run))) {
            failures[n] = what + ": " + VerdictName(run.verdict) + ": " + ReportOf(run);
        }
        std::error_code ignored;
        std::filesystem::remove(run.recording, ignored);
        std::filesystem::remove(exact.recording, ignored);
    });
    for (const std::string& failure : failures) {
        if (failure.empty()) {
            ++confirmed;
        } else {
            ADD_FAILURE() << failure;
        }
    }
    EXPECT_EQ(confirmed, count);
}

INSTANTIATE_TEST_SUITE_P(Forms, Grammar,
                         ::testing::Values(Form{"native", true, 240}, Form{"stereo", false, 120},
                                           Form{"longest", true, 2, 65535, true}),
                         [](const ::testing::TestParamInfo<Form>& form) { return std::string(form.param.name); });

}  // namespace
}  // namespace cassix::testing
