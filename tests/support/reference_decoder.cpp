/*
 * Turns raw samples into tape blocks, each layer pulling from the one below: samples become
 * levels, levels pulses, pulses bits and bytes, and bytes checksummed blocks. All state sits in
 * the Decoder passed by reference, and its cursor moves only forward, so each call starts where
 * the last one stopped. Running out of samples rises as kEnd and leaves the block functions as
 * kNoMoreItems. ReadHeader must succeed before ReadBody, whose length comes from the header.
 */
#include "reference_decoder.h"

namespace cassix::reference {
namespace {

// Polarity 0 leads with the high level; the library reads every other value
// as 1, and so does this.
int Leading(const Decoder& decoder) { return decoder.polarity == 0 ? 1 : 0; }

// Reads levels until one equals wanted; that sample is consumed.
bool ReadUntil(Decoder& decoder, int wanted) {
    for (;;) {
        const int level = ReadLevel(decoder);
        if (level == kEnd) return false;
        if (level == wanted) return true;
    }
}

}  // namespace

// With a threshold of 6, samples up to 122 are low, from 134 on high, and 123 to 133 fall in the
// dead band, which never updates lastLevel.
int ReadLevel(Decoder& decoder) {
    if (decoder.cursor >= decoder.end) return kEnd;
    const int64_t sample = *decoder.cursor;
    ++decoder.cursor;
    // Signed comparisons, wide enough for any threshold.
    if (sample <= 128 - int64_t{decoder.threshold}) {
        decoder.lastLevel = 0;
        return 0;
    }
    if (sample >= 128 + int64_t{decoder.threshold}) {
        decoder.lastLevel = 1;
        return 1;
    }
    if (decoder.holdMode == 1) return decoder.lastLevel;
    // The library reads every dead-band level but 0 as 1.
    return decoder.deadBandLevel == 0 ? 0 : 1;
}

bool SkipSamples(Decoder& decoder) {
    for (int32_t i = 0; i < decoder.skipCount; ++i) {
        if (ReadLevel(decoder) == kEnd) return false;
    }
    return true;
}

bool StepPulse(Decoder& decoder) {
    const int leading = Leading(decoder);
    if (!ReadUntil(decoder, 1 - leading)) return false;
    return ReadUntil(decoder, leading);
}

// StepPulse has consumed the first leading sample, so a skipCount of 6 makes the eighth sample
// decide: still at the leading level means long.
int ReadPulse(Decoder& decoder) {
    if (!StepPulse(decoder)) return kEnd;
    if (!SkipSamples(decoder)) return kEnd;
    const int decision = ReadLevel(decoder);
    if (decision == kEnd) return kEnd;
    return decision == Leading(decoder) ? 1 : 0;
}

int ReadByte(Decoder& decoder, uint32_t& ones) {
    int value = 0;
    for (int i = 0; i < 8; ++i) {
        value <<= 1;
        const int pulse = ReadPulse(decoder);
        if (pulse == kEnd) return kEnd;
        if (pulse == 1) {
            value |= 1;
            ++ones;
        }
    }
    // A ninth pulse closes the byte and is stepped over without being judged.
    if (!StepPulse(decoder)) return kEnd;
    return value;
}

uint32_t FindTapeMark(Decoder& decoder, int longRun, int shortRun) {
    int count = 0;
    while (count < 100) {
        const int pulse = ReadPulse(decoder);
        if (pulse == kEnd) return kNoMoreItems;
        count = pulse == 0 ? count + 1 : 0;
    }
    int longs = 0;
    for (;;) {
        // Step 2: the long run.
        while (longs < longRun) {
            const int pulse = ReadPulse(decoder);
            if (pulse == kEnd) return kNoMoreItems;
            longs = pulse == 1 ? longs + 1 : 0;
        }
        // Step 3: the short run; a long pulse goes back to step 2 with the
        // long count at 0.
        int shorts = 0;
        bool again = false;
        while (shorts < shortRun) {
            const int pulse = ReadPulse(decoder);
            if (pulse == kEnd) return kNoMoreItems;
            if (pulse == 1) {
                again = true;
                break;
            }
            ++shorts;
        }
        if (!again) break;
        longs = 0;
    }
    // One pulse after the short run is passed over before the data.
    return StepPulse(decoder) ? kOk : kNoMoreItems;
}

uint32_t ReadBlock(Decoder& decoder, int longRun, int shortRun, uint8_t* destination, uint32_t length) {
    if (FindTapeMark(decoder, longRun, shortRun) != kOk) return kNoMoreItems;
    int copy = 1;
    for (;;) {
        for (;;) {
            const int pulse = ReadPulse(decoder);
            if (pulse == kEnd) return kNoMoreItems;
            if (pulse == 1) break;
        }
        uint32_t ones = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const int value = ReadByte(decoder, ones);
            if (value == kEnd) return kNoMoreItems;
            destination[i] = static_cast<uint8_t>(value);
        }
        // Taken before the checksum bytes are read, since ReadByte adds their one bits to ones
        // too; 65,537 ones give 1.
        const uint32_t sum = ones % 65536;
        const int hi = ReadByte(decoder, ones);
        if (hi == kEnd) return kNoMoreItems;
        const int lo = ReadByte(decoder, ones);
        if (lo == kEnd) return kNoMoreItems;
        if (sum == static_cast<uint32_t>(hi) * 256 + static_cast<uint32_t>(lo)) return kOk;
        if (copy == 2) return kInvalidData;
        // The second copy is read over the first in destination, after its own start pulse.
        copy = 2;
    }
}

uint32_t ReadHeader(Decoder& decoder, Record& record) {
    return ReadBlock(decoder, 40, 40, record.header, 128);
}

uint32_t ReadBody(Decoder& decoder, Record& record) {
    // Low byte first: 0x90 and 0x01 give 144 + 256 = 400. The largest, 65,535, fits in body.
    const uint32_t length = static_cast<uint32_t>(record.header[18]) + static_cast<uint32_t>(record.header[19]) * 256u;
    const uint32_t result = ReadBlock(decoder, 20, 20, record.body, length);
    if (result == kOk) record.bodyLength = length;
    return result;
}

}  // namespace cassix::reference
