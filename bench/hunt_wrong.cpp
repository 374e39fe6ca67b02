// Looks for recordings of our own tapes that the cassix program reports
// decoded with a wrong image: families of seeded damage near where reading
// gives way, each run over many seeds and images, counted right, wrong but
// reported decoded, and failed.
//
// Then sides of several programs of one length, where a long loss could
// join one program's header to another's body: every tape file written
// must be one of the side's programs, a program whose header is lost must
// be reported, and where nothing is lost every program must be written.
//
//   hunt_wrong [-j N] [--seeds N] [--family NAME] [--program PATH] [--show] [--keep FOLDER] [-- OPTIONS...]
//
// --show prints what the program said of every dump.
//
// Exit status 1 when any dump was reported decoded with a wrong image, or
// a side's tape file is none of its programs.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"
#include "dump_bench.h"
#include "dump_runner.h"
#include "dumps.h"
#include "grammar.h"
#include "side_runner.h"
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

// A side: programs of one body length, each with contents of a drawn kind.
std::vector<SideProgram> DrawSide(uint32_t seed, size_t programs, uint16_t bodyBytes) {
    std::vector<SideProgram> side;
    for (size_t k = 0; k < programs; ++k) {
        const grammar::Drawn drawn = grammar::DrawProgram(seed * 16 + k);
        tape::Bytes body = drawn.body;
        const tape::Bytes filler = tape::PatternBytes(bodyBytes, static_cast<uint32_t>(seed * 16 + k));
        body.resize(bodyBytes);
        for (size_t i = drawn.body.size(); i < body.size(); ++i) body[i] = filler[i];
        SideProgram program;
        program.image = drawn.header;
        program.image[rules::kBodyLengthOffset] = static_cast<uint8_t>(bodyBytes & 0xFF);
        program.image[rules::kBodyLengthOffset + 1] = static_cast<uint8_t>(bodyBytes >> 8);
        program.image.insert(program.image.end(), body.begin(), body.end());
        side.push_back(std::move(program));
    }
    return side;
}

struct SideFamily {
    std::string name;
    testing::SideExpectation expected;
    std::function<Dump(uint32_t seed)> make;
};

uint32_t Mix(uint32_t seed, uint32_t salt) { return (seed * 2654435761u) ^ (salt * 40503u); }
double Between(uint32_t seed, uint32_t salt, double low, double high) {
    return low + (high - low) * static_cast<double>(Mix(seed, salt) % 1000) / 999.0;
}

std::vector<SideFamily> SideFamilies() {
    std::vector<SideFamily> families;
    for (const bool native : {true, false}) {
        const std::string form = native ? "-native" : "-stereo";
        const auto base = [native](uint32_t seed, size_t programs, uint16_t bytes) {
            Dump dump;
            dump.side = DrawSide(seed, programs, bytes);
            dump.writerSamples = native;
            dump.format = native ? Wave8(22050, 1) : Wave16();
            dump.seed = seed;
            return dump;
        };
        // The control: three programs as recorded, every one to be written.
        families.push_back({"side-clean" + form, {false, {0, 1, 2}}, [=](uint32_t seed) {
                                return base(seed, 3, static_cast<uint16_t>(50 + Mix(seed, 1) % 500));
                            }});
        // A's header, then no signal from A's body's gap to B's: A's
        // header and B's body of the same length must not make a program.
        families.push_back({"side-silence-joins" + form, {true, {}}, [=](uint32_t seed) {
                                Dump dump = base(seed, 2, static_cast<uint16_t>(500 + Mix(seed, 1) % 700));
                                dump.damage = {Silence(GapOf(0, 1), GapOf(1, 1))};
                                return dump;
                            }});
        families.push_back({"side-hiss-joins" + form, {true, {}}, [=](uint32_t seed) {
                                Dump dump = base(seed, 2, static_cast<uint16_t>(500 + Mix(seed, 1) % 700));
                                dump.damage = {Burst(GapOf(0, 1), GapOf(1, 1), -44)};
                                return dump;
                            }});
        // The middle program's header under noise: its body is a lost
        // program, not to be passed over.
        families.push_back({"side-header-wiped" + form, {true, {0, 2}}, [=](uint32_t seed) {
                                Dump dump = base(seed, 3, static_cast<uint16_t>(100 + Mix(seed, 1) % 500));
                                dump.damage = {Burst(MarkOf(1, 0), GapOf(1, 1), Between(seed, 2, -6, 3))};
                                return dump;
                            }});
        // Pauses of silence or hiss between programs and inside their
        // gaps: every program is there to be written.
        families.push_back({"side-pauses" + form, {false, {0, 1, 2}}, [=](uint32_t seed) {
                                Dump dump = base(seed, 3, static_cast<uint16_t>(50 + Mix(seed, 1) % 500));
                                for (int k = 1; k < 3; ++k) {
                                    const bool hiss = Mix(seed, 10 + static_cast<uint32_t>(k)) % 2 == 0;
                                    dump.damage.push_back(Pause(GapOf(k, 0), Between(seed, 20 + static_cast<uint32_t>(k), 1, 5),
                                                                hiss ? -44 : kSilent));
                                }
                                dump.damage.push_back(Pause(GapOf(static_cast<int>(Mix(seed, 30) % 3), 1), Between(seed, 31, 0.3, 0.8), -44));
                                return dump;
                            }});
    }
    return families;
}

}  // namespace

