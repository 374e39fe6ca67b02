// How fast the cassix program turns a dump in another format into tape
// files with --exact (its conversion, then one pass of the library), beside
// reading the same file with libsndfile alone, the two in turns, so that
// both see the same machine.
//
// Counters:
//   libsndfile_ms  reading every frame of the dump as floats with libsndfile, beside the row
//   x_libsndfile   the row's time over that
//   x_realtime     seconds of audio per second of the row
//   decoded        1 when every run wrote exactly the image encoded
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

#include "cassix/tape_signal.h"
#include "program_runner.h"
#include "test_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A 20,000-byte body: a 44.1 kHz 16-bit stereo dump of about 290 seconds
// and 50 MB, long enough that the conversion keeps its conditioned stream
// in its private folder.
struct Dump {
    cassix::testing::TempDir folder;
    std::string path = folder / "dump.wav";
    std::string image = folder / "dump.csx";
    cassix::tape::Bytes expected;
    double seconds = 0;

    Dump() {
        constexpr uint16_t kBody = 20000;
        expected = cassix::tape::MakeHeader(kBody, 3);
        const cassix::tape::Bytes body = cassix::tape::PatternBytes(kBody, 11);
        expected.insert(expected.end(), body.begin(), body.end());
        const std::string written = folder / "written.csx";
        if (!cassix::tape::WriteBytes(written, expected) ||
            cassix::testing::RunEncoder({"--rate", "44100", "--bits", "16", "--channels", "2", written, "-o", path})
                    .status != 0) {
            std::fprintf(stderr, "cannot write the dump %s\n", path.c_str());
            std::exit(1);
        }
    }
};

// Every frame of the recording as floats, as the conversion reads it; the
// recording's length in seconds, or -1 when it cannot be read.
double ReadWithLibsndfile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1;
    constexpr sf_count_t kBlockFrames = 8192;
    std::vector<float> frames(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(info.channels));
    float sum = 0;
    sf_count_t got = 0;
    do {
        got = sf_readf_float(file, frames.data(), kBlockFrames);
        if (got > 0) sum += frames[0];
    } while (got == kBlockFrames);
    benchmark::DoNotOptimize(sum);
    const bool ok = sf_error(file) == SF_ERR_NO_ERROR;
    sf_close(file);
    return ok ? static_cast<double>(info.frames) / info.samplerate : -1;
}

void HostExact(benchmark::State& state) {
    static const Dump dump;
    bool decoded = true;
    double row = 0;
    double reading = 0;
    double audio = 0;
    size_t round = 0;
    for (auto _ : state) {
        double one = 0;
        for (size_t step = 0; step < 2; ++step) {
            if ((step + round) % 2 == 0) {
                std::remove(dump.image.c_str());
                const Clock::time_point start = Clock::now();
                const int status = cassix::testing::RunHost({"--exact", dump.path}).status;
                one = Seconds(start);
                cassix::tape::Bytes image;
                decoded = decoded && status == 0 && cassix::tape::ReadBytes(dump.image, image) &&
                          image == dump.expected;
            } else {
                const Clock::time_point start = Clock::now();
                audio = ReadWithLibsndfile(dump.path);
                reading += Seconds(start);
            }
        }
        ++round;
        if (!decoded || audio < 0) {
            state.SkipWithError("the program did not write the dump's image, or libsndfile cannot read it");
            return;
        }
        state.SetIterationTime(one);
        row += one;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["libsndfile_ms"] = reading / iterations * 1e3;
    state.counters["x_libsndfile"] = row / reading;
    state.counters["x_realtime"] = audio * iterations / row;
    state.counters["decoded"] = decoded ? 1 : 0;
}

BENCHMARK(HostExact)->Name("Host/stereo_44k_16_body_20000")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
