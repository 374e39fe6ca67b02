/*
 * Builds one damaged tape from a trial number: a drawn image and layout, a slip in one copy of a
 * block, and a burst over the same bytes of the other copy. The image and layout come from
 * grammar's own generators, so a change to the draws here moves the damage but not the tape.
 */
#include "slips.h"

#include <algorithm>
#include <cstdint>

#include "cassix/tape_signal.h"
#include "grammar.h"

namespace cassix::slips {
namespace {

struct Draw {
    uint64_t state;
    explicit Draw(uint64_t seed) : state(seed ^ 0x243F6A8885A308D3ull) {}
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
};

}  // namespace

// The image, layout, slip and burst are all drawn from n.
Trial MakeTrial(size_t n, bool native, bool clean) {
    Trial trial;
    trial.number = n;
    trial.native = native;
    // The two bases lie 0x100000 apart, so native and stereo trials share no seed while n stays
    // below 1,048,576.
    const uint64_t seed = (native ? 0x5100000ull : 0x5200000ull) + n;
    Draw draw(seed);
    const grammar::Drawn drawn = grammar::DrawProgram(seed);
    dumps::Dump& dump = trial.dump;
    dump.layout = grammar::DrawLayout(seed);
    dump.image = drawn.header;
    dump.image.insert(dump.image.end(), drawn.body.begin(), drawn.body.end());
    dump.writerSamples = native;
    dump.format = native ? dumps::Wave8(22050, 1) : dumps::Wave16();
    dump.seed = static_cast<uint32_t>(seed);

    const int block = drawn.body.size() >= 8 ? 1 : 0;
    const size_t bytes = block == 1 ? drawn.body.size() : tape::kHeaderBytes;
    const int copy = static_cast<int>(draw.Below(2));
    // Any byte of the block, its checksum included.
    const size_t byte = draw.Below(bytes + 2);
    dumps::Spot at{block, copy, byte};
    at.pulse = static_cast<int>(draw.Below(9));
    const int count = 1 + static_cast<int>(draw.Below(9));
    const bool lost = draw.Below(2) == 0;
    trial.pulses = lost ? -count : count;
    const int kind = static_cast<int>(draw.Below(3));
    // The other copy unreadable from a few bytes before to a few after.
    const size_t before = 1 + draw.Below(6);
    const size_t after = 1 + draw.Below(6);
    // The test keeps the unsigned subtraction from wrapping: byte 3 with before 5 starts at 0. The
    // end is held to bytes + 2, one past the last byte that can be drawn.
    const dumps::Spot from{block, 1 - copy, byte > before ? byte - before : 0};
    const dumps::Spot to{block, 1 - copy, std::min(byte + after, bytes + 2)};
    const double level = -6.0 + 3.0 * static_cast<double>(draw.Below(4));
    dump.damage = {dumps::Slip(at, trial.pulses, kind), dumps::Burst(from, to, level)};
    // Cleared only after every draw is made, so a clean trial has the same tape as its damaged
    // twin; pulses still holds the count drawn.
    if (clean) dump.damage.clear();
    trial.what = std::string(native ? "native" : "stereo") + " #" + std::to_string(n) + " (" +
                 grammar::ContentName(drawn.content) + ", body " + std::to_string(drawn.body.size()) + " bytes; " +
                 grammar::Describe(dump.layout) + "; " + dumps::Describe(dump.damage) + ")";
    return trial;
}

}  // namespace cassix::slips
