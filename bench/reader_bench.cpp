// How fast the tape reader reads a long recording as a user's files come:
// 44.1 kHz stereo float, fed in pieces, the body of the largest size.
//
// Counters:
//   x_realtime  seconds of audio per second of reading (the reader alone:
//               making the recording is not timed)
//   frames      frames of the recording
//   decoded     1 when the reader settled exactly the image written
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "cassix/reader.h"
#include "cassix/tape_signal.h"
#include "writer_recording.h"

namespace {

constexpr size_t kPiece = 65536;

void ReaderStereo(benchmark::State& state) {
    const cassix::tape::Bytes body = cassix::tape::PatternBytes(65535, 9);
    const cassix::tape::Bytes header = cassix::tape::MakeHeader(65535, 4);
    cassix::bench::StereoRecording recording;
    recording.samples = cassix::tape::PulsesToSamples(cassix::tape::TapePulses(header, body));
    const size_t frames = recording.Frames();
    std::vector<float> piece;
    bool decoded = false;
    for (auto _ : state) {
        double seconds = 0;
        cassix::reader::ReaderHandle reader = cassix::reader::OpenReader(cassix::bench::kStereoRate, 2);
        for (size_t at = 0; at < frames; at += kPiece) {
            const size_t count = std::min(kPiece, frames - at);
            recording.Render(at, count, piece);
            const auto start = std::chrono::steady_clock::now();
            cassix::reader::FeedFrames(*reader, piece.data(), count);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const auto start = std::chrono::steady_clock::now();
        const cassix::reader::Account account = cassix::reader::FinishReader(*reader);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cassix::tape::Bytes image = header;
        image.insert(image.end(), body.begin(), body.end());
        decoded = !account.programs.empty() && account.programs.front().Image() == image;
        state.SetIterationTime(seconds);
        state.counters["x_realtime"] = static_cast<double>(frames) / cassix::bench::kStereoRate / seconds;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["decoded"] = decoded ? 1 : 0;
}

BENCHMARK(ReaderStereo)->Name("Reader/stereo_44k_body_65535")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
