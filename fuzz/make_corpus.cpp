// Writes the seed corpora of the fuzz targets with the tape-signal writer:
// small recordings that decode, and ones that fail in each of the ways the
// library tells apart, so that fuzzing starts from every path.
// usage: make_corpus CORPUS_FOLDER
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"

namespace {

using cassix::tape::Bytes;
namespace fs = std::filesystem;
namespace tape = cassix::tape;

// Short gaps and narrow pulses keep a whole tape near 16 KB. With these
// widths a skip count of 1 makes the third sample of a pulse decide it.
tape::TapeLayout SmallTape() {
    tape::TapeLayout layout;
    layout.header.gap = 110;
    layout.body.gap = 110;
    layout.header.copyGap = 2;
    layout.body.copyGap = 2;
    layout.tail = 2;
    return layout;
}

tape::SignalShape SmallShape() {
    tape::SignalShape shape;
    shape.longPulse = {3, 2};
    shape.shortPulse = {1, 3};
    return shape;
}

void Put(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    fs::create_directories(folder);
    if (!tape::WriteBytes((folder / name).string(), bytes)) {
        std::fprintf(stderr, "cannot write %s\n", (folder / name).string().c_str());
        std::exit(1);
    }
}

void PutLe32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct Settings {
    uint8_t autoMode = 0, polarity = 0, holdMode = 0, splitOutput = 1, deadBandLevel = 0;
    int32_t skipCount = 1;
    int32_t threshold = 20;
};

Bytes WithSettings(const Settings& s, const Bytes& recording) {
    Bytes input{s.autoMode, s.polarity, s.holdMode, s.splitOutput, s.deadBandLevel};
    PutLe32(input, static_cast<uint32_t>(s.skipCount));
    PutLe32(input, static_cast<uint32_t>(s.threshold));
    input.insert(input.end(), recording.begin(), recording.end());
    return input;
}

Bytes Recording(uint16_t bodyLength, uint32_t seed, const tape::TapeLayout& layout, const tape::SignalShape& shape,
                const tape::WaveLayout& wave = {}) {
    const Bytes header = tape::MakeHeader(bodyLength, seed);
    const Bytes body = tape::PatternBytes(bodyLength, seed);
    return tape::EncodeTape(header, body, layout, shape, wave);
}

void Conversion(const fs::path& folder) {
    const tape::TapeLayout layout = SmallTape();
    const tape::SignalShape shape = SmallShape();
    Put(folder, "clean-split", WithSettings({}, Recording(24, 1, layout, shape)));
    Put(folder, "empty-body", WithSettings({}, Recording(0, 2, layout, shape)));

    tape::TapeLayout badCopy = layout;
    badCopy.header.badFirstCopy = true;
    badCopy.body.badFirstCopy = true;
    badCopy.body.badSecondCopy = true;
    Put(folder, "bad-copies", WithSettings({}, Recording(8, 3, badCopy, shape)));

    // Only the ladder's second try reads this one; hold mode on in the
    // settings, which the ladder overrides.
    tape::SignalShape inverted = shape;
    inverted.polarity = 1;
    Settings ladder;
    ladder.autoMode = 1;
    ladder.holdMode = 1;
    ladder.splitOutput = 0;
    Put(folder, "ladder-inverted", WithSettings(ladder, Recording(16, 4, layout, inverted)));

    // Dead-band samples between the levels, read in hold mode.
    tape::SignalShape faint = shape;
    faint.high = 140;
    faint.low = 116;
    faint.leadIn = 5;
    Settings hold;
    hold.holdMode = 1;
    hold.threshold = 6;
    Put(folder, "hold-faint", WithSettings(hold, Recording(12, 5, layout, faint)));

    Bytes cut = Recording(32, 6, layout, shape);
    cut.resize(cut.size() * 3 / 4);
    Settings odd;
    odd.skipCount = -3;
    odd.threshold = -1;
    Put(folder, "truncated-negative", WithSettings(odd, cut));

    tape::WaveLayout extra;
    extra.before.push_back({"LIST", Bytes(7, 'x')});
    extra.dataSize = 0x7FFFFFFF;
    Put(folder, "odd-chunk", WithSettings({}, Recording(4, 7, layout, shape, extra)));
    Put(folder, "empty", WithSettings({}, Bytes{}));
}

void ChunkWalk(const fs::path& folder) {
    const Bytes samples = tape::PatternBytes(24, 9);
    Put(folder, "minimal", tape::WaveFile(samples));
    tape::WaveLayout layout;
    layout.before.push_back({"LIST", Bytes(5, 'a')});
    layout.before.push_back({"fact", Bytes(4, 0)});
    Put(folder, "odd-chunks", tape::WaveFile(samples, layout));
    tape::WaveLayout first;
    first.dataBeforeFormat = true;
    first.channels = 2;
    Put(folder, "data-first", tape::WaveFile(samples, first));
    tape::WaveLayout stereo;
    stereo.channels = 2;
    Put(folder, "stereo", tape::WaveFile(samples, stereo));
    tape::WaveLayout huge;
    huge.before.push_back({"junk", Bytes(3, 1)});
    Bytes oversized = tape::WaveFile(samples, huge);
    // The junk chunk claims the largest size there is.
    oversized[36 + 4] = 0xFF;
    oversized[36 + 5] = 0xFF;
    oversized[36 + 6] = 0xFF;
    oversized[36 + 7] = 0xFF;
    Put(folder, "oversized-chunk", oversized);
    tape::WaveLayout noData;
    noData.riff = "RIFX";
    Put(folder, "rifx", tape::WaveFile(samples, noData));
}

void Message(const fs::path& folder) {
    // code, capacity, flags, then earlier contents of the buffer.
    const uint32_t codes[] = {0, 2, 13, 32, 87, 112, 259, 1006, 0xFFFFFFFF};
    const int32_t capacities[] = {256, 1, 0, 23, -5};
    int n = 0;
    for (uint32_t code : codes) {
        const int32_t capacity = capacities[n % 5];
        Bytes input;
        PutLe32(input, code);
        PutLe32(input, static_cast<uint32_t>(capacity));
        input.push_back(0);
        input.insert(input.end(), {'\r', '\n', 'x'});
        Put(folder, "code-" + std::to_string(code), input);
        ++n;
    }
}

}  // namespace

