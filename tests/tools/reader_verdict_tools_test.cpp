// The program's verdict from the library's reading and the tape reader's,
// and every program of a side, on recordings whose damage is placed pulse by
// pulse: each case knows the image it must give, or that it must give none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <random>

#include "program_runner.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Pulse shapes at 22,050 Hz beside the writer's default long (10,11) and
// short (5,6): the library decides on sample 8 of a pulse.
// A 1 bit whose leading run stops just short of sample 8: the library reads
// it as 0; its whole length (16 samples) sits between a short and a long
// pulse, so the reader cannot call it either way with confidence.
constexpr tape::PulseShape kOneReadAsZero{7, 9};
// A 0 bit whose leading run reaches sample 8: the library reads it as 1.
constexpr tape::PulseShape kZeroReadAsOne{8, 8};

// The writer's samples, with chosen pulses given other shapes.
tape::Bytes Render(const tape::Pulses& pulses, const std::map<size_t, tape::PulseShape>& shapes) {
    const tape::SignalShape shape;
    tape::Bytes samples;
    for (size_t i = 0; i < pulses.size(); ++i) {
        const auto special = shapes.find(i);
        const tape::PulseShape& form = special != shapes.end() ? special->second
                                       : pulses[i] != 0        ? shape.longPulse
                                                               : shape.shortPulse;
        samples.insert(samples.end(), form.leading, shape.high);
        samples.insert(samples.end(), form.trailing, shape.low);
    }
    return samples;
}

// The pulse of data bit (0 = most significant) of byte in a copy.
size_t BitPulse(size_t copyStart, size_t byte, int bit) { return copyStart + 9 * byte + 1 + static_cast<size_t>(bit); }

// The first bit of value, from the most significant, that equals want.
int BitWith(uint8_t value, bool want) {
    for (int bit = 0; bit < 8; ++bit) {
        if (((value >> (7 - bit)) & 1) == (want ? 1 : 0)) return bit;
    }
    return -1;
}

std::string WriteRecording(const TempDir& dir, const std::string& name, const tape::Bytes& samples) {
    const std::string path = dir / name;
    EXPECT_TRUE(tape::WriteBytes(path, tape::WaveFile(samples)));
    return path;
}

TEST(ReaderVerdict, CleanRecordingIsConfirmedByBothCopies) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 21);
    const std::string path = WriteRecording(dir, "clean.wav", tape::PulsesToSamples(MapTape(tape).pulses));
    const RunResult result = RunHost({"--split", path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(path + ": program 1 at 0.0 s, body 300 bytes: header confirmed by both copies, "
                                              "body confirmed by both copies\n"));
    EXPECT_EQ(Contents(dir / "clean.csx"), tape.Image());
    EXPECT_EQ(Contents(dir / "clean_head.dat"), tape.header);
    EXPECT_EQ(Contents(dir / "clean_body.dat"), tape.body);
}

// Two bits of one byte of the body's first copy that the library reads
// swapped: its count of 1 bits still matches, so the library returns a wrong
// image as a success. The reader reads both copies.
TEST(ReaderVerdict, SwappedBitsTheLibraryAcceptsAreCorrectedFromTheCopies) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 22);
    const TapeMap map = MapTape(tape);
    size_t byte = 0;
    while (BitWith(tape.body[byte], true) < 0 || BitWith(tape.body[byte], false) < 0) ++byte;
    const std::map<size_t, tape::PulseShape> shapes{
        {BitPulse(map.bodyCopy[0], byte, BitWith(tape.body[byte], true)), kOneReadAsZero},
        {BitPulse(map.bodyCopy[0], byte, BitWith(tape.body[byte], false)), kZeroReadAsOne}};
    const std::string path = WriteRecording(dir, "swapped.wav", Render(map.pulses, shapes));

    // The library alone is fooled.
    RunResult result = RunHost({"--exact", path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(Contents(dir / "swapped.csx"), tape.Image());

    result = RunHost({path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(path + ": read by the reader; the library's reading differed at body byte " +
                                      std::to_string(byte) + "\n"));
    EXPECT_EQ(Contents(dir / "swapped.csx"), tape.Image());
}

// Both copies clear and each passing its own count, yet different: nothing
// tells which is right, and the library's image is the first copy's.
TEST(ReaderVerdict, CopiesThatDisagreeClearlyWriteNothing) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 23);
    TapeMap map = MapTape(tape);
    size_t byte = 0;
    while (BitWith(tape.body[byte], true) < 0 || BitWith(tape.body[byte], false) < 0) ++byte;
    // A clean swap of two bits in the first copy: same count, other byte.
    uint8_t& one = map.pulses[BitPulse(map.bodyCopy[0], byte, BitWith(tape.body[byte], true))];
    uint8_t& zero = map.pulses[BitPulse(map.bodyCopy[0], byte, BitWith(tape.body[byte], false))];
    std::swap(one, zero);
    const std::string path = WriteRecording(dir, "disagree.wav", tape::PulsesToSamples(map.pulses));

    // One copy against the other is no evidence against the library's
    // reading of the first (either copy could be misframed), but it leaves
    // that byte unconfirmed, and the account names where.
    const RunResult result = RunHost({path});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(path + ": not confirmed: "));
    EXPECT_THAT(result.err, HasSubstr("the body's copies disagree at 1 byte that both read clearly (the first at byte " +
                                      std::to_string(byte) + ", "));
    EXPECT_FALSE(FileExists(dir / "disagree.csx"));
}