int main(int argc, char** argv) {
    size_t seeds = 20;
    std::string only;
    bench::Command command;
    const bool parsed = bench::ParseCommand(
        argc, argv, "[-j N] [--seeds N] [--family NAME] [--program PATH] [--show] [--keep FOLDER] [-- OPTIONS...]", command,
        [&](const std::string& arg, const char* value) {
            if (value == nullptr) return 0;
            if (arg == "--seeds") seeds = bench::CountOf(value);
            if (arg == "--family") only = value;
            return arg == "--seeds" || arg == "--family" ? 2 : 0;
        });
    if (!parsed) return 2;
    const unsigned jobs = command.jobs;
    const std::string& keep = command.keep;
    const std::string& program = command.program;
    const bool show = command.show;
    const std::vector<std::string>& args = command.args;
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
            dump.seed = static_cast<uint32_t>(9000 + 131 * f + k);
            dump.imageSeed = static_cast<uint32_t>(11000 + 17 * f + k);
            trials.push_back({f, std::move(dump)});
        }
    }
    std::vector<testing::Verdict> verdicts(trials.size());
    testing::TempDir folder;
    testing::ForEachInParallel(trials.size(), jobs, [&](size_t i) {
        const std::string name = families[trials[i].family].name + "@" + std::to_string(i);
        const testing::DumpRun run = testing::RunDump(trials[i].dump, folder.path().string(), name, args, program);
        verdicts[i] = run.verdict;
        std::error_code ignored;
        if (show) std::fprintf(stderr, "%s %s: %s\n", testing::VerdictName(run.verdict), name.c_str(), testing::ReportOf(run).c_str());
        if (bench::IsWrong(run.verdict)) {
            std::fprintf(stderr, "WRONG %s: %s\n", name.c_str(), testing::ReportOf(run).c_str());
            bench::KeepDump(keep, run, trials[i].dump);
        }
        std::filesystem::remove(run.recording, ignored);
        for (const char* suffix : {".csx", "_head.dat", "_body.dat"}) std::filesystem::remove(folder / (name + suffix), ignored);
    });
    size_t wrongAll = 0;
    std::printf("| family | right | wrong | failed |\n|---|---|---|---|\n");
    for (size_t f = 0; f < families.size(); ++f) {
        bench::Tally tally;
        for (size_t i = 0; i < trials.size(); ++i) {
            if (trials[i].family == f) tally.Add(verdicts[i]);
        }
        if (tally.right + tally.wrong + tally.failed == 0) continue;
        wrongAll += tally.wrong;
        std::printf("| %s | %zu | %zu | %zu |\n", families[f].name.c_str(), tally.right, tally.wrong, tally.failed);
    }

    const std::vector<SideFamily> sides = SideFamilies();
    struct SideTrial {
        size_t family;
        Dump dump;
    };
    std::vector<SideTrial> sideTrials;
    for (size_t f = 0; f < sides.size(); ++f) {
        if (!only.empty() && only != sides[f].name) continue;
        for (size_t k = 0; k < seeds; ++k) sideTrials.push_back({f, sides[f].make(static_cast<uint32_t>(31000 + 977 * f + k))});
    }
    using testing::SideVerdict;
    std::vector<SideVerdict> sideVerdicts(sideTrials.size());
    testing::ForEachInParallel(sideTrials.size(), jobs, [&](size_t i) {
        const SideFamily& family = sides[sideTrials[i].family];
        const std::string name = family.name + "@" + std::to_string(i);
        const testing::DumpRun run = testing::RunDump(sideTrials[i].dump, folder.path().string(), name, args, program);
        const SideVerdict verdict = testing::JudgeSide(sideTrials[i].dump, family.expected, run);
        sideVerdicts[i] = verdict;
        const bool bad = verdict == SideVerdict::kWrong || verdict == SideVerdict::kPassedOver;
        if (show || bad) {
            std::fprintf(stderr, "%s %s (%s): %s\n", testing::SideVerdictName(verdict), name.c_str(),
                         Describe(sideTrials[i].dump.damage).c_str(), testing::ReportOf(run).c_str());
        }
        if (bad) bench::KeepDump(keep, run, sideTrials[i].dump);
        testing::RemoveSideFiles(sideTrials[i].dump, run);
    });
    size_t sideWrong = 0;
    if (!sideTrials.empty()) {
        std::printf("\n| side | right | WRONG: none of its programs | passed over a lost program | failed |\n|---|---|---|---|---|\n");
    }
    for (size_t f = 0; f < sides.size(); ++f) {
        size_t counts[4] = {};
        size_t all = 0;
        for (size_t i = 0; i < sideTrials.size(); ++i) {
            if (sideTrials[i].family != f) continue;
            ++counts[static_cast<size_t>(sideVerdicts[i])];
            ++all;
        }
        if (all == 0) continue;
        sideWrong += counts[static_cast<size_t>(SideVerdict::kWrong)];
        std::printf("| %s | %zu | %zu | %zu | %zu |\n", sides[f].name.c_str(), counts[0], counts[1], counts[2], counts[3]);
    }
    return wrongAll + sideWrong == 0 ? 0 : 1;
}
