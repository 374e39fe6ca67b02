// Bytes, gaps, tape marks and blocks with their 1-bit counts and second
// copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoder/blocks.h"
#include "decoder/test_seams.h"
#include "platform/codes.h"
#include "cassix/tape_signal.h"

namespace {

using cassix::DecoderContext;
using cassix::TapeRecord;
using cassix::tape::AppendPulses;
using cassix::tape::Bytes;
using cassix::tape::Pulses;

// Narrow pulses keep the recordings of the large cases small: with one
// sample skipped the decision sample is the third, inside a long pulse's
// leading run and inside a short one's trailing run, which must go on past
// it so that the next edge is still ahead.
cassix::tape::SignalShape Compact() {
    cassix::tape::SignalShape shape;
    shape.longPulse = {3, 2};
    shape.shortPulse = {1, 3};
    return shape;
}

// The decoder's first pulse is only stepped into, so every signal starts
// with one pulse the tests do not count.
struct Signal {
    explicit Signal(const Pulses& given) : pulses(given.size() + 1, 0) {
        std::copy(given.begin(), given.end(), pulses.begin() + 1);
        samples = cassix::tape::PulsesToSamples(pulses, Compact());
    }
    // Offset of the first sample of given pulse number index.
    size_t OffsetOf(size_t index) const { return cassix::tape::SampleOffsetOf(pulses, index + 1, Compact()); }
    // A context over the first cut samples.
    DecoderContext Context(size_t cut = SIZE_MAX) const {
        DecoderContext context;
        std::memset(&context, 0, sizeof context);
        context.cursor = samples.data();
        context.end = samples.data() + std::min(cut, samples.size());
        context.threshold = 20;
        context.skipCount = 1;
        return context;
    }
    Pulses pulses;
    std::vector<uint8_t> samples;
};

TEST(Bytes, StartPulseAndEightBitsMostSignificantFirst) {
    for (const uint8_t value : Bytes{0x00, 0xFF, 0xA5, 0x01, 0x80, 0x3C}) {
        SCOPED_TRACE(int{value});
        Pulses pulses;
        cassix::tape::AppendByte(pulses, value);
        AppendPulses(pulses, 1, 1);  // the next byte's start pulse
        AppendPulses(pulses, 0, 2);
        const Signal signal(pulses);

        DecoderContext context = signal.Context();
        ASSERT_TRUE(cassix::StepPulse(context));  // onto the start pulse's edge
        uint32_t ones = 10;
        EXPECT_EQ(cassix::ReadByte(context, ones), value);
        EXPECT_EQ(ones, 10u + static_cast<uint32_t>(std::popcount(value)));
        // Just past the edge of the next start pulse.
        EXPECT_EQ(context.cursor - signal.samples.data(), static_cast<ptrdiff_t>(signal.OffsetOf(9) + 1));

        // Without that edge the byte is not complete.
        DecoderContext cut = signal.Context(signal.OffsetOf(9));
        ASSERT_TRUE(cassix::StepPulse(cut));
        EXPECT_EQ(cassix::ReadByte(cut, ones), -1);
    }
}

// Gap, mark, the unexamined pulse, two copies of a block, a short tail.
Pulses TwoCopies(const Bytes& first, uint16_t firstSum, const Bytes& second, uint16_t secondSum,
                 uint8_t unexamined = 0) {
    Pulses pulses;
    AppendPulses(pulses, 0, 100);
    AppendPulses(pulses, 1, 20);
    AppendPulses(pulses, 0, 20);
    AppendPulses(pulses, unexamined, 1);
    AppendPulses(pulses, 0, 3);
    cassix::tape::AppendCopy(pulses, first, firstSum);
    AppendPulses(pulses, unexamined, 1);
    AppendPulses(pulses, 0, 5);
    cassix::tape::AppendCopy(pulses, second, secondSum);
    AppendPulses(pulses, 0, 4);
    return pulses;
}

TEST(Blocks, ChecksumFallsBackOnTheSecondCopy) {
    const Bytes a = {0x10, 0x32, 0x54};
    const Bytes b = {0x76, 0x98, 0xBA};
    const uint16_t sumA = cassix::tape::OnesCount(a);
    const uint16_t sumB = cassix::tape::OnesCount(b);
    struct Case {
        const char* name;
        Pulses pulses;
        uint32_t result;
        Bytes bytes;  // what the destination holds afterwards
    };
    const Case cases[] = {
        {"first copy good", TwoCopies(a, sumA, b, 0), 0, a},
        {"first copy bad", TwoCopies(a, static_cast<uint16_t>(sumA + 1), b, sumB), 0, b},
        {"both copies bad", TwoCopies(a, 0, b, 0), cassix::kErrorInvalidData, b},
        // Neither unexamined pulse is taken as a start pulse, long or not.
        {"long unexamined pulses", TwoCopies(a, 0, b, sumB, 1), 0, b},
        // 0xFF and 0x01 hold nine 1 bits: stored high byte first.
        {"sum 9 as 0x00 0x09", TwoCopies({0xFF, 0x01}, 0x0009, {0, 0}, 1), 0, {0xFF, 0x01}},
        {"sum 9 as 0x09 0x00", TwoCopies({0xFF, 0x01}, 0x0900, {0xFF, 0x01}, 0x0900), cassix::kErrorInvalidData,
         {0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Signal signal(c.pulses);
        DecoderContext context = signal.Context();
        Bytes destination(c.bytes.size(), 0xEE);
        EXPECT_EQ(cassix::ReadBlock(context, 20, 20, destination.data(), static_cast<uint32_t>(destination.size())),
                  c.result);
        EXPECT_EQ(destination, c.bytes);
    }
}

struct PulseRun {
    uint8_t kind;
    size_t count;
};

// The runs, then the unexamined pulse and a block of zero bytes, whose
// pulses hold no run long enough to pass for a mark.
Pulses MarkSearch(const std::vector<PulseRun>& runs) {
    Pulses pulses;
    for (const PulseRun& run : runs) AppendPulses(pulses, run.kind, run.count);
    AppendPulses(pulses, 0, 1);
    const Bytes zeros(4, 0);
    cassix::tape::AppendCopy(pulses, zeros, 0);
    AppendPulses(pulses, 0, 6);
    return pulses;
}

TEST(TapeMarks, GapAndRunsDecideWhereTheMarkIs) {
    struct Case {
        int longRun;
        int shortRun;
        std::vector<PulseRun> runs;
        uint32_t result;  // 259: no mark found before the samples end
    };
    const uint32_t found = 0;
    const uint32_t missed = cassix::kErrorNoMoreItems;
    const Case cases[] = {
        // A run of R long pulses is a mark exactly when R mod (L + 1) == L.
        {20, 20, {{0, 100}, {1, 19}, {0, 20}}, missed},
        {20, 20, {{0, 100}, {1, 20}, {0, 20}}, found},
        {20, 20, {{0, 100}, {1, 21}, {0, 20}}, missed},
        {20, 20, {{0, 100}, {1, 40}, {0, 20}}, missed},
        {20, 20, {{0, 100}, {1, 41}, {0, 20}}, found},
        {20, 20, {{0, 100}, {1, 62}, {0, 20}}, found},
        {20, 20, {{0, 100}, {1, 83}, {0, 20}}, found},
        // The long pulse breaking into the short run is not counted.
        {40, 40, {{0, 100}, {1, 40}, {0, 3}, {1, 41}, {0, 40}}, found},
        {40, 40, {{0, 100}, {1, 40}, {0, 3}, {1, 40}, {0, 40}}, missed},
        // 99 short pulses are no gap; more than 100 are.
        {40, 40, {{0, 99}, {1, 40}, {0, 40}}, missed},
        {40, 40, {{0, 100}, {1, 40}, {0, 40}}, found},
        {40, 40, {{0, 700}, {1, 40}, {0, 40}}, found},
        // A long pulse in the gap starts its count again; after the gap any
        // number of short pulses may come before the mark.
        {40, 40, {{0, 60}, {1, 1}, {0, 60}, {1, 40}, {0, 40}}, missed},
        {40, 40, {{0, 100}, {1, 1}, {0, 60}, {1, 40}, {0, 40}}, found},
        // A mark before the gap does not count.
        {20, 20, {{1, 20}, {0, 20}, {0, 100}}, missed},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const PulseRun& run : c.runs) name += std::to_string(run.count) + (run.kind != 0 ? "L " : "S ");
        SCOPED_TRACE(name);
        const Signal signal(MarkSearch(c.runs));
        DecoderContext context = signal.Context();
        Bytes destination(4, 0xEE);
        EXPECT_EQ(cassix::ReadBlock(context, c.longRun, c.shortRun, destination.data(), 4), c.result);
        if (c.result == found) {
            EXPECT_EQ(destination, Bytes(4, 0));
        }
    }
}

// A mark, and a block, end only where the samples reach the edge of the
// pulse after their last pulse; every earlier end reports the end.
TEST(TapeMarks, MarkAndBlockNeedTheEdgeAfterTheirLastPulse) {
    Pulses pulses;
    AppendPulses(pulses, 0, 100);
    AppendPulses(pulses, 1, 20);
    AppendPulses(pulses, 0, 20);
    const size_t afterMark = pulses.size();
    AppendPulses(pulses, 0, 2);
    const Bytes bytes = {0xC3, 0x5A};
    cassix::tape::AppendCopy(pulses, bytes, cassix::tape::OnesCount(bytes));
    const size_t afterBlock = pulses.size();
    AppendPulses(pulses, 0, 3);
    const Signal signal(pulses);

    const size_t markEdge = signal.OffsetOf(afterMark);
    DecoderContext beforeEdge = signal.Context(markEdge);
    EXPECT_EQ(cassix::FindTapeMark(beforeEdge, 20, 20), cassix::kErrorNoMoreItems);
    DecoderContext atEdge = signal.Context(markEdge + 1);
    EXPECT_EQ(cassix::FindTapeMark(atEdge, 20, 20), 0u);
    EXPECT_EQ(atEdge.cursor, atEdge.end);

    const size_t blockEdge = signal.OffsetOf(afterBlock);
    for (size_t cut = 0; cut <= blockEdge + 1; ++cut) {
        DecoderContext context = signal.Context(cut);
        Bytes destination(2);
        const uint32_t expected = cut > blockEdge ? 0 : cassix::kErrorNoMoreItems;
        ASSERT_EQ(cassix::ReadBlock(context, 20, 20, destination.data(), 2), expected) << "cut at " << cut;
    }
}

TEST(Blocks, ShortPulsesBeforeTheFirstStartPulseArePassedOver) {
    for (const size_t leadShorts : {size_t{0}, size_t{1}, size_t{300}}) {
        SCOPED_TRACE(leadShorts);
        const Bytes bytes = cassix::tape::PatternBytes(16, 4);
        cassix::tape::BlockLayout layout;
        layout.gap = 100;
        layout.leadShorts = leadShorts;
        Pulses pulses;
        cassix::tape::AppendBlock(pulses, bytes, layout);
        const Signal signal(pulses);
        DecoderContext context = signal.Context();
        Bytes destination(bytes.size());
        EXPECT_EQ(cassix::ReadBlock(context, 40, 40, destination.data(), 16), 0u);
        EXPECT_EQ(destination, bytes);
    }
}

std::unique_ptr<TapeRecord> NewRecord() { return std::make_unique<TapeRecord>(); }

TEST(Blocks, BodyLengthComesFromTheHeader) {
    for (const uint16_t length : {uint16_t{0}, uint16_t{513}, uint16_t{65535}}) {
        SCOPED_TRACE(length);
        const Bytes header = cassix::tape::MakeHeader(length, 11);
        // All 1 bits: 65,535 bytes of them count past 16 bits.
        const Bytes body(length, 0xFF);
        cassix::tape::TapeLayout layout;
        layout.header.gap = 200;
        layout.body.gap = 150;
        const Signal signal(cassix::tape::TapePulses(header, body, layout));
        DecoderContext context = signal.Context();
        const auto record = NewRecord();
        ASSERT_EQ(cassix::ReadHeader(context, *record), 0u);
        EXPECT_EQ(Bytes(record->header, record->header + 128), header);
        ASSERT_EQ(cassix::ReadBody(context, *record), 0u);
        EXPECT_EQ(record->bodyLength, length);
        EXPECT_TRUE(record->bodyValid);
        EXPECT_EQ(Bytes(record->body, record->body + length), body);
    }
}

TEST(Blocks, FailedBodyKeepsLengthZero) {
    const Bytes header = cassix::tape::MakeHeader(40, 5);
    const Bytes body = cassix::tape::PatternBytes(40, 5);
    cassix::tape::TapeLayout bad;
    bad.header.gap = bad.body.gap = 150;
    bad.body.badFirstCopy = bad.body.badSecondCopy = true;
    Pulses headerOnly;
    cassix::tape::AppendBlock(headerOnly, header, bad.header);
    struct Case {
        const char* name;
        Pulses pulses;
        uint32_t body;
    };
    const Case cases[] = {
        {"body fails its checksum twice", cassix::tape::TapePulses(header, body, bad), cassix::kErrorInvalidData},
        {"samples end before the body's gap", headerOnly, cassix::kErrorNoMoreItems},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Signal signal(c.pulses);
        DecoderContext context = signal.Context();
        const auto record = NewRecord();
        ASSERT_EQ(cassix::ReadHeader(context, *record), 0u);
        EXPECT_EQ(cassix::ReadBody(context, *record), c.body);
        EXPECT_EQ(record->bodyLength, 0u);
        EXPECT_FALSE(record->bodyValid);
    }
}

}  // namespace
