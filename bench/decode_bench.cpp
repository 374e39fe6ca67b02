// How fast a pass decodes, measured against two floors of any pass: mapping
// the same file and adding up every one of its bytes, once with a compiled
// loop (the baseline) and once with a hand-vectorised one (the floor, as fast
// as the machine reads a mapped file).
//
// Every timed row runs beside both, the three in an order that rotates from
// one iteration to the next, so that all see the same machine; the ratios
// are the figures that matter, the absolute times move with the machine's
// load.
//
// Counters of the timed rows:
//   baseline_ms    the compiled loop's time per iteration, measured beside the row
//   floor_ms       the vectorised loop's time per iteration, measured beside the row
//   x_baseline     the row's time over the baseline's in the same round, the
//                  median over the rounds
//   x_floor        the same against the floor
//   samples_per_s  the recording's samples over the row's time
//   x_realtime     seconds of audio (22,050 samples each) per second of work
//   ms_per_audio_s milliseconds of work per second of audio (Search rows)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CASSIX_BENCH_X86 1
#endif


#include "cassix.h"
#include "cassix/tape_signal.h"
#include "decoder/blocks.h"
#include "interface/pass.h"
#include "output/write_outputs.h"
#if defined(CASSIX_BENCH_SEARCH)
#include "program_runner.h"
#endif
#include "test_dir.h"
#include "wave/mapped_input.h"

namespace {

using cassix::tape::Bytes;
using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 22050.0;

struct Recording {
    std::string name;
    std::string wavePath;  // the recording
    std::string stem;      // the path given to LoadCassix
    size_t samples;
    uint32_t expected;     // what a pass (and the ladder) must return
};

// The tape's samples with white noise of the given spread added to each,
// from a fixed seed, so that every run measures the same recording.
void AddNoise(std::vector<uint8_t>& samples, double spread, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, spread);
    for (uint8_t& sample : samples) {
        sample = static_cast<uint8_t>(std::clamp(static_cast<double>(sample) + noise(rng), 0.0, 255.0));
    }
}

Recording MakeRecording(const std::filesystem::path& folder, const std::string& name, uint16_t bodyLength,
                        const cassix::tape::TapeLayout& layout, uint32_t expected, double noise = 0) {
    const Bytes body = cassix::tape::PatternBytes(bodyLength, bodyLength + 1u);
    const Bytes header = cassix::tape::MakeHeader(bodyLength, 3);
    std::vector<uint8_t> samples = cassix::tape::PulsesToSamples(cassix::tape::TapePulses(header, body, layout));
    if (noise > 0) AddNoise(samples, noise, 7);
    Recording recording{name, (folder / (name + ".wav")).string(), (folder / name).string(), samples.size(),
                        expected};
    if (!cassix::tape::WriteBytes(recording.wavePath, cassix::tape::WaveFile(samples))) {
        std::fprintf(stderr, "cannot write %s\n", recording.wavePath.c_str());
        std::exit(1);
    }
    return recording;
}

// The three ways of adding up a file's bytes. The compiled one is what the
// compiler makes of a plain loop with the project's flags.
uint64_t SumCompiled(const uint8_t* bytes, uint64_t size) {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < size; ++i) sum += bytes[i];
    return sum;
}

#if defined(CASSIX_BENCH_X86)
uint64_t SumTail(const uint8_t* bytes, uint64_t size, uint64_t from) {
    uint64_t sum = 0;
    for (uint64_t i = from; i < size; ++i) sum += bytes[i];
    return sum;
}

// Sums of absolute differences from zero: eight bytes into one 64-bit lane
// per instruction, four independent accumulators so that the adds do not
// wait on each other.
__attribute__((target("sse2"))) uint64_t SumSse2(const uint8_t* bytes, uint64_t size) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc[4] = {zero, zero, zero, zero};
    uint64_t i = 0;
    for (; i + 64 <= size; i += 64) {
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * k));
            acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(v, zero));
        }
    }
    const __m128i total = _mm_add_epi64(_mm_add_epi64(acc[0], acc[1]), _mm_add_epi64(acc[2], acc[3]));
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
    return lanes[0] + lanes[1] + SumTail(bytes, size, i);
}

__attribute__((target("avx2"))) uint64_t SumAvx2(const uint8_t* bytes, uint64_t size) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc[4] = {zero, zero, zero, zero};
    uint64_t i = 0;
    for (; i + 128 <= size; i += 128) {
        for (int k = 0; k < 4; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32 * k));
            acc[k] = _mm256_add_epi64(acc[k], _mm256_sad_epu8(v, zero));
        }
    }
    const __m256i total = _mm256_add_epi64(_mm256_add_epi64(acc[0], acc[1]), _mm256_add_epi64(acc[2], acc[3]));
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + SumTail(bytes, size, i);
}
#endif

