/*
 * Builds a synthetic recording by appending to byte vectors, stage by stage. EncodeTape runs the
 * whole chain: TapePulses lays out two blocks, PulsesToSamples draws each pulse as two flat
 * levels, and WaveFile wraps the samples in chunks. Each stage returns a fresh buffer and shares
 * no state, so a caller can alter the data between stages. Layout values are written as asked,
 * without a check, which lets a caller make damaged tapes on purpose. PatternBytes and MakeHeader
 * supply repeatable input.
 */
#include "cassix/tape_signal.h"

#include <bit>
#include <cstdio>

namespace cassix::tape {
namespace {

// Shifting puts the low byte first whatever the host's byte order: 22050 (0x5622) goes out as 22
// 56 00 00.
void PutLe32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLe16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Writes exactly four bytes, padding a short id with spaces and cutting a long one, so that the
// size field after it stays in place.
void PutId(Bytes& out, const std::string& id) {
    for (size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
}

// An odd length gets no pad byte: three bytes of data make a chunk of 11, and the next one starts
// right after it.
void PutChunk(Bytes& out, const std::string& id, std::span<const uint8_t> data) {
    PutId(out, id);
    PutLe32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

Bytes FormatChunkData(const WaveLayout& layout) {
    Bytes format;
    // Bits are rounded up to whole bytes: two channels of 12 bits give 2 * ((12 + 7) / 8) = 4
    // bytes a frame.
    const uint16_t blockAlign = static_cast<uint16_t>(layout.channels * ((layout.bitsPerSample + 7) / 8));
    PutLe16(format, 1);  // PCM
    PutLe16(format, layout.channels);
    PutLe32(format, layout.rate);
    PutLe32(format, layout.rate * blockAlign);
    PutLe16(format, blockAlign);
    PutLe16(format, layout.bitsPerSample);
    return format;
}

void AppendRun(std::vector<uint8_t>& samples, uint8_t value, size_t count) {
    samples.insert(samples.end(), count, value);
}

}  // namespace

// The bytes FF 01 give 9. The count wraps, so 8192 bytes of FF, with 65,536 one bits, give 0.
uint16_t OnesCount(std::span<const uint8_t> bytes) {
    uint32_t ones = 0;
    for (uint8_t byte : bytes) ones += static_cast<uint32_t>(std::popcount(byte));
    return static_cast<uint16_t>(ones & 0xFFFFu);
}

void AppendPulses(Pulses& pulses, uint8_t kind, size_t count) { pulses.insert(pulses.end(), count, kind); }

// Always nine pulses: the value 5 becomes 1, then 0 0 0 0 0 1 0 1.
void AppendByte(Pulses& pulses, uint8_t value, uint8_t startPulse) {
    pulses.push_back(startPulse);
    for (int bit = 7; bit >= 0; --bit) pulses.push_back(static_cast<uint8_t>((value >> bit) & 1));
}

void AppendCopy(Pulses& pulses, std::span<const uint8_t> bytes, uint16_t checksum) {
    // The first start pulse must be long: it ends the run of short pulses
    // before the block. Later start pulses are long too, as on a real tape.
    for (uint8_t byte : bytes) AppendByte(pulses, byte);
    AppendByte(pulses, static_cast<uint8_t>(checksum >> 8));
    AppendByte(pulses, static_cast<uint8_t>(checksum));
}

void AppendBlock(Pulses& pulses, std::span<const uint8_t> bytes, const BlockLayout& layout) {
    // Counted once, since both copies carry the same bytes. A bad copy differs only in its stored
    // checksum: good + 1 wraps from 65535 to 0, so it can never equal good.
    const uint16_t good = OnesCount(bytes);
    AppendPulses(pulses, 0, layout.gap);
    AppendPulses(pulses, 1, layout.markLong);
    AppendPulses(pulses, 0, layout.markShort);
    pulses.push_back(layout.afterMarkLong ? 1 : 0);
    AppendPulses(pulses, 0, layout.leadShorts);
    AppendCopy(pulses, bytes, layout.badFirstCopy ? static_cast<uint16_t>(good + 1) : good);
    pulses.push_back(layout.afterCopyLong ? 1 : 0);
    AppendPulses(pulses, 0, layout.copyGap);
    AppendCopy(pulses, bytes, layout.badSecondCopy ? static_cast<uint16_t>(good + 1) : good);
}

Pulses TapePulses(std::span<const uint8_t> header, std::span<const uint8_t> body, const TapeLayout& layout) {
    Pulses pulses;
    // Each byte costs 18 pulses, nine in each of two copies, and the 4 stands for two checksum
    // bytes in each of two blocks. The 256 covers marks and small gaps, 148 pulses by default; a
    // larger layout only reallocates.
    pulses.reserve(layout.header.gap + layout.body.gap + 18 * (header.size() + body.size() + 4) + 256);
    AppendBlock(pulses, header, layout.header);
    AppendBlock(pulses, body, layout.body);
    AppendPulses(pulses, 0, layout.tail);
    return pulses;
}

std::vector<uint8_t> PulsesToSamples(const Pulses& pulses, const SignalShape& shape) {
    const uint8_t leading = shape.polarity == 0 ? shape.high : shape.low;
    const uint8_t trailing = shape.polarity == 0 ? shape.low : shape.high;
    std::vector<uint8_t> samples;
    // An index equal to the pulse count gives the offset past the last pulse, which is the exact
    // length of the output.
    samples.reserve(SampleOffsetOf(pulses, pulses.size(), shape));
    AppendRun(samples, 128, shape.leadIn);
    for (uint8_t pulse : pulses) {
        const PulseShape& form = pulse != 0 ? shape.longPulse : shape.shortPulse;
        AppendRun(samples, leading, form.leading);
        AppendRun(samples, trailing, form.trailing);
    }
    return samples;
}

// Must add up the same widths as PulsesToSamples writes. For pulses 1 0 1 and index 2, the default
// shape gives 21 + 11 = 32. An index past the end gives the total length.
size_t SampleOffsetOf(const Pulses& pulses, size_t index, const SignalShape& shape) {
    const size_t longWidth = shape.longPulse.leading + shape.longPulse.trailing;
    const size_t shortWidth = shape.shortPulse.leading + shape.shortPulse.trailing;
    size_t offset = shape.leadIn;
    for (size_t i = 0; i < index && i < pulses.size(); ++i) offset += pulses[i] != 0 ? longWidth : shortWidth;
    return offset;
}

Bytes WaveFile(std::span<const uint8_t> samples, const WaveLayout& layout) {
    Bytes body;
    PutId(body, layout.wave);
    const Bytes format = FormatChunkData(layout);
    // dataSize changes only the size field, and all samples are still written. Zero is taken
    // literally; only a negative value means the true size.
    auto putData = [&] {
        PutId(body, "data");
        const uint32_t size =
            layout.dataSize < 0 ? static_cast<uint32_t>(samples.size()) : static_cast<uint32_t>(layout.dataSize);
        PutLe32(body, size);
        body.insert(body.end(), samples.begin(), samples.end());
    };
    // With the data first there is no place between format and data, so layout.before is used only
    // in the other branch.
    if (layout.dataBeforeFormat) {
        putData();
        if (layout.writeFormat) PutChunk(body, "fmt ", format);
    } else {
        if (layout.writeFormat) PutChunk(body, "fmt ", format);
        for (const ExtraChunk& chunk : layout.before) PutChunk(body, chunk.id, chunk.data);
        putData();
    }
    for (const ExtraChunk& chunk : layout.after) PutChunk(body, chunk.id, chunk.data);

    Bytes file;
    file.reserve(body.size() + 8);
    PutId(file, layout.riff);
    // body already includes the WAVE id, so this is the file's length less the eight bytes of id
    // and size, true even when dataSize is not.
    PutLe32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes PatternBytes(size_t count, uint32_t seed) {
    Bytes bytes(count);
    // Unsigned arithmetic wraps, so a seed gives the same bytes everywhere, and the odd multiplier
    // gives different seeds different starting states.
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (uint8_t& byte : bytes) {
        // xorshift32: cheap, repeatable, and covers every byte value.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

Bytes MakeHeader(uint16_t bodyLength, uint32_t seed) {
    Bytes header = PatternBytes(kHeaderBytes, seed);
    // Written over the pattern, low byte first: a length of 1000 (0x03E8) is stored as E8 03.
    header[rules::kBodyLengthOffset] = static_cast<uint8_t>(bodyLength);
    header[rules::kBodyLengthOffset + 1] = static_cast<uint8_t>(bodyLength >> 8);
    return header;
}

// Only the pointer is passed on, so header must hold at least both length bytes.
uint16_t BodyLengthOf(std::span<const uint8_t> header) {
    return rules::BodyLengthOf(header.data());
}

Bytes EncodeTape(std::span<const uint8_t> header, std::span<const uint8_t> body, const TapeLayout& layout,
                 const SignalShape& shape, const WaveLayout& wave) {
    return WaveFile(PulsesToSamples(TapePulses(header, body, layout), shape), wave);
}

bool WriteBytes(const std::string& path, std::span<const uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // An empty span may have no storage, and fwrite takes no null pointer.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that it runs even after a failed write. It also flushes buffered data,
    // so its own failure counts too.
    return std::fclose(file) == 0 && written;
}

bool ReadBytes(std::FILE* file, Bytes& bytes) {
    bytes.clear();
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error, and ferror tells them apart. After an
    // error, bytes keeps what was read before it.
    return std::ferror(file) == 0;
}

// If the file does not open, bytes keeps its old contents, as only the other overload clears it.
bool ReadBytes(const std::string& path, Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    const bool ok = ReadBytes(file, bytes);
    std::fclose(file);
    return ok;
}

}  // namespace cassix::tape
