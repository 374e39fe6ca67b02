// The tape-signal writer: turns tape files (a 128-byte header and a body)
// into the recording the library decodes, in three layers that tests and the
// recording tool can each enter where they need to:
//
//   bytes  -> pulses   gaps, tape marks, blocks with their 1-bit counts and
//                      second copies (AppendBlock, TapePulses)
//   pulses -> samples  pulse shapes, levels and polarity (PulsesToSamples)
//   samples -> RIFF    the WAVE container, well formed or deliberately not
//                      (WaveFile)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cassix/rules/tape_header.h"

namespace cassix::tape {

using rules::kHeaderBytes;
using rules::kLargestBody;

// One entry per pulse: 1 for long (a 1 bit), 0 for short (a 0 bit).
using Pulses = std::vector<uint8_t>;
using Bytes = std::vector<uint8_t>;

// The number of 1 bits in bytes, modulo 65,536: a block's checksum.
uint16_t OnesCount(std::span<const uint8_t> bytes);

void AppendPulses(Pulses& pulses, uint8_t kind, size_t count);

// A start pulse and eight data pulses, most significant bit first.
void AppendByte(Pulses& pulses, uint8_t value, uint8_t startPulse = 1);

// One copy of a block: its bytes and the two checksum bytes, high first.
void AppendCopy(Pulses& pulses, std::span<const uint8_t> bytes, uint16_t checksum);

struct BlockLayout {
    size_t gap = 22000;     // short pulses before the mark
    size_t markLong = 40;   // the mark: long pulses, then short ones
    size_t markShort = 40;
    size_t leadShorts = 0;  // short pulses between the unexamined pulse and the first byte
    size_t copyGap = 8;     // short pulses after the unexamined pulse between the copies
    // The pulses the format leaves unexamined, after the mark and after the
    // first copy, may be of either kind; other writers make both.
    bool afterMarkLong = false;
    bool afterCopyLong = false;
    bool badFirstCopy = false;   // store a wrong checksum in the first copy
    bool badSecondCopy = false;  // and in the second
};

// Gap, mark, the unexamined pulse, the first copy, the unexamined pulse, the
// second copy.
void AppendBlock(Pulses& pulses, std::span<const uint8_t> bytes, const BlockLayout& layout);

struct TapeLayout {
    BlockLayout header{22000, 40, 40};
    BlockLayout body{11000, 20, 20};
    size_t tail = 8;  // short pulses after the body, so that its last pulse ends
};

// The whole tape: header block, then body block. The body's length is
// whatever body holds; the header is written as given.
Pulses TapePulses(std::span<const uint8_t> header, std::span<const uint8_t> body,
                  const TapeLayout& layout = {});

struct PulseShape {
    size_t leading;   // samples at the leading level
    size_t trailing;  // samples at the trailing level
};

struct SignalShape {
    PulseShape longPulse{10, 11};
    PulseShape shortPulse{5, 6};
    uint8_t high = 200;
    uint8_t low = 56;
    int polarity = 0;    // 0: pulses lead with the high level; 1: with the low one
    size_t leadIn = 0;   // samples of the centre value 128 before the first pulse
};

std::vector<uint8_t> PulsesToSamples(const Pulses& pulses, const SignalShape& shape = {});

// Offset of the first sample of pulse number index in PulsesToSamples' output.
size_t SampleOffsetOf(const Pulses& pulses, size_t index, const SignalShape& shape = {});

struct ExtraChunk {
    std::string id;  // four characters
    Bytes data;      // any size, odd ones included; never padded
};

struct WaveLayout {
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bitsPerSample = 8;
    std::string riff = "RIFF";
    std::string wave = "WAVE";
    bool writeFormat = true;
    bool dataBeforeFormat = false;
    std::vector<ExtraChunk> before;  // chunks between the format and the data chunk
    std::vector<ExtraChunk> after;   // chunks after the samples
    int64_t dataSize = -1;           // the data chunk's size field; -1: the true size
};

// A RIFF WAVE file holding samples. The format chunk announces what layout
// says, whatever the samples really are.
Bytes WaveFile(std::span<const uint8_t> samples, const WaveLayout& layout = {});

// A 128-byte header whose bytes 18 and 19 give bodyLength; the other bytes
// follow a pattern seeded by seed, so that headers differ.
Bytes MakeHeader(uint16_t bodyLength, uint32_t seed = 1);

// The body length a 128-byte header gives: its bytes 18 and 19, little-endian.
uint16_t BodyLengthOf(std::span<const uint8_t> header);

// Bytes from a small deterministic generator.
Bytes PatternBytes(size_t count, uint32_t seed);

// Header and body straight to a complete recording.
Bytes EncodeTape(std::span<const uint8_t> header, std::span<const uint8_t> body,
                 const TapeLayout& layout = {}, const SignalShape& shape = {},
                 const WaveLayout& wave = {});

// Whole-file helpers for tests and tools; false on any failure.
bool WriteBytes(const std::string& path, std::span<const uint8_t> bytes);
bool ReadBytes(const std::string& path, Bytes& bytes);
// The rest of an open file (left open), for a caller that opens it itself.
bool ReadBytes(std::FILE* file, Bytes& bytes);

}  // namespace cassix::tape
