// cassix-encode, then cassix: the image comes back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "program_runner.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

using Args = std::vector<std::string>;

// Decodes the recording dir/NAME.wav with the host options and checks the
// three tape files it writes beside it.
void ExpectTapeFiles(const TempDir& dir, const std::string& name, const TapeImage& tape, const Args& decodeOptions) {
    Args decode = decodeOptions;
    decode.insert(decode.end(), {"--split", dir / (name + ".wav")});
    const RunResult decoded = RunHost(decode);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(Contents(dir / (name + ".csx")), tape.Image());
    EXPECT_EQ(Contents(dir / (name + "_head.dat")), tape.header);
    EXPECT_EQ(Contents(dir / (name + "_body.dat")), tape.body);
}

// Encodes tape with the encoder options into dir/tape.wav.
void Encode(const TempDir& dir, const TapeImage& tape, const Args& encodeOptions) {
    ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
    Args encode = encodeOptions;
    encode.insert(encode.end(), {dir / "in.csx", "-o", dir / "tape.wav"});
    const RunResult encoded = RunEncoder(encode);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
}

// Encodes tape with the encoder options, decodes with the host options, and
// checks the three tape files.
void ExpectRoundTrip(const TapeImage& tape, const Args& encodeOptions, const Args& decodeOptions) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Encode(dir, tape, encodeOptions));
    ExpectTapeFiles(dir, "tape", tape, decodeOptions);
}

class BodySizes : public ::testing::TestWithParam<uint16_t> {};

TEST_P(BodySizes, ImageComesBack) { ExpectRoundTrip(RandomTape(GetParam(), GetParam()), {}, {}); }

INSTANTIATE_TEST_SUITE_P(RoundTrip, BodySizes, ::testing::Values(0, 1, 300, 4321, 65535));

struct SignalCase {
    const char* name;
    Args encode;
    Args decode;
};

void PrintTo(const SignalCase& signalCase, std::ostream* os) { *os << signalCase.name; }

class SignalOptions : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalOptions, ImageComesBack) {
    ExpectRoundTrip(RandomTape(300, 42), GetParam().encode, GetParam().decode);
}

