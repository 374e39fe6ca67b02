// How fast a pass decodes, measured against the floor of any pass: mapping
// the same file and touching every one of its bytes.
//
// Every timed pass runs beside a baseline run over the same file, their order
// alternating, so that both see the same machine; the ratio of the two is the
// figure that matters, the absolute times move with the machine's load.
//
// Counters of the Pass and Ladder rows:
//   baseline_ms    the baseline's time per iteration, measured beside them
//   x_baseline     the row's time over the baseline's
//   samples_per_s  the recording's samples over the row's time
//   x_realtime     seconds of audio (22,050 samples each) per second of work
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cassix.h"
#include "cassix/tape_signal.h"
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

Recording MakeRecording(const cassix::testing::TempDir& folder, const std::string& name, uint16_t bodyLength,
                        const cassix::tape::TapeLayout& layout, uint32_t expected) {
    const Bytes body = cassix::tape::PatternBytes(bodyLength, bodyLength + 1u);
    const Bytes header = cassix::tape::MakeHeader(bodyLength, 3);
    const std::vector<uint8_t> samples =
        cassix::tape::PulsesToSamples(cassix::tape::TapePulses(header, body, layout));
    Recording recording{name, (folder.path() / (name + ".wav")).string(),
                        (folder.path() / name).string(), samples.size(), expected};
    if (!cassix::tape::WriteBytes(recording.wavePath, cassix::tape::WaveFile(samples))) {
        std::fprintf(stderr, "cannot write %s\n", recording.wavePath.c_str());
        std::exit(1);
    }
    return recording;
}

// The floor: map the file as a pass does and add up every byte.
double BaselineOnce(const Recording& recording) {
    const Clock::time_point start = Clock::now();
    cassix::MappedInput* input = cassix::MapInput(recording.wavePath.c_str());
    if (input == nullptr) return -1.0;
    uint64_t sum = 0;
    const uint8_t* bytes = input->view;
    for (uint64_t i = 0; i < input->size; ++i) sum += bytes[i];
    benchmark::DoNotOptimize(sum);
    cassix::UnmapInput(input);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double LoadOnce(const Recording& recording, int32_t autoMode, uint32_t& result) {
    const Clock::time_point start = Clock::now();
    // Tape image only, polarity 0, hold off, dead band low, decision after 6
    // samples, dead band of 20 on either side of the centre.
    result = LoadCassix(recording.stem.c_str(), autoMode, 0, 0, 0, 0, 6, 20);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void SetRowCounters(benchmark::State& state, const Recording& recording, double rowSeconds,
                    double baselineSeconds) {
    const auto iterations = static_cast<double>(state.iterations());
    const double row = rowSeconds / iterations;
    const double baseline = baselineSeconds / iterations;
    const auto samples = static_cast<double>(recording.samples);
    state.counters["baseline_ms"] = baseline * 1e3;
    state.counters["x_baseline"] = row / baseline;
    state.counters["samples_per_s"] = samples / row;
    state.counters["x_realtime"] = samples / kSampleRate / row;
}

void RunBaseline(benchmark::State& state, const Recording& recording) {
    for (auto _ : state) {
        const double seconds = BaselineOnce(recording);
        if (seconds < 0) {
            state.SkipWithError("cannot map the recording");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(recording.samples), benchmark::Counter::kIsIterationInvariantRate);
}

// One pass (autoMode 0) or the ladder (autoMode 1), each beside a baseline.
void RunLoad(benchmark::State& state, const Recording& recording, int32_t autoMode) {
    double rowSeconds = 0;
    double baselineSeconds = 0;
    bool baselineFirst = true;
    for (auto _ : state) {
        double baseline = 0;
        if (baselineFirst) baseline = BaselineOnce(recording);
        uint32_t result = 0;
        const double row = LoadOnce(recording, autoMode, result);
        if (!baselineFirst) baseline = BaselineOnce(recording);
        baselineFirst = !baselineFirst;
        if (result != recording.expected || baseline < 0) {
            state.SkipWithError(("unexpected result " + std::to_string(result)).c_str());
            return;
        }
        state.SetIterationTime(row);
        rowSeconds += row;
        baselineSeconds += baseline;
    }
    SetRowCounters(state, recording, rowSeconds, baselineSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const cassix::testing::TempDir folder;
    // The real tape's gaps: 22,000 short pulses before the header, 11,000
    // before the body.
    const cassix::tape::TapeLayout real;
    // Same tape, but the header's mark has one long pulse too few, so that no
    // setting ever finds it: every try of the ladder reads the whole file.
    cassix::tape::TapeLayout noMark;
    noMark.header.markLong = 39;

    const std::vector<Recording> tapes = {
        MakeRecording(folder, "body_1KiB", 1024, real, CASSIX_ERROR_SUCCESS),
        MakeRecording(folder, "body_8KiB", 8192, real, CASSIX_ERROR_SUCCESS),
        MakeRecording(folder, "body_65535", 65535, real, CASSIX_ERROR_SUCCESS),
    };
    const Recording failing = MakeRecording(folder, "no_mark_65535", 65535, noMark, CASSIX_ERROR_NO_MORE_ITEMS);

    // Every row timed by hand (the pass alone, not its baseline) in ms.
    auto add = [](const std::string& row, const Recording& recording, auto run, auto... arguments) {
        benchmark::RegisterBenchmark((row + "/" + recording.name).c_str(), run, recording, arguments...)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (const Recording& recording : tapes) {
        add("Baseline", recording, RunBaseline);
        add("Pass", recording, RunLoad, 0);
    }
    add("Baseline", failing, RunBaseline);
    add("Pass", failing, RunLoad, 0);
    add("Ladder", failing, RunLoad, 1);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
