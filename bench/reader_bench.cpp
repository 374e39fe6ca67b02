// How fast the tape reader reads a long recording as a user's files come:
// 44.1 kHz stereo float, fed in pieces, the body of the largest size.
//
// Counters:
//   x_realtime  seconds of audio per second of reading (the reader alone:
//               making the recording is not timed)
//   frames      frames of the recording
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "cassix/reader.h"
#include "cassix/tape_signal.h"

namespace {

constexpr double kRate = 44100.0;
constexpr size_t kPiece = 65536;

void ReaderStereo(benchmark::State& state) {
    const cassix::tape::Bytes body = cassix::tape::PatternBytes(65535, 9);
    const cassix::tape::Bytes header = cassix::tape::MakeHeader(65535, 4);
    // The writer's recording at 22,050 a second, twice as fast here: each
    // sample between two of the writer's is their mean, and the right
    // channel lags the left by a sample, as a slightly skewed head would.
    const std::vector<uint8_t> samples = cassix::tape::PulsesToSamples(cassix::tape::TapePulses(header, body));
    const size_t frames = samples.size() * 2;
    std::vector<float> piece(kPiece * 2);
    auto value = [&](size_t frame) -> float {
        const size_t i = frame / 2;
        const float a = (static_cast<float>(samples[i]) - 128.0f) / 128.0f;
        if (frame % 2 == 0 || i + 1 >= samples.size()) return a;
        return 0.5f * (a + (static_cast<float>(samples[i + 1]) - 128.0f) / 128.0f);
    };
    bool decoded = false;
    for (auto _ : state) {
        double seconds = 0;
        cassix::reader::ReaderHandle reader = cassix::reader::OpenReader(kRate, 2);
        for (size_t at = 0; at < frames; at += kPiece) {
            const size_t count = std::min(kPiece, frames - at);
            for (size_t f = 0; f < count; ++f) {
                piece[2 * f] = value(at + f);
                piece[2 * f + 1] = at + f > 0 ? value(at + f - 1) : 0.0f;
            }
            const auto start = std::chrono::steady_clock::now();
            cassix::reader::FeedFrames(*reader, piece.data(), count);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const auto start = std::chrono::steady_clock::now();
        const cassix::reader::Account account = cassix::reader::FinishReader(*reader);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        decoded = !account.programs.empty() && account.programs.front().Image().size() == 128 + body.size();
        state.SetIterationTime(seconds);
        state.counters["x_realtime"] = static_cast<double>(frames) / kRate / seconds;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["decoded"] = decoded ? 1 : 0;
}

BENCHMARK(ReaderStereo)->Name("Reader/stereo_44k_body_65535")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