INSTANTIATE_TEST_SUITE_P(
    RoundTrip, SignalOptions,
    ::testing::Values(
        SignalCase{"InvertedPolarity", {"--polarity", "1"}, {"--polarity", "1"}},
        SignalCase{"InvertedPolarityFoundByAuto", {"--polarity", "1"}, {"--auto"}},
        // A tape played fast: the decision must come earlier.
        SignalCase{"ShortPulses", {"--long", "6,6", "--short", "3,3"}, {"--skip", "3"}},
        SignalCase{"LongPulses", {"--long", "20,18", "--short", "9,10"}, {"--skip", "10"}},
        // A short pulse's decision sample (the 8th) must not be its last:
        // the decoder looks for the pulse's end after it.
        SignalCase{"ShortTrailingRuns", {"--long", "10,2", "--short", "5,4"}, {}},
        SignalCase{"LevelsNearTheDeadBand", {"--high", "149", "--low", "107"}, {}},
        SignalCase{"WeakLevelsNarrowDeadBand", {"--high", "138", "--low", "118"}, {"--threshold", "10"}},
        // The decoder counts 100 short pulses; a recording's very first pulse
        // is never counted.
        SignalCase{"ShortestGaps", {"--header-gap", "101", "--body-gap", "100"}, {}},
        SignalCase{"LongGaps", {"--header-gap", "30000", "--body-gap", "20000"}, {}},
        SignalCase{"EveryOptionAtOnce",
                   {"--polarity", "1", "--long", "8,9", "--short", "4,4", "--high", "180", "--low", "70",
                    "--header-gap", "500", "--body-gap", "300"},
                   {"--polarity", "1", "--skip", "4"}}),
    [](const ::testing::TestParamInfo<SignalCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The encoder's options for every choice of a layout.
Args LayoutOptions(const tape::TapeLayout& layout) {
    Args args;
    const auto block = [&args](const std::string& prefix, const tape::BlockLayout& b) {
        const Args more{prefix + "-gap", std::to_string(b.gap),
                        prefix + "-after-mark", b.afterMarkLong ? "long" : "short",
                        prefix + "-lead", std::to_string(b.leadShorts),
                        prefix + "-after-copy", b.afterCopyLong ? "long" : "short",
                        prefix + "-copy-gap", std::to_string(b.copyGap)};
        args.insert(args.end(), more.begin(), more.end());
    };
    block("--header", layout.header);
    block("--body", layout.body);
    return args;
}

struct LayoutCase {
    const char* name;
    tape::TapeLayout layout;
};

void PrintTo(const LayoutCase& layoutCase, std::ostream* os) { *os << layoutCase.name; }

// A block's layout: its gap, then the pulse after its mark and the short
// pulses after that, then the same after its first copy.
tape::BlockLayout Block(size_t gap, size_t mark, bool afterMarkLong, size_t lead, bool afterCopyLong, size_t copyGap) {
    tape::BlockLayout block{gap, mark, mark};
    block.afterMarkLong = afterMarkLong;
    block.leadShorts = lead;
    block.afterCopyLong = afterCopyLong;
    block.copyGap = copyGap;
    return block;
}

tape::TapeLayout Layout(const tape::BlockLayout& header, const tape::BlockLayout& body) {
    tape::TapeLayout layout;
    layout.header = header;
    layout.body = body;
    return layout;
}

class EncodedLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Every layout the format allows is written as asked and read back by the
// library alone, from the first copies and, when they are spoilt, from the
// second ones, which only then is the pulse after a first copy passed over.
TEST_P(EncodedLayouts, LibraryReadsEitherCopy) {
    const TapeImage tape = RandomTape(300, 11);
    tape::TapeLayout layout = GetParam().layout;
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Encode(dir, tape, LayoutOptions(layout)));
    EXPECT_EQ(Contents(dir / "tape.wav"), tape::EncodeTape(tape.header, tape.body, layout));
    ExpectTapeFiles(dir, "tape", tape, {"--exact"});

    layout.header.badFirstCopy = layout.body.badFirstCopy = true;
    // The last byte of the header's second copy steps into the body's gap:
    // its first pulse is never counted, as a recording's first is not.
    layout.body.gap = std::max<size_t>(layout.body.gap, 101);
    ASSERT_TRUE(tape::WriteBytes(dir / "spoilt.wav", tape::EncodeTape(tape.header, tape.body, layout)));
    ExpectTapeFiles(dir, "spoilt", tape, {"--exact"});
}

// The least gaps (a recording's first pulse is never counted), each kind of
// unexamined pulse, and runs of short pulses after them from none to
// thousands, 8 and 9 being a byte's length and one more.
INSTANTIATE_TEST_SUITE_P(
    RoundTrip, EncodedLayouts,
    ::testing::Values(
        LayoutCase{"LongPulsesNoShorts", Layout(Block(101, 40, true, 0, true, 0), Block(100, 20, true, 0, true, 0))},
        LayoutCase{"ShortPulsesNoShorts",
                   Layout(Block(101, 40, false, 0, false, 0), Block(100, 20, false, 0, false, 0))},
        LayoutCase{"OneShortEach", Layout(Block(101, 40, true, 1, false, 1), Block(100, 20, false, 1, true, 1))},
        LayoutCase{"AByteOfShorts", Layout(Block(500, 40, false, 8, true, 9), Block(300, 20, true, 9, false, 8))},
        LayoutCase{"Thousands",
                   Layout(Block(101, 40, true, 3000, true, 2500), Block(100, 20, false, 4000, true, 3500))}),
    [](const ::testing::TestParamInfo<LayoutCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The options must reach the signal: a header gap the library cannot accept
// makes its reading fail.
TEST(EncoderOptions, GapBelowTheDecodersMinimumIsWrittenAsAsked) {
    TempDir dir;
    ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", RandomTape(300, 3).Image()));
    ASSERT_EQ(RunEncoder({"--header-gap", "100", dir / "in.csx", "-o", dir / "tape.wav"}).status, 0);
    EXPECT_EQ(RunHost({"--exact", dir / "tape.wav"}).status, 1);
    EXPECT_FALSE(FileExists(dir / "tape.csx"));
}

TEST(EncoderInputs, HeaderAndBodyFilesMakeTheSameRecordingAsTheImage) {
    TempDir dir;
    const TapeImage tape = RandomTape(777, 5);
    ASSERT_TRUE(tape::WriteBytes(dir / "game.csx", tape.Image()));
    ASSERT_TRUE(tape::WriteBytes(dir / "game_head.dat", tape.header));
    ASSERT_TRUE(tape::WriteBytes(dir / "game_body.dat", tape.body));
    // Default names: IMAGE.wav, and HEADER's name without "_head".
    ASSERT_EQ(RunEncoder({dir / "game.csx"}).status, 0);
    const tape::Bytes fromImage = Contents(dir / "game.wav");
    ASSERT_EQ(RunEncoder({dir / "game_head.dat", dir / "game_body.dat"}).status, 0);
    EXPECT_EQ(Contents(dir / "game.wav"), fromImage);
    // The encoder and the suite's writer are one: the file is what it makes.
    EXPECT_EQ(fromImage, tape::EncodeTape(tape.header, tape.body));
}

// The sample that ships is what the encoder makes of the sample image.
TEST(Sample, RecordingIsTheEncodersOwn) {
    TempDir dir;
    ASSERT_EQ(RunEncoder({CASSIX_SAMPLE_IMAGE, "-o", dir / "sample.wav"}).status, 0);
    EXPECT_EQ(Contents(dir / "sample.wav"), Contents(CASSIX_SAMPLE_RECORDING));
}

}  // namespace
}  // namespace cassix::testing
