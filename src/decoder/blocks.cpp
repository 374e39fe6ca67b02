#include "decoder/blocks.h"

#include <bit>

#include "decoder/block_scans.h"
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

}  // namespace

int ScanReadByte(PulseScanner& scan, uint32_t& ones) {
    PulsePlace place = PlaceOf(scan);
    const int value = ReadByteAt(scan, place, ones);
    SetPlace(scan, place);
    return value;
}

namespace {

// Pulses read a word at a time whose kinds are not yet a whole byte: bit i is
// the kind of the i-th, count of them.
struct PulseQueue {
    uint64_t kinds = 0;
    uint32_t count = 0;
};

// Reads bytes from index on, whole words of pulses at a time, for as long as
// that is certain to give what reading them pulse by pulse would: the same
// conditions as the word-at-a-time gap counting (the word's first pending
// edge after the cursor, no two edges in it closer than skip + 3, every
// decision sample in this word or the next and before the end), and the word
// holding no pulse past the last byte wanted. The kinds of pulses that do not
// yet make a whole byte stay in queue; the scan stands after the last pulse
// taken. Returns the index of the next byte to write.
template <bool kPext>
CASSIX_HOT uint32_t ReadBytesByWords(PulseScanner& scan, uint8_t* destination, uint32_t index, uint32_t count,
                                     uint32_t& ones, PulseQueue& queue) {
    if (!scan.nearDecisions || scan.size < 2 * kWordSamples) return index;
    const size_t lastStart = scan.size - 2 * kWordSamples;
    const uint64_t closeFactor = scan.closeFactor;
    const size_t skip = scan.skip;
    // In registers; the scan is written back before a batch is worked out
    // and on the way out.
    size_t word = scan.word;
    uint64_t edges = scan.pending;
    uint64_t kinds = queue.kinds;
    uint32_t queued = queue.count;
    uint32_t oneBits = 0;
    // Pulses still to be taken: those of the bytes not yet written, less the
    // ones queued.
    uint32_t remaining = (count - index) * kPulsesPerByte - queued;
    // Bytes are taken from the queue only when another word might not fit
    // in it, a few at a time, so that most words pass without a branch that
    // depends on where their bytes end.
    const auto roomy = static_cast<uint32_t>(64 - scan.mostPerWord);
    auto takeBytes = [&] { TakeBytes(destination, index, kinds, queued, oneBits); };
    // The next pulse's edge must lie at or after from. Past the word's last
    // edge it asks for skip + 3 samples even after a start pulse, which
    // needs only two: the close check asks as much within a word.
    size_t from = scan.cursor + 1;
    size_t last = kNoEdge;  // the last edge taken, if any
    while (remaining > 0) {
        const size_t wordStart = scan.batchStart + word * kWordSamples;
        if (wordStart > lastStart) break;
        if (edges != 0) {
            const auto pulses = static_cast<uint32_t>(kPext ? std::popcount(edges) : CountBits(edges));
            const bool irregular = (wordStart + static_cast<size_t>(std::countr_zero(edges)) < from) |
                                   ((edges & (edges * closeFactor)) != 0) | (pulses > remaining);
            if (irregular) break;
            kinds |= KindsAt<kPext>(scan.decisions[word], edges) << queued;
            queued += pulses;
            remaining -= pulses;
            if (queued > roomy) takeBytes();
            last = wordStart + static_cast<size_t>(63 - std::countl_zero(edges));
            from = last + skip + 3;
            edges = 0;
            if (remaining == 0) break;
        }
        if (word + 1 == scan.batchWords) {
            scan.word = word;
            if (scan.sweep) {
                ByteWords state{destination, index, kinds, queued, remaining, oneBits, from, last};
                SweepBytes(scan, state);
                index = state.index;
                kinds = state.kinds;
                queued = state.queued;
                remaining = state.remaining;
                oneBits = state.oneBits;
                from = state.from;
                last = state.last;
                word = scan.word;
                edges = scan.pending;
                continue;
            }
            AdvanceWord(scan);
            word = scan.word;
        } else {
            ++word;
        }
        edges = scan.edges[word];
    }
    takeBytes();
    // The last pulse taken was a start pulse, stepped into, when it completed
    // a byte; a data pulse, read to its decision, if not.
    if (last != kNoEdge) scan.cursor = queued == 0 ? last + 1 : last + skip + 2;
    scan.word = word;
    scan.pending = edges;
    queue.kinds = kinds;
    queue.count = queued;
    ones += oneBits;
    return index;
}

CASSIX_STAGE_LOOP uint32_t ReadBytesByWordsPlain(PulseScanner& scan, uint8_t* destination, uint32_t index,
                                                 uint32_t count, uint32_t& ones, PulseQueue& queue) {
    return ReadBytesByWords<false>(scan, destination, index, count, ones, queue);
}

#if defined(CASSIX_HAVE_PEXT)
__attribute__((target("bmi,bmi2,popcnt,lzcnt"), noinline)) uint32_t ReadBytesByWordsPext(
    PulseScanner& scan, uint8_t* destination, uint32_t index, uint32_t count, uint32_t& ones, PulseQueue& queue) {
    return ReadBytesByWords<true>(scan, destination, index, count, ones, queue);
}
#else
// Without pext the scanner never asks for it; one name keeps the caller plain.
uint32_t ReadBytesByWordsPext(PulseScanner& scan, uint8_t* destination, uint32_t index, uint32_t count,
                              uint32_t& ones, PulseQueue& queue) {
    return ReadBytesByWordsPlain(scan, destination, index, count, ones, queue);
}
#endif

// The rest of a byte of which queue holds the first pulses (at most eight),
// pulse by pulse.
CASSIX_HOT int ReadByteRestAt(PulseScanner& scan, PulsePlace& place, uint32_t& ones, const PulseQueue& queue) {
    int value = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) {
        int pulse = 0;
        if (bit < queue.count) {
            pulse = static_cast<int>((queue.kinds >> bit) & 1);
        } else {
            pulse = ReadPulseAt(scan, place);
            if (pulse == kEndOfSamples) return -1;
        }
        value = value << 1 | pulse;
        ones += static_cast<uint32_t>(pulse);
    }
    if (!StepPulseAt(scan, place)) return -1;
    return value;
}

