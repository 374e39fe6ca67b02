// The tape reader on a known tape with damage placed anywhere but in the
// second copy of each block. Each record of the input (offset, run, value,
// how) overwrites, adds to or silences a run of up to 32 samples. The
// second copies stay as the writer made them, so a block can always be
// told from them; the tape cannot be forged into another that reads clean.
// Promise: every program the reader settles is the tape's own image.
#include <cstdint>
#include <vector>

#include "cassix/reader.h"
#include "cassix/tape_signal.h"
#include "fuzz_check.h"

namespace {

namespace tape = cassix::tape;

struct KnownTape {
    tape::Bytes image;
    tape::Bytes samples;
    // Samples of the two second copies, [from, to).
    size_t protectedFrom[2];
    size_t protectedTo[2];
};

KnownTape MakeKnownTape() {
    KnownTape known;
    const tape::Bytes header = tape::MakeHeader(40, 3);
    const tape::Bytes body = tape::PatternBytes(40, 9);
    tape::TapeLayout layout;
    layout.header.gap = 300;
    layout.body.gap = 200;
    const tape::Pulses pulses = tape::TapePulses(header, body, layout);
    known.samples = tape::PulsesToSamples(pulses);
    known.image = header;
    known.image.insert(known.image.end(), body.begin(), body.end());
    const auto second = [](size_t blockStart, const tape::BlockLayout& block, size_t bytes) {
        return blockStart + block.gap + block.markLong + block.markShort + 1 + block.leadShorts + 9 * (bytes + 2) + 1 +
               block.copyGap;
    };
    const size_t headerSecond = second(0, layout.header, header.size());
    const size_t bodySecond = second(headerSecond + 9 * (header.size() + 2), layout.body, body.size());
    // From the pulse before each second copy to its last pulse.
    known.protectedFrom[0] = tape::SampleOffsetOf(pulses, headerSecond - 1);
    known.protectedTo[0] = tape::SampleOffsetOf(pulses, headerSecond + 9 * (header.size() + 2));
    known.protectedFrom[1] = tape::SampleOffsetOf(pulses, bodySecond - 1);
    known.protectedTo[1] = tape::SampleOffsetOf(pulses, bodySecond + 9 * (body.size() + 2));
    return known;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const KnownTape known = MakeKnownTape();
    std::vector<uint8_t> samples = known.samples;
    const size_t total = samples.size();
    for (size_t at = 0; at + 4 <= size && at < 4 * 64; at += 4) {
        const size_t offset = (static_cast<size_t>(data[at] | data[at + 1] << 8) * total) >> 16;
        const size_t run = 1 + (data[at + 2] & 31);
        const uint8_t value = data[at + 3];
        const int how = data[at + 2] >> 5;
        const size_t end = offset + run < total ? offset + run : total;
        bool touches = false;
        for (int c = 0; c < 2; ++c) touches = touches || (offset < known.protectedTo[c] && end > known.protectedFrom[c]);
        if (touches) continue;
        for (size_t s = offset; s < end; ++s) {
            if (how < 4) {
                samples[s] = value;
            } else if (how < 6) {
                samples[s] = static_cast<uint8_t>(samples[s] + value);
            } else {
                samples[s] = 128;
            }
        }
    }
    std::vector<float> frames(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) frames[i] = (static_cast<float>(samples[i]) - 128.0f) / 128.0f;
    cassix::reader::ReaderHandle reader = cassix::reader::OpenReader(22050, 1, cassix::reader::Options{});
    FUZZ_REQUIRE(reader != nullptr);
    cassix::reader::FeedFrames(*reader, frames.data(), frames.size());
    const cassix::reader::Account account = cassix::reader::FinishReader(*reader);
    for (const cassix::reader::Program& program : account.programs) {
        if (program.Decoded()) FUZZ_REQUIRE(program.Image() == known.image);
    }
    return 0;
}
