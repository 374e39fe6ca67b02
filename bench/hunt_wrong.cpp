// Looks for recordings of our own tapes that the cassix program reports
// decoded with a wrong image: families of seeded damage near where reading
// gives way, each run over many seeds and images, counted right, wrong but
// reported decoded, and failed.
//
//   hunt_wrong [-j N] [--seeds N] [--family NAME] [--show] [--keep FOLDER] [-- OPTIONS...]
//
// --show prints what the program said of every dump.
//
// Exit status 1 when any dump was reported decoded with a wrong image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"
#include "dump_runner.h"
#include "dumps.h"
#include "test_dir.h"

namespace {

using namespace cassix;
using namespace cassix::dumps;

// Each of a family's dumps gets a copy of its damage list and format; the name goes into the
// table, into file names and to --family. Names may repeat: phase-2-1200 stands both in the
// hand-written list and in the sweep, and --family phase-2-1200 runs both, each with its own row.
struct Family {
    std::string name;
    std::vector<Damage> damage;
    Format format;
};

// Phase distortion sweeps: each pulse's length then depends on its
// neighbours', the same way in both copies.
void AddPhaseSweep(std::vector<Family>& families) {
    // Both ends are included, so 26 frequencies for each of three section counts make 78 families.
    for (int sections : {2, 3, 4}) {
        for (int hz = 1000; hz <= 1500; hz += 20) {
            families.push_back({"phase-" + std::to_string(sections) + "-" + std::to_string(hz), {AllPass(sections, hz)}, Wave16()});
        }
    }
    // The same low-pass listed twice, at 21 cut-offs with both ends included.
    for (int hz = 500; hz <= 1000; hz += 25) {
        families.push_back({"lowpass-x2-" + std::to_string(hz), {LowPass(hz), LowPass(hz)}, Wave16()});
    }
}

std::vector<Family> Families() {
    const Format wav = Wave16();
    const Spot body2{1, 1, 300};
    const Spot bodyEnd1{1, 0, 599};
    const Spot bodyEnd2{1, 1, 600};
    std::vector<Family> families = {
        {"noise-m1", {WhiteNoise(-1)}, wav},
        {"noise-m2", {WhiteNoise(-2)}, wav},
        {"noise-m3", {WhiteNoise(-3)}, wav},
        {"noise-m1-band", {WhiteNoise(-1), BandPass(400, 3500)}, wav},
        {"noise-m3-band", {WhiteNoise(-3), BandPass(400, 3500)}, wav},
        {"lowpass-1500", {LowPass(1500), WhiteNoise(20)}, wav},
        {"lowpass-1200", {LowPass(1200), WhiteNoise(20)}, wav},
        {"lowpass-1000", {LowPass(1000)}, wav},
        {"phase-2-1200", {AllPass(2, 1200)}, wav},
        {"phase-3-1000", {AllPass(3, 1000), WhiteNoise(15)}, wav},
        {"mp3-24", {}, Mp3(24)},
        {"mp3-32-noise", {WhiteNoise(6)}, Mp3(32)},
        {"opus-16", {}, Opus(16)},
        {"vorbis-low-noise", {WhiteNoise(6)}, Vorbis(1.0)},
        {"clicks-240-x5", {Clicks(240, 5)}, wav},
        {"ends-noise-0", {WhiteNoise(0), Truncate(body2)}, wav},
        {"ends-noise-m1", {WhiteNoise(-1), Truncate(body2)}, wav},
        {"ends-clicks-240", {Clicks(240, 4), Truncate(body2)}, wav},
        {"checksum-dropouts", {Dropout(bodyEnd1, 6, -40), Dropout(bodyEnd2, 6, -40), WhiteNoise(12)}, wav},
        {"rate-8k-noise", {WhiteNoise(6)}, Wave16(8000, 1)},
        {"speed-1.4-noise", {Speed(1.4), WhiteNoise(3)}, wav},
        {"speed-0.6-noise", {Speed(0.6), WhiteNoise(1)}, wav},
        {"asym-noise", {Asymmetry(0.3), WhiteNoise(3)}, wav},
        {"pumping-noise", {GainPumping(15, 3), WhiteNoise(3)}, wav},
        {"worn-worse", {Wow(2, 0.7), Wow(1, 9), HighPass(600), WhiteNoise(4), Hum(50, -4)}, wav},
    };
    // Position matters: main derives the seeds from a family's index, so a family added in front
    // of others changes the dumps of those behind it, while one added at the end changes none.
    AddPhaseSweep(families);
    return families;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned jobs = 0;
    size_t seeds = 20;
    std::string only;
    std::string keep;
    bool show = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-j" && i + 1 < argc) {
            // Text that is no number reads as 0 and is raised to 1, so a job count of 0 is passed
            // on only when -j is absent.
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--seeds" && i + 1 < argc) {
            seeds = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--family" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--show") {
            show = true;
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (arg == "--") {
            // The rest goes unread to RunDump; the break keeps those options from being taken for
            // this tool's own.
            args.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr, "usage: %s [-j N] [--seeds N] [--family NAME] [--show] [--keep FOLDER] [-- OPTIONS...]\n", argv[0]);
            return 2;
        }
    }
    // The family is an index into the list below, so that list must keep its order once trials are
    // made.
    struct Trial {
        size_t family;
        Dump dump;
    };
    const std::vector<Family> families = Families();
    std::vector<Trial> trials;
    for (size_t f = 0; f < families.size(); ++f) {
        if (!only.empty() && only != families[f].name) continue;
        for (size_t k = 0; k < seeds; ++k) {
            Dump dump;
            dump.damage = families[f].damage;
            dump.format = families[f].format;
            // Seeds depend on the index in the whole list, which --family leaves unchanged, so a
            // run of one family repeats its dumps from the full run. Up to 131 seeds a family, no
            // two families share a value here: family 0 ends at 9130 and family 1 starts at 9131.
            // Image seeds step by 17 only, so with the default 20 the last three of family 0 are
            // the first three of family 1.
            dump.seed = static_cast<uint32_t>(9000 + 131 * f + k);
            dump.imageSeed = static_cast<uint32_t>(11000 + 17 * f + k);
            trials.push_back({f, std::move(dump)});
        }
    }
    // Sized before the workers start: each writes only its own slot, so no lock is needed and no
    // slot moves.
    std::vector<testing::Verdict> verdicts(trials.size());
    testing::TempDir folder;
    testing::ForEachInParallel(trials.size(), jobs, [&](size_t i) {
        // The number keeps names apart in the one folder all workers share. It counts this run's
        // trials: in a full run of 20 seeds family 2 starts at @40, but with --family the count
        // starts from 0.
        const std::string name = families[trials[i].family].name + "@" + std::to_string(i);
        const testing::DumpRun run = testing::RunDump(trials[i].dump, folder.path().string(), name, args, CASSIX_HOST_PROGRAM);
        verdicts[i] = run.verdict;
        // Takes the errors of the copying and clearing up below, which would otherwise be thrown
        // inside a worker.
        std::error_code ignored;
        if (show) std::fprintf(stderr, "%s %s: %s\n", testing::VerdictName(run.verdict), name.c_str(), testing::ReportOf(run).c_str());
        // Both verdicts count as wrong, here and in the table, so either one gives exit status 1.
        if (run.verdict == testing::Verdict::kWrong || run.verdict == testing::Verdict::kFailedWithFile) {
            std::fprintf(stderr, "WRONG %s: %s\n", name.c_str(), testing::ReportOf(run).c_str());
            if (!keep.empty()) {
                // The copy must come before the removal below. It keeps the run's file name, so a
                // later run into the same folder overwrites a dump of the same name.
                const std::filesystem::path kept = std::filesystem::path(keep) / std::filesystem::path(run.recording).filename();
                std::filesystem::create_directories(keep, ignored);
                std::filesystem::copy_file(run.recording, kept, std::filesystem::copy_options::overwrite_existing, ignored);
                tape::WriteBytes(kept.string() + ".expected.csx", ImageOf(trials[i].dump));
            }
        }
        // Done for every verdict as soon as the dump is judged, so that files do not pile up: a
        // full run of 20 seeds makes 2,480 dumps.
        std::filesystem::remove(run.recording, ignored);
        for (const char* suffix : {".csx", "_head.dat", "_body.dat"}) std::filesystem::remove(folder / (name + suffix), ignored);
    });
    size_t wrongAll = 0;
    // Printed once all workers are done, so rows follow the order of the list, while lines on
    // stderr come as dumps finish.
    std::printf("| family | right | wrong | failed |\n|---|---|---|---|\n");
    for (size_t f = 0; f < families.size(); ++f) {
        size_t right = 0, wrong = 0, failed = 0;
        for (size_t i = 0; i < trials.size(); ++i) {
            if (trials[i].family != f) continue;
            const testing::Verdict v = verdicts[i];
            // Any verdict that is neither right nor one of the two wrong ones counts as failed,
            // which does not affect the exit status.
            if (v == testing::Verdict::kRight) ++right;
            else if (v == testing::Verdict::kWrong || v == testing::Verdict::kFailedWithFile) ++wrong;
            else ++failed;
        }
        if (right + wrong + failed == 0) continue;
        wrongAll += wrong;
        std::printf("| %s | %zu | %zu | %zu |\n", families[f].name.c_str(), right, wrong, failed);
    }
    return wrongAll == 0 ? 0 : 1;
}