using SumFunction = uint64_t (*)(const uint8_t*, uint64_t);

SumFunction VectorSum() {
#if defined(CASSIX_BENCH_X86)
    if (__builtin_cpu_supports("avx2")) return SumAvx2;
    return SumSse2;
#else
    return SumCompiled;
#endif
}

const char* VectorSumName() {
#if defined(CASSIX_BENCH_X86)
    return __builtin_cpu_supports("avx2") ? "AVX2 vpsadbw" : "SSE2 psadbw";
#else
    return "compiled loop (no vector sum on this processor)";
#endif
}

// Maps the file as a pass does and adds up every byte with sum; -1 when it
// cannot be mapped.
double SumOnce(const Recording& recording, SumFunction sum) {
    const Clock::time_point start = Clock::now();
    cassix::MappedInput* input = cassix::MapInput(recording.wavePath.c_str());
    if (input == nullptr) return -1.0;
    benchmark::DoNotOptimize(sum(input->view, input->size));
    cassix::UnmapInput(input);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Tape image only, polarity 0, hold off, dead band low, decision after 6
// samples, dead band of 20 on either side of the centre.
bool LoadOnce(const Recording& recording, int32_t autoMode) {
    return LoadCassix(recording.stem.c_str(), autoMode, 0, 0, 0, 0, 6, 20) == recording.expected;
}

// The work a row times; false when it went wrong.
using Work = std::function<bool()>;

struct Sides {
    double row = 0;
    double baseline = 0;
    double floor = 0;
};

// Each round's ratios, kept for their medians: a burst of the machine's
// other work lands in one round and moves a mean of all of them, not the
// median.
struct Rounds {
    Sides totals;
    std::vector<double> overBaseline;
    std::vector<double> overFloor;
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 != 0) return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

// The row beside both floors, the three in an order that rotates.
bool RunBeside(benchmark::State& state, const Recording& recording, const Work& work, Rounds& rounds) {
    static const std::array<std::array<int, 3>, 3> kOrders = {{{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}};
    size_t round = 0;
    const SumFunction vector = VectorSum();
    for (auto _ : state) {
        Sides one;
        bool ok = true;
        for (int which : kOrders[round++ % kOrders.size()]) {
            if (which == 0) {
                const Clock::time_point start = Clock::now();
                ok = work() && ok;
                one.row = Seconds(start);
            } else if (which == 1) {
                one.baseline = SumOnce(recording, SumCompiled);
            } else {
                one.floor = SumOnce(recording, vector);
            }
        }
        if (!ok || one.baseline < 0 || one.floor < 0) {
            state.SkipWithError("the row's work failed or the recording could not be mapped");
            return false;
        }
        state.SetIterationTime(one.row);
        rounds.totals.row += one.row;
        rounds.totals.baseline += one.baseline;
        rounds.totals.floor += one.floor;
        rounds.overBaseline.push_back(one.row / one.baseline);
        rounds.overFloor.push_back(one.row / one.floor);
    }
    return true;
}

void SetCounters(benchmark::State& state, const Recording& recording, const Rounds& rounds) {
    const auto iterations = static_cast<double>(state.iterations());
    const double row = rounds.totals.row / iterations;
    const double baseline = rounds.totals.baseline / iterations;
    const double floor = rounds.totals.floor / iterations;
    const auto samples = static_cast<double>(recording.samples);
    state.counters["baseline_ms"] = baseline * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["x_baseline"] = Median(rounds.overBaseline);
    state.counters["x_floor"] = Median(rounds.overFloor);
    state.counters["samples_per_s"] = samples / row;
    state.counters["x_realtime"] = samples / kSampleRate / row;
}

void RunRow(benchmark::State& state, const Recording& recording, const Work& work) {
    Rounds rounds;
    if (RunBeside(state, recording, work, rounds)) SetCounters(state, recording, rounds);
}

// Work too short for the floors to run beside it at each iteration, timed
// on its own.
void RunAlone(benchmark::State& state, const Recording&, const Work& work) {
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!work()) {
            state.SkipWithError("the row's work failed");
            return;
        }
        state.SetIterationTime(Seconds(start));
    }
}

