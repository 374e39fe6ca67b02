// cassix-encode, then cassix: the image comes back byte for byte.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

using Args = std::vector<std::string>;

// Encodes tape with the encoder options, decodes with the host options, and
// checks the three tape files.
void ExpectRoundTrip(const TapeImage& tape, const Args& encodeOptions, const Args& decodeOptions) {
    TempDir dir;
    ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
    Args encode = encodeOptions;
    encode.insert(encode.end(), {dir / "in.csx", "-o", dir / "tape.wav"});
    const RunResult encoded = RunEncoder(encode);
    ASSERT_EQ(encoded.status, 0) << encoded.err;

    Args decode = decodeOptions;
    decode.insert(decode.end(), {"--split", dir / "tape.wav"});
    const RunResult decoded = RunHost(decode);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(Contents(dir / "tape.csx"), tape.Image());
    EXPECT_EQ(Contents(dir / "tape_head.dat"), tape.header);
    EXPECT_EQ(Contents(dir / "tape_body.dat"), tape.body);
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