// Each copy of the body damaged at a byte of its own: the library gives up
// (both counts fail), the reader takes each byte from the copy that read it.
TEST(ReaderVerdict, DamageInBothCopiesAtDifferentBytesIsRepaired) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 24);
    const TapeMap map = MapTape(tape);
    std::map<size_t, tape::PulseShape> shapes;
    for (size_t copy = 0; copy < 2; ++copy) {
        const size_t byte = copy == 0 ? 40 : 200;
        const int bit = BitWith(tape.body[byte], false);
        ASSERT_GE(bit, 0);
        shapes[BitPulse(map.bodyCopy[copy], byte, bit)] = kZeroReadAsOne;
    }
    const std::string path = WriteRecording(dir, "worn.wav", Render(map.pulses, shapes));

    ASSERT_EQ(RunHost({"--exact", path}).status, 1);
    const RunResult result = RunHost({path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("body repaired from both copies"));
    EXPECT_THAT(result.out, HasSubstr(path + ": read by the reader; the library alone gave error 13: "));
    EXPECT_EQ(Contents(dir / "worn.csx"), tape.Image());
}

// The recording ends early in the body's second copy, and one pulse of its
// first copy is unclear: the library's image may well be right, but nothing
// confirms it.
TEST(ReaderVerdict, AnImageOnlyTheLibraryReadIsWithheldUnlessAccepted) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 25);
    const TapeMap map = MapTape(tape);
    const size_t byte = 100;
    const int bit = BitWith(tape.body[byte], true);
    ASSERT_GE(bit, 0);
    // A 1 the library reads as 1 (its leading run reaches sample 8), as
    // short in all as a pulse between the two kinds.
    const std::map<size_t, tape::PulseShape> shapes{{BitPulse(map.bodyCopy[0], byte, bit), {8, 8}}};
    tape::Bytes samples = Render(map.pulses, shapes);
    samples.resize(tape::SampleOffsetOf(map.pulses, map.bodyCopy[1] + 9 * 20));
    const std::string path = WriteRecording(dir, "short.wav", samples);

    RunResult result = RunHost({path});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(path + ": not confirmed: "));
    EXPECT_FALSE(FileExists(dir / "short.csx"));

    result = RunHost({"--accept-unconfirmed", path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("(--accept-unconfirmed)"));
    EXPECT_EQ(Contents(dir / "short.csx"), tape.Image());
}

// A side of three programs with silence and a burst of noise between them.
struct Side {
    std::vector<TapeImage> tapes;
    tape::Bytes samples;
    std::vector<size_t> starts;  // each program's first sample
};

Side MakeSide(const std::vector<uint16_t>& bodies, int destroyHeaderOf = -1) {
    Side side;
    std::mt19937 noise(7);
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (i > 0) {
            side.samples.insert(side.samples.end(), 22050, 128);
            for (int s = 0; s < 11025; ++s) side.samples.push_back(static_cast<uint8_t>(noise()));
            side.samples.insert(side.samples.end(), 5000, 128);
        }
        side.tapes.push_back(RandomTape(bodies[i], static_cast<uint32_t>(31 + i)));
        const TapeMap map = MapTape(side.tapes.back());
        tape::Bytes samples = tape::PulsesToSamples(map.pulses);
        if (static_cast<int>(i) == destroyHeaderOf) {
            // Noise over both copies of the header.
            const size_t from = tape::SampleOffsetOf(map.pulses, map.headerCopy[0]);
            const size_t to = tape::SampleOffsetOf(map.pulses, map.headerCopy[1] + 9 * 130);
            for (size_t s = from; s < to; ++s) samples[s] = static_cast<uint8_t>(noise());
        }
        side.starts.push_back(side.samples.size());
        side.samples.insert(side.samples.end(), samples.begin(), samples.end());
    }
    return side;
}