// The floors on their own.
void RunSum(benchmark::State& state, const Recording& recording, SumFunction sum) {
    for (auto _ : state) {
        const double seconds = SumOnce(recording, sum);
        if (seconds < 0) {
            state.SkipWithError("cannot map the recording");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(recording.samples), benchmark::Counter::kIsIterationInvariantRate);
}

// The output's fixed cost: the tape image of a decoded record created under
// its temporary name, written and renamed into place, in the recording's
// folder.
Work WriteImage(const Recording& recording) {
    auto context = std::make_shared<cassix::PassContext>();
    auto record = std::make_shared<cassix::TapeRecord>();
    *context = {};
    if (!cassix::FillContextPaths(*context, recording.stem.c_str())) return [] { return false; };
    *record = {};
    record->header[18] = 0xFF;
    record->header[19] = 0xFF;
    record->bodyLength = 65535;
    record->bodyValid = true;
    return [context, record] { return cassix::WriteOutputs(cassix::OutputFilesOf(*context), *record) == CASSIX_ERROR_SUCCESS; };
}

#if defined(CASSIX_BENCH_SEARCH)
void RunSearch(benchmark::State& state, const Recording& recording) {
    Rounds rounds;
    // Exit status 1: the search ran through the grid and found nothing.
    const Work search = [&recording] {
        return cassix::testing::RunHost({"--exact", "--search", recording.wavePath}).status == 1;
    };
    if (!RunBeside(state, recording, search, rounds)) return;
    SetCounters(state, recording, rounds);
    const double audio = static_cast<double>(recording.samples) / kSampleRate;
    state.counters["ms_per_audio_s"] = rounds.totals.row / static_cast<double>(state.iterations()) * 1e3 / audio;
}
#endif

// A folder made for the run under base, removed with everything in it
// afterwards.
struct RunFolder {
    std::filesystem::path path;
    explicit RunFolder(const std::filesystem::path& base) {
        path = base / ("cassix-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
    }
    ~RunFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("floor", VectorSumName());

    // The recordings live in the temporary folder (a memory file system,
    // when scripts/bench.sh can give one); CASSIX_BENCH_DISK names a
    // disk-backed folder for the rows that measure the output's cost there.
    const cassix::testing::TempDir folder;
    benchmark::AddCustomContext("folder", folder.path().string());
    const char* diskBase = std::getenv("CASSIX_BENCH_DISK");
    std::unique_ptr<RunFolder> disk;
    if (diskBase != nullptr && *diskBase != '\0') {
        disk = std::make_unique<RunFolder>(diskBase);
        benchmark::AddCustomContext("disk_folder", disk->path.string());
    }

    // The real tape's gaps: 22,000 short pulses before the header, 11,000
    // before the body.
    const cassix::tape::TapeLayout real;
    // Same tape, but the header's mark has one long pulse too few, so that no
    // setting ever finds it: every try of the ladder reads the whole file.
    cassix::tape::TapeLayout noMark;
    noMark.header.markLong = 39;

    const std::vector<Recording> tapes = {
        MakeRecording(folder.path(), "body_1KiB", 1024, real, CASSIX_ERROR_SUCCESS),
        MakeRecording(folder.path(), "body_8KiB", 8192, real, CASSIX_ERROR_SUCCESS),
        MakeRecording(folder.path(), "body_65535", 65535, real, CASSIX_ERROR_SUCCESS),
    };
    const Recording failing =
        MakeRecording(folder.path(), "no_mark_65535", 65535, noMark, CASSIX_ERROR_NO_MORE_ITEMS);

    // Every row timed by hand (the row's work alone, not the floors) in ms.
    auto add = [](const std::string& row, const Recording& recording, auto run, auto... arguments) {
        benchmark::RegisterBenchmark((row + "/" + recording.name).c_str(), run, recording, arguments...)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    auto pass = [](const Recording& recording, int32_t autoMode) -> Work {
        return [&recording, autoMode] { return LoadOnce(recording, autoMode); };
    };
    for (const Recording& recording : tapes) {
        add("Baseline", recording, RunSum, SumCompiled);
        add("Floor", recording, RunSum, VectorSum());
        add("Pass", recording, RunRow, pass(recording, 0));
    }
    add("Baseline", failing, RunSum, SumCompiled);
    add("Floor", failing, RunSum, VectorSum());
    add("Pass", failing, RunRow, pass(failing, 0));
    add("Ladder", failing, RunRow, pass(failing, 1));

    // The output's fixed cost, here and on disk, beside the pass there.
    const Recording& large = tapes.back();
    add("Output", large, RunAlone, WriteImage(large));
    std::vector<Recording> onDisk;
    if (disk != nullptr) {
        onDisk.push_back(MakeRecording(disk->path, "body_65535_disk", 65535, real, CASSIX_ERROR_SUCCESS));
        add("Pass", onDisk.back(), RunRow, pass(onDisk.back(), 0));
        add("Output", onDisk.back(), RunAlone, WriteImage(onDisk.back()));
    }

#if defined(CASSIX_BENCH_SEARCH)
    // A tape under enough noise that no setting of the search's grid decodes
    // it: the whole grid, every pass over the whole file, by the cassix
    // program with --exact --search (the library's passes alone, without
    // the reader).
    const Recording noisy = MakeRecording(folder.path(), "noisy_8KiB", 8192, real, 0, 36.0);
    add("Search", noisy, RunSearch);
#endif

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
