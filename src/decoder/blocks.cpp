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

CASSIX_HOT int ScanReadByte(PulseScanner& scan, uint32_t& ones) {
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int pulse = ScanReadPulse(scan);
        if (pulse == kEndOfSamples) return -1;
        value = value << 1 | pulse;
        ones += static_cast<uint32_t>(pulse);
    }
    // Into the next byte's start pulse, which is never examined.
    if (!ScanStepPulse(scan)) return -1;
    return value;
}

uint32_t ScanFindTapeMark(PulseScanner& scan, int longRun, int shortRun) {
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

uint32_t ScanReadBlock(PulseScanner& scan, int longRun, int shortRun, uint8_t* destination,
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
        for (uint32_t i = 0; i < length; ++i) {
            const int value = ScanReadByte(scan, ones);
            if (value < 0) return kErrorNoMoreItems;
            destination[i] = static_cast<uint8_t>(value);
        }
        const uint32_t sum = ones & 0xFFFFu;
        const int high = ScanReadByte(scan, ones);
        if (high < 0) return kErrorNoMoreItems;
        const int low = ScanReadByte(scan, ones);
        if (low < 0) return kErrorNoMoreItems;
        if (sum == static_cast<uint32_t>(high * 256 + low)) return kErrorSuccess;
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
