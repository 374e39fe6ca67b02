// The pulses a block stage holds while it reads a block: x in 16 bits and a
// time every few pulses, so that both copies of the longest body (about 1.2
// million pulses) fit in about 3 MB.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stages.h"

namespace cassix::reader {

struct PulseStore {
    static constexpr size_t kStride = 16;        // pulses per stored time
    static constexpr float kScale = 4096.0f;     // x steps per unit: margins to 1/4096

    uint64_t base = 0;            // index of xs[0]; a multiple of kStride
    std::vector<int16_t> xs;
    std::vector<double> starts;   // start of pulse base + kStride * i
    double lastEnd = 0;           // where the last pulse pushed ends

    uint64_t End() const { return base + xs.size(); }

    // Pulses far longer than any of the tape's (silence, a pause), with
    // their exact times: between the stored times a pulse's time is only
    // interpolated, and one such pulse would smear a stretch of seconds.
    struct Stretch {
        uint64_t index;
        double start;
        double end;
    };
    static constexpr float kStretchX = 7.9f;
    std::vector<Stretch> stretches;

    void Push(const Pulse& pulse) {
        if ((End() % kStride) == 0) starts.push_back(pulse.start);
        if (pulse.x > kStretchX) stretches.push_back(Stretch{End(), pulse.start, pulse.start + pulse.duration});
        // Beyond ±8 a pulse is far from either length: silence, a voice.
        const float clamped = std::clamp(pulse.x, -7.99f, 7.99f);
        xs.push_back(static_cast<int16_t>(std::lround(clamped * kScale)));
        lastEnd = pulse.start + pulse.duration;
    }

    // The stretch pushed as pulse i, or null.
    const Stretch* StretchAt(uint64_t i) const {
        for (auto it = stretches.rbegin(); it != stretches.rend(); ++it) {
            if (it->index == i) return &*it;
            if (it->index < i) break;
        }
        return nullptr;
    }

    // i in [base, End()).
    float X(uint64_t i) const { return static_cast<float>(xs[static_cast<size_t>(i - base)]) / kScale; }
    bool Has(uint64_t i) const { return i >= base && i < End(); }
    bool Long(uint64_t i) const { return X(i) > 0.5f; }

    // Where pulse i starts, between the stored times; End() gives the end of
    // the last pulse.
    double Seconds(uint64_t i) const {
        if (xs.empty()) return lastEnd;
        i = std::clamp<uint64_t>(i, base, End());
        const size_t q = static_cast<size_t>((i - base) / kStride);
        if (q >= starts.size()) return lastEnd;
        uint64_t i0 = base + q * kStride;
        double t0 = starts[q];
        uint64_t i1 = i0 + kStride;
        double t1 = 0;
        if (q + 1 < starts.size()) {
            t1 = starts[q + 1];
        } else {
            i1 = End();
            t1 = lastEnd;
        }
        // A stretch between the stored times holds nearly all the time
        // between them: the pulses on either side of it are timed from its
        // exact ends, not spread across it. A pulse before it would
        // otherwise seem to start up to the stretch's length later, and a
        // silence that could hold a lost block measure as nothing.
        const auto byIndex = [](const Stretch& stretch, uint64_t index) { return stretch.index < index; };
        for (auto it = std::lower_bound(stretches.begin(), stretches.end(), i0, byIndex);
             it != stretches.end() && it->index < i1; ++it) {
            if (it->index < i) {
                i0 = it->index + 1;
                t0 = it->end;
            } else {
                i1 = it->index;
                t1 = it->start;
                break;
            }
        }
        if (i1 <= i0) return t0;
        return t0 + (t1 - t0) * static_cast<double>(i - i0) / static_cast<double>(i1 - i0);
    }

    // Forgets the pulses before i (or a few more, to keep the stride).
    void DropBefore(uint64_t i) {
        i = std::min(i, End());
        if (i <= base) return;
        const uint64_t q = (i - base) / kStride;
        if (q == 0) return;
        xs.erase(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(q * kStride));
        starts.erase(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(q));
        base += q * kStride;
        std::erase_if(stretches, [&](const Stretch& stretch) { return stretch.index < base; });
    }
};

}  // namespace cassix::reader