// Reads count bytes into destination; false at the end of the samples, with
// the bytes read so far in place. Whole words of pulses where the signal is
// regular, pulse by pulse for the byte where it is not.
CASSIX_HOT bool ReadBytes(PulseScanner& scan, uint8_t* destination, uint32_t count, uint32_t& ones) {
    uint32_t index = 0;
    while (index < count) {
        PulseQueue queue;
        index = scan.fastPext ? ReadBytesByWordsPext(scan, destination, index, count, ones, queue)
                              : ReadBytesByWordsPlain(scan, destination, index, count, ones, queue);
        if (index == count) break;
        PulsePlace place = PlaceOf(scan);
        const int value = ReadByteRestAt(scan, place, ones, queue);
        SetPlace(scan, place);
        if (value < 0) return false;
        destination[index++] = static_cast<uint8_t>(value);
    }
    return true;
}

}  // namespace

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

namespace {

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

uint32_t ReadBlock(DecoderContext& context, int longRun, int shortRun, uint8_t* destination,
                   uint32_t length) {
    ScanGuard guard(context);
    return ScanReadBlock(guard.scan, longRun, shortRun, destination, length);
}

uint32_t ReadHeader(DecoderContext& context, TapeRecord& record) {
    return ReadBlock(context, kHeaderMarkLong, kHeaderMarkShort, record.header, kHeaderBytes);
}

uint32_t ReadBody(DecoderContext& context, TapeRecord& record) {
    const uint32_t length = rules::BodyLengthOf(record.header);
    const uint32_t result = ReadBlock(context, kBodyMarkLong, kBodyMarkShort, record.body, length);
    if (result == kErrorSuccess) {
        record.bodyLength = length;
        record.bodyValid = true;
    }
    return result;
}

}  // namespace cassix