// The reader's input: rate and sample form, channels and options, piece
// size, then the samples.
Bytes ForReader(uint8_t form, uint8_t options, uint8_t piece, const Bytes& samples) {
    Bytes input{form, options, piece};
    input.insert(input.end(), samples.begin(), samples.end());
    return input;
}

void Reader(const fs::path& folder) {
    const tape::TapeLayout layout = SmallTape();
    tape::SignalShape shape = SmallShape();
    const Bytes header = tape::MakeHeader(24, 5);
    const Bytes body = tape::PatternBytes(24, 5);
    const Bytes samples = tape::PulsesToSamples(tape::TapePulses(header, body, layout), shape);
    Put(folder, "clean-8bit", ForReader(0, 0, 200, samples));
    shape.polarity = 1;
    Put(folder, "inverted-8bit", ForReader(0, 0, 3, tape::PulsesToSamples(tape::TapePulses(header, body, layout), shape)));
    // Two channels, the second a sample late, as float.
    Bytes stereo;
    float previous = 0;
    for (uint8_t sample : samples) {
        const float value = (static_cast<float>(sample) - 128.0f) / 128.0f;
        for (float v : {value, previous}) {
            uint8_t raw[sizeof(float)];
            std::memcpy(raw, &v, sizeof raw);
            stereo.insert(stereo.end(), raw, raw + sizeof raw);
        }
        previous = value;
    }
    stereo.resize(std::min<size_t>(stereo.size(), 16000));
    Put(folder, "stereo-float", ForReader(8, 1, 50, stereo));
    // Fewer bytes than one float.
    Put(folder, "no-whole-float", ForReader(8, 1, 50, Bytes{0}));
}

// The known-tape reader target's input: a drop mask, then records of
// damage (offset low and high, run and kind, value). The side whole; the
// first body removed; the first body and the second header left as
// silence; clicks and dropouts over both copies of the first header.
void ReaderTape(const fs::path& folder) {
    Put(folder, "whole", Bytes{0x00});
    Put(folder, "body-removed", Bytes{0x02});
    Put(folder, "joined-across-silence", Bytes{0x46});
    Put(folder, "clicks", Bytes{0x00, 0x00, 0x10, 0x1f, 0xff, 0x00, 0x20, 0xdf, 0x00, 0x00, 0x38, 0x5f, 0x40, 0x00,
                                0x48, 0xff, 0x80});
}

// The pulse-level reader target's input: layout and content seeds, the
// programs and the jitter, a drop mask, then records of damage (place low
// and high, run, how). One program clean; three; the first body and the
// second header left as silence, or as a pause twice their length; a body
// removed; heavy jitter; a click, a dropout, a lost and a repeated buffer.
void ReaderPulse(const fs::path& folder) {
    Put(folder, "one", Bytes{0x01, 0x00, 0x05, 0x00, 0x00});
    Put(folder, "three", Bytes{0x02, 0x00, 0x07, 0x02, 0x00});
    Put(folder, "joined-across-silence", Bytes{0x03, 0x00, 0x09, 0x01, 0x46});
    Put(folder, "joined-across-pause", Bytes{0x04, 0x00, 0x0b, 0x01, 0xc6});
    Put(folder, "body-removed", Bytes{0x05, 0x00, 0x0d, 0x01, 0x02});
    Put(folder, "jitter", Bytes{0x06, 0x00, 0x0f, 0x0c, 0x00});
    Put(folder, "buffers", Bytes{0x07, 0x00, 0x11, 0x00, 0x00, 0x00, 0x20, 0x40, 0x02, 0x00, 0x30, 0x01, 0x03, 0x00,
                                 0x60, 0x0d, 0x04, 0x00, 0x90, 0x0d, 0x05});
}

// The known-side reader target's input: a drop mask, then records of
// damage (offset low and high, run, value, how). The side whole; one body
// removed; one header silenced with a run of noise over the next body; a
// dropped buffer and a repeated one in the second program; the first
// program's body and the second's header left as silence, where the first
// header and the second body must not make one program.
void ReaderSide(const fs::path& folder) {
    Put(folder, "whole", Bytes{0x00});
    Put(folder, "joined-across-silence", Bytes{0x46});
    Put(folder, "body-removed", Bytes{0x02});
    Put(folder, "header-silenced-noise", Bytes{0x44, 0x00, 0xa8, 0xff, 0xc0, 0x1f});
    Put(folder, "buffers", Bytes{0x00, 0x00, 0x70, 0x63, 0x00, 0x04, 0x00, 0x90, 0x63, 0x00, 0x05});
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus CORPUS_FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    Conversion(root / "conversion");
    ChunkWalk(root / "chunk_walk");
    Message(root / "message");
    Reader(root / "reader");
    ReaderTape(root / "reader_tape");
    ReaderSide(root / "reader_side");
    ReaderPulse(root / "reader_pulse");
    return 0;
}
