// The writer's 8-bit recording at 22,050 a second made into a 44.1 kHz
// stereo float one, piece by piece, as a user's converted dump would come:
// each added sample is the mean of its neighbours, the right channel lags
// the left by a sample, and white noise of a given level is added to each
// channel on its own.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace cassix::bench {

inline constexpr double kStereoRate = 44100.0;

struct StereoRecording {
    std::vector<uint8_t> samples;  // the writer's, at 22,050 a second
    double noiseRms = 0;
    uint64_t noiseState = 1;

    size_t Frames() const { return samples.size() * 2; }

    // Frames first to first + count, interleaved, into out.
    void Render(size_t first, size_t count, std::vector<float>& out) {
        out.resize(count * 2);
        for (size_t f = 0; f < count; ++f) {
            out[2 * f] = Value(first + f) + Noise();
            out[2 * f + 1] = (first + f > 0 ? Value(first + f - 1) : 0.0f) + Noise();
        }
    }

private:
    float Value(size_t frame) const {
        const size_t i = frame / 2;
        const float a = (static_cast<float>(samples[i]) - 128.0f) / 128.0f;
        if (frame % 2 == 0 || i + 1 >= samples.size()) return a;
        return 0.5f * (a + (static_cast<float>(samples[i + 1]) - 128.0f) / 128.0f);
    }
    double Uniform() {
        noiseState = noiseState * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(noiseState >> 11) + 0.5) / 9007199254740992.0;
    }
    float Noise() {
        if (noiseRms == 0) return 0.0f;
        const double gauss = std::sqrt(-2.0 * std::log(Uniform())) * std::cos(2.0 * std::numbers::pi * Uniform());
        return static_cast<float>(noiseRms * gauss);
    }
};

}  // namespace cassix::bench
