// A campaign aimed at the tape reader's framing: in one copy of a block,
// 1 to 9 pulses lost or added at a spot, while the other copy is made
// unreadable over the same bytes by a burst of noise in the pulses' band.
// No copy then holds those bytes, so the only right outcomes are the exact
// image (where added pulses can be told apart) or an open failure; an
// image reported decoded that differs is the fault this looks for. Images
// and layouts are drawn from everything the format allows, at 22,050 Hz as
// the writer's square wave and as a 44.1 kHz 16-bit stereo playback.
//
//   slip_campaign [-j N] [--trials N] [--first K] [--program PATH] [--show]
//                 [--clean] [--keep FOLDER] [-- OPTIONS...]
//
// --trials N per form (default 500), from trial K on; OPTIONS go to the
// program (none by default, as a user runs it). --clean runs the same
// dumps without their damage, the control: every one should be right. Exit status 1 when any dump
// was reported decoded with a wrong image.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"
#include "dump_bench.h"
#include "dump_runner.h"
#include "dumps.h"
#include "grammar.h"
#include "slips.h"
#include "test_dir.h"

using namespace cassix;
using slips::Trial;

int main(int argc, char** argv) {
    size_t trialsPerForm = 500;
    size_t first = 0;
    bool clean = false;
    bench::Command command;
    const bool parsed = bench::ParseCommand(
        argc, argv, "[-j N] [--trials N] [--first K] [--program PATH] [--show] [--clean] [--keep FOLDER] [-- OPTIONS...]",
        command, [&](const std::string& arg, const char* value) {
            if (arg == "--clean") {
                clean = true;
                return 1;
            }
            if (value == nullptr) return 0;
            if (arg == "--trials") trialsPerForm = bench::CountOf(value);
            if (arg == "--first") first = static_cast<size_t>(std::max(0, std::atoi(value)));
            return arg == "--trials" || arg == "--first" ? 2 : 0;
        });
    if (!parsed) return 2;
    const std::string& program = command.program;
    const std::vector<std::string>& args = command.args;
    std::vector<Trial> trials;
    for (const bool native : {true, false}) {
        for (size_t k = 0; k < trialsPerForm; ++k) {
            trials.push_back(slips::MakeTrial(first + k, native, clean));
        }
    }
    std::vector<testing::Verdict> verdicts(trials.size());
    const auto start = std::chrono::steady_clock::now();
    testing::TempDir folder;
    testing::ForEachInParallel(trials.size(), command.jobs, [&](size_t i) {
        const Trial& trial = trials[i];
        const std::string name = std::string(trial.native ? "native-" : "stereo-") + std::to_string(trial.number);
        const testing::DumpRun run = testing::RunDump(trial.dump, folder.path().string(), name, args, program);
        verdicts[i] = run.verdict;
        const bool wrong = bench::IsWrong(run.verdict);
        if (command.show || wrong) {
            std::fprintf(stderr, "%s %s: %s\n", testing::VerdictName(run.verdict), trial.what.c_str(),
                         testing::ReportOf(run).c_str());
        }
        if (wrong) bench::KeepDump(command.keep, run, trial.dump);
        std::error_code ignored;
        std::filesystem::remove(run.recording, ignored);
        for (const char* suffix : {".csx", "_head.dat", "_body.dat"}) std::filesystem::remove(folder / (name + suffix), ignored);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%zu dumps: %s; %s; %s\n\n", trials.size(),
                clean ? "undamaged, the control" : "a slip in one copy, the other copy's same bytes under a noise burst",
                program.c_str(), args.empty() ? "no options" : "with options");
    std::printf("| pulses | native 22,050 Hz: right / wrong / failed | stereo 44.1 kHz: right / wrong / failed |\n|---|---|---|\n");
    bench::Tally totals[2];
    for (int pulses = -9; pulses <= 9; ++pulses) {
        if (pulses == 0) continue;
        bench::Tally row[2];
        for (size_t i = 0; i < trials.size(); ++i) {
            if (trials[i].pulses == pulses) row[trials[i].native ? 0 : 1].Add(verdicts[i]);
        }
        std::printf("| %d %s |", std::abs(pulses), pulses < 0 ? "lost" : "added");
        for (int f = 0; f < 2; ++f) {
            std::printf(" %zu / %zu / %zu |", row[f].right, row[f].wrong, row[f].failed);
            totals[f].Add(row[f]);
        }
        std::printf("\n");
    }
    std::printf("| all | **%zu / %zu / %zu** | **%zu / %zu / %zu** |\n", totals[0].right, totals[0].wrong, totals[0].failed,
                totals[1].right, totals[1].wrong, totals[1].failed);
    const size_t wrong = totals[0].wrong + totals[1].wrong;
    std::printf("\nwrong images reported decoded: %zu of %zu (%.2f %%); %.1f s\n", wrong, trials.size(),
                100.0 * static_cast<double>(wrong) / static_cast<double>(std::max<size_t>(1, trials.size())), seconds);
    return wrong == 0 ? 0 : 1;
}
