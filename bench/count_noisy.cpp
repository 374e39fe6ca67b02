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

struct Tally {
    size_t right = 0, wrong = 0, failed = 0;
    void Add(testing::Verdict verdict) {
        if (verdict == testing::Verdict::kRight) {
            ++right;
        } else if (verdict == testing::Verdict::kWrong || verdict == testing::Verdict::kFailedWithFile) {
            ++wrong;
        } else {
            ++failed;
        }
    }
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
    std::string program = CASSIX_HOST_PROGRAM;
    unsigned jobs = 0;
    size_t perStep = 56;  // 9 steps, 2 variants: 1,008 dumps
    std::vector<std::vector<std::string>> runs{{}};
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-j" && i + 1 < argc) {
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--per-step" && i + 1 < argc) {
            perStep = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (arg == "--compare" && i + 1 < argc) {
            runs.push_back(Split(argv[++i]));
        } else if (arg == "--") {
            runs[0].assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr, "usage: %s [-j N] [--per-step N] [--program PATH] [--compare \"OPTIONS\"] [--keep FOLDER] [-- OPTIONS...]\n",
                         argv[0]);
            return 2;
        }
    }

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
    const auto start = std::chrono::steady_clock::now();
    testing::TempDir folder;
    testing::ForEachInParallel(trials.size(), jobs, [&](size_t i) {
        const std::string name = "noisy-" + std::to_string(i);
        for (size_t r = 0; r < runs.size(); ++r) {
            const testing::DumpRun run = testing::RunDump(trials[i].dump, folder.path().string(), name, runs[r], program);
            verdicts[r][i] = run.verdict;
            std::error_code ignored;
            if (!keep.empty() && (run.verdict == testing::Verdict::kWrong || run.verdict == testing::Verdict::kFailedWithFile)) {
                const std::filesystem::path kept = std::filesystem::path(keep) / std::filesystem::path(run.recording).filename();
                std::filesystem::create_directories(keep, ignored);
                std::filesystem::copy_file(run.recording, kept, std::filesystem::copy_options::overwrite_existing, ignored);
                tape::WriteBytes(kept.string() + ".expected.csx", dumps::ImageOf(trials[i].dump));
            }
            std::filesystem::remove(run.recording, ignored);
            std::filesystem::remove(folder / (name + ".csx"), ignored);
        }
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%zu dumps (white noise, 44100 Hz stereo 16-bit, bodies of 200 to 800 bytes), %zu per row\n\n",
                trials.size(), perStep);
    std::printf("| SNR dB | band-limited |");
    for (const auto& args : runs) std::printf(" %s: right / wrong / failed |", Joined(args).c_str());
    std::printf("\n|---|---|");
    for (size_t r = 0; r < runs.size(); ++r) std::printf("---|");
    std::printf("\n");
    std::vector<Tally> totals(runs.size());
    for (double snr : kSteps) {
        for (bool band : {false, true}) {
            std::printf("| %g | %s |", snr, band ? "yes" : "no");
            for (size_t r = 0; r < runs.size(); ++r) {
                Tally tally;
                for (size_t i = 0; i < trials.size(); ++i) {
                    if (trials[i].snr == snr && trials[i].band == band) tally.Add(verdicts[r][i]);
                }
                totals[r].right += tally.right;
                totals[r].wrong += tally.wrong;
                totals[r].failed += tally.failed;
                std::printf(" %zu / %zu / %zu |", tally.right, tally.wrong, tally.failed);
            }
            std::printf("\n");
        }
    }
    std::printf("| all | |");
    for (const Tally& t : totals) std::printf(" **%zu / %zu / %zu** |", t.right, t.wrong, t.failed);
    std::printf("\n");
    for (size_t r = 0; r < runs.size(); ++r) {
        for (size_t i = 0; i < trials.size(); ++i) {
            if (verdicts[r][i] != testing::Verdict::kWrong && verdicts[r][i] != testing::Verdict::kFailedWithFile) continue;
            std::printf("\n%s: %s for noisy-%zu (SNR %g dB%s, seed %u, image %u, body %u bytes)", Joined(runs[r]).c_str(),
                        testing::VerdictName(verdicts[r][i]), i, trials[i].snr, trials[i].band ? ", band-limited" : "",
                        trials[i].dump.seed, trials[i].dump.imageSeed, trials[i].dump.bodyBytes);
        }
    }
    std::printf("\n\n%.1f s\n", seconds);
    return totals[0].wrong == 0 ? 0 : 1;
}
