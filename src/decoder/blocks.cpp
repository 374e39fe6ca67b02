#include "decoder/blocks.h"

#include "decoder/levels.h"
#include "decoder/pulse_scanner.h"
#include "platform/codes.h"

namespace cassix {
namespace {

constexpr int kGapPulses = 100;
constexpr int kHeaderMarkLong = 40;
constexpr int kHeaderMarkShort = 40;
constexpr int kBodyMarkLong = 20;
constexpr int kBodyMarkShort = 20;

// A start pulse's edge has just been passed; eight data pulses, most
// significant bit first, then the step into the next byte's start pulse.
CASSIX_HOT int ReadByteAt(PulseScanner& scan, PulsePlace& place, uint32_t& ones) {
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int pulse = ReadPulseAt(scan, place);
        if (pulse == kEndOfSamples) return -1;
        value = value << 1 | pulse;
        ones += static_cast<uint32_t>(pulse);
    }
    // Into the next byte's start pulse, which is never examined.
    if (!StepPulseAt(scan, place)) return -1;
    return value;
}

int ScanReadByte(PulseScanner& scan, uint32_t& ones) {
    PulsePlace place = PlaceOf(scan);
    const int value = ReadByteAt(scan, place, ones);
    SetPlace(scan, place);
    return value;
}

// Reads count bytes into destination; false at the end of the samples, with
// the bytes read so far in place.
CASSIX_HOT bool ReadBytes(PulseScanner& scan, uint8_t* destination, uint32_t count, uint32_t& ones) {
    PulsePlace place = PlaceOf(scan);
    uint32_t i = 0;
    for (; i < count; ++i) {
        const int value = ReadByteAt(scan, place, ones);
        if (value < 0) break;
        destination[i] = static_cast<uint8_t>(value);
    }
    SetPlace(scan, place);
    return i == count;
}

CASSIX_STAGE_LOOP uint32_t ScanFindTapeMark(PulseScanner& scan, int longRun, int shortRun) {
    // The gap is looked for once; after it any number of further short
    // pulses may come before the mark.
    int shorts = 0;
    if (!CountRun(scan, kShortPulse, kGapPulses, shorts)) return kErrorNoMoreItems;
    for (;;) {
        int longs = 0;
        if (!CountRun(scan, kLongPulse, longRun, longs)) return kErrorNoMoreItems;
        bool broken = false;
        for (int count = 0; count < shortRun; ++count) {
            const int pulse = ScanReadPulse(scan);
            if (pulse == kEndOfSamples) return kErrorNoMoreItems;
            // A long pulse breaking into the short run starts the long count
            // again from zero, without counting itself.
            if (pulse == kLongPulse) {
                broken = true;
                break;
            }
        }
        if (!broken) break;
    }
    return ScanStepPulse(scan) ? kErrorSuccess : kErrorNoMoreItems;
}

CASSIX_STAGE_LOOP uint32_t ScanReadBlock(PulseScanner& scan, int longRun, int shortRun, uint8_t* destination,
                                         uint32_t length) {
    if (ScanFindTapeMark(scan, longRun, shortRun) != kErrorSuccess) return kErrorNoMoreItems;
    for (int copy = 1;; ++copy) {
        // Short pulses before the first start pulse are passed over.
        for (;;) {
            const int pulse = ScanReadPulse(scan);
            if (pulse == kEndOfSamples) return kErrorNoMoreItems;
            if (pulse == kLongPulse) break;
        }
        uint32_t ones = 0;
        if (!ReadBytes(scan, destination, length, ones)) return kErrorNoMoreItems;
        const uint32_t sum = ones & 0xFFFFu;
        uint8_t checksum[2];
        if (!ReadBytes(scan, checksum, 2, ones)) return kErrorNoMoreItems;
        if (sum == (uint32_t{checksum[0]} << 8 | checksum[1])) return kErrorSuccess;
        // The second copy is read over the first, without a new mark search.
        if (copy == 2) return kErrorInvalidData;
    }
}

}  // namespace

int ReadByte(ConversionContext& context, uint32_t& ones) {
    ScanGuard guard(context);
    return ScanReadByte(guard.scan, ones);
}

uint32_t FindTapeMark(ConversionContext& context, int longRun, int shortRun) {
    ScanGuard guard(context);
    return ScanFindTapeMark(guard.scan, longRun, shortRun);
}

uint32_t ReadBlock(ConversionContext& context, int longRun, int shortRun, uint8_t* destination,
                   uint32_t length) {
    ScanGuard guard(context);
    return ScanReadBlock(guard.scan, longRun, shortRun, destination, length);
}

uint32_t ReadHeader(ConversionContext& context, TapeRecord& record) {
    return ReadBlock(context, kHeaderMarkLong, kHeaderMarkShort, record.header, kHeaderBytes);
}

uint32_t ReadBody(ConversionContext& context, TapeRecord& record) {
    const uint32_t length = BodyLengthOf(record.header);
    const uint32_t result = ReadBlock(context, kBodyMarkLong, kBodyMarkShort, record.body, length);
    if (result == kErrorSuccess) {
        record.bodyLength = length;
        record.bodyValid = true;
    }
    return result;
}

}  // namespace cassix