// The same side at 44,100 Hz, 16-bit, stereo: each sample twice, the same
// in both channels.
tape::Bytes Stereo44k(const tape::Bytes& samples) {
    tape::Bytes bytes;
    bytes.reserve(samples.size() * 8);
    for (uint8_t sample : samples) {
        const int16_t value = static_cast<int16_t>((sample - 128) * 256);
        for (int copy = 0; copy < 4; ++copy) {
            bytes.push_back(static_cast<uint8_t>(value & 0xFF));
            bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    }
    tape::WaveLayout layout;
    layout.channels = 2;
    layout.rate = 44100;
    layout.bitsPerSample = 16;
    return tape::WaveFile(bytes, layout);
}

class WholeSide : public ::testing::TestWithParam<bool> {};

TEST_P(WholeSide, EveryProgramIsWrittenInTheOrderOfTheTape) {
    TempDir dir;
    const Side side = MakeSide({300, 1000, 40});
    const std::string path = dir / "side.wav";
    ASSERT_TRUE(tape::WriteBytes(path, GetParam() ? Stereo44k(side.samples) : tape::WaveFile(side.samples)));

    const RunResult result = RunHost({path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Contents(dir / "side.csx"), side.tapes[0].Image());
    EXPECT_EQ(Contents(dir / "side-2.csx"), side.tapes[1].Image());
    EXPECT_EQ(Contents(dir / "side-3.csx"), side.tapes[2].Image());
    EXPECT_THAT(result.out, HasSubstr(path + ": program 2 at "));
    EXPECT_THAT(result.out, HasSubstr(", body 1000 bytes: header confirmed by both copies, body confirmed by both copies"));
    EXPECT_THAT(result.out, HasSubstr(path + ": program 3 at "));
    EXPECT_THAT(result.out, Not(HasSubstr("program 4")));
}

INSTANTIATE_TEST_SUITE_P(Sides, WholeSide, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Stereo44k" : "Native"; });

TEST(WholeSide, AFailedProgramInTheMiddleIsNamedAndTheOthersWritten) {
    TempDir dir;
    const Side side = MakeSide({300, 1000, 40}, 1);
    const std::string path = dir / "side.wav";
    ASSERT_TRUE(tape::WriteBytes(path, tape::WaveFile(side.samples)));

    const RunResult result = RunHost({path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Contents(dir / "side.csx"), side.tapes[0].Image());
    EXPECT_FALSE(FileExists(dir / "side-2.csx"));
    // The third keeps its place in the tape's order.
    EXPECT_EQ(Contents(dir / "side-3.csx"), side.tapes[2].Image());
    const std::string named = path + ": program 2 at ";
    const size_t at = result.err.find(named);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string rest = result.err.substr(at + named.size());
    EXPECT_NEAR(std::stod(rest), static_cast<double>(side.starts[1]) / 22050.0, 0.5) << rest;
    EXPECT_THAT(rest, HasSubstr(" s failed: header failed"));
}

TEST(WholeSide, FirstAndExactTakeOnlyTheFirstProgram) {
    for (const char* option : {"--first", "--exact"}) {
        TempDir dir;
        const Side side = MakeSide({300, 1000});
        const std::string path = dir / "side.wav";
        ASSERT_TRUE(tape::WriteBytes(path, tape::WaveFile(side.samples)));
        const RunResult result = RunHost({option, path});
        ASSERT_EQ(result.status, 0) << option << ": " << result.err;
        EXPECT_EQ(Contents(dir / "side.csx"), side.tapes[0].Image()) << option;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"side.csx", "side.wav"})) << option;
    }
}

// A later program's names are never another recording's tape files (one
// of the run, or one beside it that the run was not given), nor a file
// that holds another image: that program is refused by name and the
// others written. The same image again (a run again) is no clash; -o
// naming the recording refuses it whole; later programs of -o take its
// stem and the tape image's extension.
TEST(WholeSide, ALaterProgramNeverTakesAnotherRecordingsNames) {
    const Side side = MakeSide({300, 1000, 200});
    const TapeImage other = RandomTape(50, 77);
    const tape::Bytes otherRecording = tape::EncodeTape(other.header, other.body);
    const struct {
        const char* what;
        std::vector<std::string> args;  // "@" is the folder, side.wav is the side
        std::map<std::string, tape::Bytes> before;  // files made first
        int status;
        std::string said;  // in standard error, after "@/side.wav: program 2 would be written as @/"
        std::map<std::string, tape::Bytes> after;  // files that must hold these bytes
        std::vector<std::string> absent;
    } cases[] = {
        {"a recording of the run", {"@/side.wav", "@/side-2.wav"}, {{"side-2.wav", otherRecording}}, 1,
         "side-2.csx, the tape file of @/side-2.wav; not written; give -d\n",
         {{"side.csx", side.tapes[0].Image()}, {"side-3.csx", side.tapes[2].Image()}, {"side-2.csx", other.Image()}},
         {}},
        {"a recording beside, not given", {"@/side.wav"}, {{"side-2.flac", {'f', 'L', 'a', 'C'}}}, 1,
         "side-2.csx, the tape file of @/side-2.flac; not written; give -d\n",
         {{"side.csx", side.tapes[0].Image()}, {"side-3.csx", side.tapes[2].Image()}}, {"side-2.csx"}},
        {"a file of another image", {"@/side.wav"}, {{"side-2.csx", other.Image()}}, 1,
         "side-2.csx, which holds another image; not written; give -d\n",
         {{"side-2.csx", other.Image()}, {"side-3.csx", side.tapes[2].Image()}}, {}},
        {"the same image: a run again", {"@/side.wav"}, {{"side-2.csx", side.tapes[1].Image()}}, 0, "",
         {{"side-2.csx", side.tapes[1].Image()}, {"side-3.csx", side.tapes[2].Image()}}, {}},
        {"-o naming the recording", {"-o", "@/side.wav", "@/side.wav"}, {}, 1, "", {},
         {"side-2.wav", "side-2.csx", "side-3.csx"}},
        {"-o with another extension", {"-o", "@/game.img", "@/side.wav"}, {}, 0, "",
         {{"game.img", side.tapes[0].Image()}, {"game-2.csx", side.tapes[1].Image()},
          {"game-3.csx", side.tapes[2].Image()}},
         {"game-2.img", "side.csx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string root = dir.path().string();
        const auto expand = [&](std::string text) {
            for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
                text.replace(at, 1, root);
            }
            return text;
        };
        ASSERT_TRUE(tape::WriteBytes(dir / "side.wav", tape::WaveFile(side.samples)));
        for (const auto& [name, bytes] : c.before) ASSERT_TRUE(tape::WriteBytes(dir / name, bytes));
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(expand(arg));
        const RunResult result = RunHost(args);
        EXPECT_EQ(result.status, c.status) << result.err;
        if (!c.said.empty()) {
            EXPECT_THAT(result.err, HasSubstr(expand("@/side.wav: program 2 would be written as @/" + c.said)));
        }
        for (const auto& [name, bytes] : c.after) EXPECT_EQ(Contents(dir / name), bytes) << name;
        for (const std::string& name : c.absent) EXPECT_FALSE(FileExists(dir / name)) << name;
        EXPECT_EQ(Contents(dir / "side.wav"), tape::WaveFile(side.samples));
    }
}

// A save stopped after its header, then another program of the same body
// length whose header mark a dropout took: the body after the first header
// is the second program's. Written as the first program's image it would be
// a wrong image called decoded.
TEST(WholeSide, AnotherProgramsBodyIsNeverPairedWithAHeader) {
    TempDir dir;
    const TapeImage first = RandomTape(300, 41);
    const TapeImage second = RandomTape(300, 42);
    const TapeMap firstMap = MapTape(first);
    const TapeMap secondMap = MapTape(second);
    tape::Bytes samples = tape::PulsesToSamples(firstMap.pulses);
    samples.resize(tape::SampleOffsetOf(firstMap.pulses, firstMap.headerCopy[1] + 9 * 130 + 200));
    samples.insert(samples.end(), 11025, 128);
    const size_t offset = samples.size();
    const tape::Bytes secondSamples = tape::PulsesToSamples(secondMap.pulses);
    samples.insert(samples.end(), secondSamples.begin(), secondSamples.end());
    const tape::TapeLayout layout;
    const size_t markFrom = offset + tape::SampleOffsetOf(secondMap.pulses, layout.header.gap - 10);
    const size_t markTo = offset + tape::SampleOffsetOf(secondMap.pulses, secondMap.headerCopy[0]);
    std::mt19937 noise(3);
    for (size_t s = markFrom; s < markTo; ++s) samples[s] = static_cast<uint8_t>(noise());
    const std::string path = dir / "side.wav";
    ASSERT_TRUE(tape::WriteBytes(path, tape::WaveFile(samples)));

    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--first"}, {"--search"}, {"--auto"}}) {
        std::vector<std::string> args = options;
        args.push_back(path);
        const RunResult result = RunHost(args);
        const std::string said = (options.empty() ? std::string("no options") : options.front()) + ": " + result.out;
        EXPECT_TRUE(!FileExists(dir / "side.csx") || Contents(dir / "side.csx") != ImageOf(first.header, second.body))
            << said;
        EXPECT_NE(result.status, 0) << said;
        EXPECT_FALSE(FileExists(dir / "side.csx")) << said;
        std::filesystem::remove(dir / "side.csx");
    }
}

}  // namespace
}  // namespace cassix::testing
