// Counts what the cassix program makes of heavy white noise: seeded dumps
// of varied images at 44.1 kHz stereo, from 6 dB down to -2 dB
// signal-to-noise, each as recorded and band-limited afterwards (400 to
// 3,500 Hz, as a user's sox sinc would), every one run through the program
// as a user runs it. Right, wrong but reported decoded, and failed, per step.
//
//   count_noisy [-j N] [--per-step N] [--program PATH] [--compare "OPTIONS"]
//               [--keep FOLDER] [-- OPTIONS...]
//
// OPTIONS after -- are given to the program (none by default); --compare
// runs the same dumps a second time with other options, side by side.
// --keep copies every dump that any run reported decoded with a wrong
// image into FOLDER, beside its right image, to look into.
// Every dump a run fails is run again with --exact, the library's reading
// alone: those where that writes the exact image are counted as withheld.
// Exit status 1 when a wrong image was reported decoded in the first run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"
#include "dump_bench.h"
#include "dump_runner.h"
#include "dumps.h"
#include "test_dir.h"

namespace {

using namespace cassix;

constexpr double kSteps[] = {6, 5, 4, 3, 2, 1, 0, -1, -2};

struct Trial {
    double snr;
    bool band;
    dumps::Dump dump;
};

std::vector<std::string> Split(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> out;
    for (std::string word; words >> word;) out.push_back(word);
    return out;
}

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text.empty() ? std::string("no options") : text;
}

}  // namespace

int main(int argc, char** argv) {
    size_t perStep = 56;  // 9 steps, 2 variants: 1,008 dumps
    std::vector<std::vector<std::string>> runs{{}};
    bench::Command command;
    const bool parsed = bench::ParseCommand(
        argc, argv, "[-j N] [--per-step N] [--program PATH] [--compare \"OPTIONS\"] [--keep FOLDER] [-- OPTIONS...]", command,
        [&](const std::string& arg, const char* value) {
            if (value == nullptr) return 0;
            if (arg == "--per-step") perStep = bench::CountOf(value);
            if (arg == "--compare") runs.push_back(Split(value));
            return arg == "--per-step" || arg == "--compare" ? 2 : 0;
        });
    if (!parsed) return 2;
    runs[0] = command.args;
    const unsigned jobs = command.jobs;
    const std::string& program = command.program;
    const std::string& keep = command.keep;

    std::vector<Trial> trials;
    uint32_t seed = 1;
    for (double snr : kSteps) {
        for (bool band : {false, true}) {
            for (size_t k = 0; k < perStep; ++k, ++seed) {
                dumps::Dump dump;
                dump.seed = 5000 + seed;
                dump.imageSeed = 7000 + seed;
                dump.bodyBytes = static_cast<uint16_t>(200 + (seed * 37) % 601);
                dump.damage = {dumps::WhiteNoise(snr)};
                if (band) dump.damage.push_back(dumps::BandPass(400, 3500));
                trials.push_back({snr, band, std::move(dump)});
            }
        }
    }

    std::vector<std::vector<testing::Verdict>> verdicts(runs.size(), std::vector<testing::Verdict>(trials.size()));
    std::vector<std::vector<char>> withheld(runs.size(), std::vector<char>(trials.size(), 0));
    const auto start = std::chrono::steady_clock::now();
    testing::TempDir folder;
    testing::ForEachInParallel(trials.size(), jobs, [&](size_t i) {
        const std::string name = "noisy-" + std::to_string(i);
        for (size_t r = 0; r < runs.size(); ++r) {
            const testing::DumpRun run = testing::RunDump(trials[i].dump, folder.path().string(), name, runs[r], program);
            verdicts[r][i] = run.verdict;
            std::error_code ignored;
            if (run.verdict == testing::Verdict::kFailed) {
                withheld[r][i] = bench::ExactWrites(trials[i].dump, folder.path().string(), name, runs[r], program);
            }
            if (bench::IsWrong(run.verdict)) bench::KeepDump(keep, run, trials[i].dump);
            std::filesystem::remove(run.recording, ignored);
            std::filesystem::remove(folder / (name + ".csx"), ignored);
        }
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%zu dumps (white noise, 44100 Hz stereo 16-bit, bodies of 200 to 800 bytes), %zu per row\n\n",
                trials.size(), perStep);
    std::printf("| SNR dB | band-limited |");
    for (const auto& args : runs) std::printf(" %s: right / wrong / failed (withheld, --exact right) |", Joined(args).c_str());
    std::printf("\n|---|---|");
    for (size_t r = 0; r < runs.size(); ++r) std::printf("---|");
    std::printf("\n");
    std::vector<bench::Tally> totals(runs.size());
    for (double snr : kSteps) {
        for (bool band : {false, true}) {
            std::printf("| %g | %s |", snr, band ? "yes" : "no");
            for (size_t r = 0; r < runs.size(); ++r) {
                bench::Tally tally;
                for (size_t i = 0; i < trials.size(); ++i) {
                    if (trials[i].snr == snr && trials[i].band == band) tally.Add(verdicts[r][i], withheld[r][i] != 0);
                }
                totals[r].Add(tally);
                std::printf(" %zu / %zu / %zu (%zu) |", tally.right, tally.wrong, tally.failed, tally.withheld);
            }
            std::printf("\n");
        }
    }
    std::printf("| all | |");
    for (const bench::Tally& t : totals) std::printf(" **%zu / %zu / %zu (%zu)** |", t.right, t.wrong, t.failed, t.withheld);
    std::printf("\n");
    for (size_t r = 0; r < runs.size(); ++r) {
        for (size_t i = 0; i < trials.size(); ++i) {
            if (!bench::IsWrong(verdicts[r][i])) continue;
            std::printf("\n%s: %s for noisy-%zu (SNR %g dB%s, seed %u, image %u, body %u bytes)", Joined(runs[r]).c_str(),
                        testing::VerdictName(verdicts[r][i]), i, trials[i].snr, trials[i].band ? ", band-limited" : "",
                        trials[i].dump.seed, trials[i].dump.imageSeed, trials[i].dump.bodyBytes);
        }
    }
    std::printf("\n\n%.1f s\n", seconds);
    return totals[0].wrong == 0 ? 0 : 1;
}
