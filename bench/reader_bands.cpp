// Measures the front end's choices (band, hysteresis, levelling before the
// band-pass) on seeded noisy dumps: for each setting and noise level, how
// many of the written pulses came back wrong (lost, split or misjudged) and
// how many dumps came back without a single wrong pulse. Not a test: it
// prints the table the reader's defaults were chosen from.
//
//   cassix_reader_bands [dumps per cell, default 12]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"
#include "front_end.h"
#include "pulse_compare.h"
#include "pulses.h"
#include "writer_recording.h"

namespace {

using cassix::reader::FrontEndSettings;

// One row of the table: the label as printed and the values handed to the front end. The label is
// typed by hand, so it must be changed along with the values.
struct Setting {
    std::string name;
    FrontEndSettings settings;
};

// The writer's high and low levels, 200 and 56, as float: a square wave of
// amplitude 72 / 128.
constexpr double kSignalPower = (72.0 / 128.0) * (72.0 / 128.0);

}  // namespace

int main(int argc, char** argv) {
    const int dumps = argc > 1 ? std::atoi(argv[1]) : 12;
    std::vector<Setting> settings;
    // The band's lower corner comes first and its upper corner second, both as multiples of the
    // short pulse rate: by the labels 0.2 is 400 Hz and 2.2 is 4,400 Hz. All three numbers are
    // doubles, so the compiler will not notice two of them swapped.
    auto add = [&](std::string name, double high, double low, double hysteresis, bool before) {
        settings.push_back({std::move(name), FrontEndSettings{high, low, hysteresis, before}});
    };
    // The base row. The next five change only the band, the four after them only the hysteresis,
    // and the last only where the levelling is done.
    add("0.2-2.2 x short rate (400-4400 Hz), h 0.2", 0.2, 2.2, 0.2, true);
    add("0.25-2.0 (400-4000 Hz), h 0.2", 0.25, 2.0, 0.2, true);
    add("0.15-3.0 (300-6000 Hz), h 0.2", 0.15, 3.0, 0.2, true);
    add("0.1-4.0 (200-8000 Hz), h 0.2", 0.1, 4.0, 0.2, true);
    add("0.2-1.6 (400-3200 Hz), h 0.2", 0.2, 1.6, 0.2, true);
    add("0.2, no low-pass, h 0.2", 0.2, 0.0, 0.2, true);
    add("0.2-2.2, h 0.1", 0.2, 2.2, 0.1, true);
    add("0.2-2.2, h 0.15", 0.2, 2.2, 0.15, true);
    add("0.2-2.2, h 0.25", 0.2, 2.2, 0.25, true);
    add("0.2-2.2, h 0.3", 0.2, 2.2, 0.3, true);
    add("0.2-2.2, h 0.2, levelled after the band only", 0.2, 2.2, 0.2, false);
    const std::vector<double> snrs = {6, 3, 0, -2};

    std::printf("44.1 kHz stereo dumps of a 256-byte body, white noise on each channel; %d dumps a cell\n", dumps);
    std::printf("cells: wrong pulses per 10,000 / dumps without a wrong pulse\n\n%-48s", "setting");
    for (double snr : snrs) std::printf(" %10.0f dB", snr);
    std::printf("\n");
    for (const Setting& setting : settings) {
        std::printf("%-48s", setting.name.c_str());
        for (double snr : snrs) {
            size_t wrong = 0, total = 0;
            int clean = 0;
            for (int d = 0; d < dumps; ++d) {
                // The seed depends on the dump's number alone, so every cell gets the same bodies
                // and the same noise sequence, scaled to its level. Differences down a column
                // therefore come from the setting, not from luck with the noise.
                const auto seed = static_cast<uint32_t>(d + 1);
                const cassix::tape::Bytes body = cassix::tape::PatternBytes(256, seed);
                const cassix::tape::Bytes header = cassix::tape::MakeHeader(256, seed);
                cassix::tape::TapeLayout layout;
                layout.header.gap = 2000;
                layout.body.gap = 1000;
                const cassix::tape::Pulses pulses = cassix::tape::TapePulses(header, body, layout);
                cassix::bench::StereoRecording recording;
                recording.samples = cassix::tape::PulsesToSamples(pulses);
                // Signal power divided by the ratio, then the root: at 6 dB 0.316 / 3.98 gives an
                // RMS of about 0.28, at 0 dB it is 0.5625, the square wave's own amplitude.
                recording.noiseRms = std::sqrt(kSignalPower / std::pow(10.0, snr / 10.0));
                recording.noiseState = seed * 7919u;
                // Where each written pulse starts, in seconds. The offsets count the writer's
                // samples, hence 22,050 here although the recording is rendered at 44,100.
                std::vector<double> starts(pulses.size());
                for (size_t i = 0; i < pulses.size(); ++i) {
                    starts[i] = static_cast<double>(cassix::tape::SampleOffsetOf(pulses, i)) / 22050.0;
                }
                // Both are made anew for each dump, so no filter or timing state carries over from
                // the one before.
                auto frontEnd = cassix::reader::MakeFrontEnd(cassix::bench::kStereoRate, 2, -1, setting.settings);
                auto tracker = cassix::reader::MakePulseTracker(true, 1.0 / cassix::bench::kStereoRate);
                std::vector<cassix::reader::Edge> edges;
                std::vector<cassix::reader::Pulse> read;
                std::vector<float> piece;
                for (size_t at = 0; at < recording.Frames(); at += 8192) {
                    const size_t count = std::min<size_t>(8192, recording.Frames() - at);
                    recording.Render(at, count, piece);
                    cassix::reader::PushFrames(*frontEnd, piece.data(), count, edges);
                    cassix::reader::PushEdges(*tracker, edges, read);
                    // Emptied once the tracker has taken them, so that no edge is pushed twice;
                    // read keeps growing until the dump is compared.
                    edges.clear();
                }
                // The order matters: the front end gives up its last edges first, the tracker
                // takes them, and only then is the tracker flushed.
                cassix::reader::FlushFrontEnd(*frontEnd, edges);
                cassix::reader::PushEdges(*tracker, edges, read);
                cassix::reader::FlushTracker(*tracker, read);
                // The last argument is 0.3 of 11 samples at 22,050 a second: 3.3 samples, or about
                // 0.15 ms.
                const size_t bad =
                    cassix::testing::ComparePulses(pulses, starts, read, 0.3 * 11.0 / 22050.0).mismatches.size();
                wrong += bad;
                total += pulses.size() - 2;
                clean += bad == 0 ? 1 : 0;
            }
            // The rate is taken over the pulses of all the cell's dumps together, not averaged
            // dump by dump: 3 wrong in 20,000 prints as 1.5.
            std::printf(" %7.1f/%-5d", 1e4 * static_cast<double>(wrong) / static_cast<double>(total), clean);
        }
        std::printf("\n");
        // Shows each row as soon as it is finished, even when the output goes to a file or a pipe.
        std::fflush(stdout);
    }
    return 0;
}
