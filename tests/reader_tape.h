// Pulse streams for the reader's block stage, made from our own tapes by the
// tape-signal writer: each pulse's x drawn around its kind with seeded
// jitter, and damage applied at pulse level where the layout puts each byte.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "blocks.h"
#include "cassix/reader.h"
#include "cassix/tape_signal.h"
#include "stages.h"

namespace cassix::testing {

// A small seeded generator, the same on every platform.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    size_t Below(size_t n) { return static_cast<size_t>(Uniform() * static_cast<double>(n)); }
    double Normal() {
        const double u = std::max(Uniform(), 1e-12);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * Uniform());
    }
};

inline constexpr double kShortSeconds = 0.0005;
inline constexpr double kLongSeconds = 0.00095;

inline reader::Pulse MakePulse(double start, float x) {
    const double duration = kShortSeconds + static_cast<double>(x) * (kLongSeconds - kShortSeconds);
    return reader::Pulse{start, static_cast<float>(std::max(duration, 0.0001)), static_cast<float>(duration / 2), x, false};
}

// Kinds (0 short, 1 long) to pulses from start on, x jittered by jitter.
inline void AppendKinds(std::vector<reader::Pulse>& out, const tape::Pulses& kinds, Random& random, double jitter) {
    double t = out.empty() ? 0.0 : out.back().start + out.back().duration;
    for (uint8_t kind : kinds) {
        const float x = static_cast<float>(kind + jitter * random.Normal());
        out.push_back(MakePulse(t, x));
        t += out.back().duration;
    }
}

// Start times made consistent with the durations after damage.
inline void Retime(std::vector<reader::Pulse>& pulses, double from = 0) {
    double t = from;
    for (reader::Pulse& pulse : pulses) {
        pulse.start = t;
        t += pulse.duration;
    }
}

// Where a tape's copies begin among its pulses, for a layout's defaults.
struct CopyPlaces {
    size_t header[2];
    size_t body[2];
};

inline CopyPlaces PlacesOf(const tape::TapeLayout& layout, size_t bodyLength, size_t offset = 0) {
    CopyPlaces places{};
    const size_t headerCopy = 9 * (tape::kHeaderBytes + 2);
    const size_t bodyCopy = 9 * (bodyLength + 2);
    places.header[0] = offset + layout.header.gap + layout.header.markLong + layout.header.markShort + 1 +
                       layout.header.leadShorts;
    places.header[1] = places.header[0] + headerCopy + 1 + layout.header.copyGap;
    places.body[0] = places.header[1] + headerCopy + layout.body.gap + layout.body.markLong +
                     layout.body.markShort + 1 + layout.body.leadShorts;
    places.body[1] = places.body[0] + bodyCopy + 1 + layout.body.copyGap;
    return places;
}

// Pulse index of a byte's pulse: bit 0 is its start pulse, 1 to 8 its data
// pulses, most significant first.
inline size_t PulseOf(size_t copyStart, size_t byte, size_t bit) { return copyStart + 9 * byte + bit; }

struct ReadResult {
    std::vector<reader::Program> programs;
    std::vector<reader::Note> notes;
};

// The block stage over pulses, fed in pieces of piece pulses.
inline ReadResult ReadPulses(std::span<const reader::Pulse> pulses, bool firstOnly = false, size_t piece = 4096) {
    reader::BlockReaderHandle blocks = reader::MakeBlockReader(firstOnly);
    for (size_t i = 0; i < pulses.size(); i += piece) {
        reader::PushPulses(*blocks, pulses.subspan(i, std::min(piece, pulses.size() - i)));
    }
    const double end = pulses.empty() ? 0.0 : pulses.back().start + pulses.back().duration;
    ReadResult result;
    reader::FinishBlocks(*blocks, end, result.programs, result.notes);
    return result;
}

}  // namespace cassix::testing
