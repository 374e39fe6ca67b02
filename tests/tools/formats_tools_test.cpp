// Recordings in other formats: converted by the host, decoded by the
// library, tape files beside the original, no trace in the temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <thread>
#include <type_traits>

#include <unistd.h>

#include "program_runner.h"
#include "scratch.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Args = std::vector<std::string>;

struct FormatCase {
    const char* name;
    Args encode;
    const char* file;
    Args decode = {};
};

void PrintTo(const FormatCase& format, std::ostream* os) { *os << format.name; }

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, DecodeToTheImageOfTheOriginal) {
    Scratch scratch;
    const TapeImage tape = RandomTape(300, 77);
    const std::string image = scratch.dir / "in.csx";
    ASSERT_TRUE(tape::WriteBytes(image, tape.Image()));
    Args encode = GetParam().encode;
    const std::string recording = scratch.dir / GetParam().file;
    encode.insert(encode.end(), {image, "-o", recording});
    ASSERT_EQ(RunEncoder(encode).status, 0);

    Args decode = GetParam().decode;
    decode.insert(decode.end(), {"--split", recording});
    const RunResult result = RunHost(decode, scratch.env);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string base = scratch.dir / fs::path(GetParam().file).stem().string();
    EXPECT_EQ(Contents(base + ".csx"), tape.Image());
    EXPECT_EQ(Contents(base + "_head.dat"), tape.header);
    EXPECT_EQ(Contents(base + "_body.dat"), tape.body);
    EXPECT_THAT(result.out, HasSubstr(recording + ": wrote " + base + ".csx (428 bytes)\n"));
    EXPECT_THAT(scratch.Left(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Host, Formats,
    ::testing::Values(FormatCase{"Wave44100Stereo16", {"--rate", "44100", "--bits", "16", "--channels", "2"}, "a.wav"},
                      FormatCase{"Wave48000FloatMono", {"--rate", "48000", "--float"}, "b.wav"},
                      FormatCase{"Flac22050", {}, "c.flac"},
                      FormatCase{"Flac44100Stereo16", {"--rate", "44100", "--bits", "16", "--channels", "2"}, "d.flac"},
                      FormatCase{"Aiff96000Bits24", {"--rate", "96000", "--bits", "24"}, "e.aiff"},
                      // The library would take this one and misread its samples.
                      FormatCase{"Wave22050Mono16", {"--bits", "16"}, "f.wav"},
                      FormatCase{"Wave11025", {"--rate", "11025"}, "g.wav"},
                      FormatCase{"Mp3At44100", {"--rate", "44100"}, "h.mp3"},
                      // A lossy codec's ringing crosses the dead band at the
                      // pulses' edges: hold mode, which auto mode tries, reads them.
                      FormatCase{"VorbisAt44100Stereo", {"--rate", "44100", "--channels", "2"}, "i.ogg", {"--auto"}},
                      FormatCase{"OpusAt48000", {"--rate", "48000"}, "j.opus", {"--auto"}}),
    [](const ::testing::TestParamInfo<FormatCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The samples as stored, libsndfile's scaling turned off: a float file's
// values as they are, a 16-bit file's as they are.
template <typename Sample>
std::vector<Sample> StoredSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    std::vector<Sample> samples(static_cast<size_t>(info.frames * info.channels));
    sf_count_t got = 0;
    if constexpr (std::is_same_v<Sample, float>) {
        got = sf_read_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    } else {
        got = sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    }
    sf_close(file);
    samples.resize(static_cast<size_t>(got));
    return samples;
}

// An 8-bit level v is stored as (v - 128) / 128 in a float file and as
// (v - 128) * 256 in a 16-bit one, sample for sample; full scale is ±1.0.
TEST(EncoderLevels, StoredUnscaled) {
    TempDir dir;
    const std::string image = dir / "in.csx";
    ASSERT_TRUE(tape::WriteBytes(image, RandomTape(300, 13).Image()));
    // The widest levels there are, so that any scaling shows at the peak.
    const Args levels{"--high", "255", "--low", "0"};
    auto encode = [&](Args args, const std::string& output) {
        args.insert(args.begin(), levels.begin(), levels.end());
        args.insert(args.end(), {image, "-o", output});
        return RunEncoder(args).status;
    };
    ASSERT_EQ(encode({}, dir / "native.wav"), 0);
    ASSERT_EQ(encode({"--bits", "16"}, dir / "16.wav"), 0);
    ASSERT_EQ(encode({"--float"}, dir / "float.wav"), 0);
    ASSERT_EQ(encode({"--float", "--rate", "48000", "--channels", "2"}, dir / "float48.wav"), 0);

    // libsndfile reads an unsigned 8-bit sample v as (v - 128) * 256.
    const std::vector<short> native = StoredSamples<short>(dir / "native.wav");
    ASSERT_FALSE(native.empty());
    EXPECT_EQ(*std::min_element(native.begin(), native.end()), -128 * 256);
    EXPECT_EQ(*std::max_element(native.begin(), native.end()), 127 * 256);
    EXPECT_EQ(StoredSamples<short>(dir / "16.wav"), native);

    std::vector<float> expected;
    for (short sample : native) expected.push_back(static_cast<float>(sample) / 32768.0f);
    EXPECT_EQ(StoredSamples<float>(dir / "float.wav"), expected);

    const std::vector<float> resampled = StoredSamples<float>(dir / "float48.wav");
    ASSERT_FALSE(resampled.empty());
    EXPECT_EQ(*std::min_element(resampled.begin(), resampled.end()), -1.0f);
    EXPECT_EQ(*std::max_element(resampled.begin(), resampled.end()), 127.0f / 128.0f);
}

// The search's skips count samples of the file the library reads, which is
// at its own rate whatever the recording's: a recording at twice that rate
// is searched as its twin at the library's rate is, pass for pass.
TEST(Conditioning, SearchCountsSkipsAtTheLibrarysRate) {
    Scratch scratch;
    const TapeImage tape = RandomTape(300, 9);
    const std::string image = scratch.dir / "in.csx";
    ASSERT_TRUE(tape::WriteBytes(image, tape.Image()));
    // Pulses too short for the default skip.
    const Args fast{"--short", "4,4", "--long", "7,8"};
    std::string reports[2];
    const char* const names[] = {"native", "fast44"};
    for (size_t i = 0; i < 2; ++i) {
        Args encode = fast;
        if (i == 1) encode.insert(encode.end(), {"--rate", "44100", "--bits", "16"});
        const std::string recording = scratch.dir / (std::string(names[i]) + ".wav");
        encode.insert(encode.end(), {image, "-o", recording});
        ASSERT_EQ(RunEncoder(encode).status, 0);
        const RunResult result = RunHost({"--search", recording}, scratch.env);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Contents(scratch.dir / (std::string(names[i]) + ".csx")), tape.Image());
        const size_t from = result.out.find("decoded with");
        ASSERT_NE(from, std::string::npos) << result.out;
        reports[i] = result.out.substr(from, result.out.find('\n', from) - from);
    }
    // Decided midway between leading runs of half of 4 + 4 and of 7 + 8
    // samples, the pulses need the skip before that sample number.
    const long likely = std::lround((4.0 + 4 + 7 + 8) / 4) - 2;
    EXPECT_THAT(reports[0], HasSubstr("--skip " + std::to_string(likely) + " "));
    EXPECT_EQ(reports[1], reports[0]);
}

// At a tenth of full scale, both levels above the dead band: only the
// conditioning, both of its steps, brings the signal back.
TEST(Conditioning, MendsAWeakOffsetRecording) {
    Scratch scratch;
    const TapeImage tape = RandomTape(300, 5);
    const std::string image = scratch.dir / "in.csx";
    ASSERT_TRUE(tape::WriteBytes(image, tape.Image()));
    const Args weak{"--high", "175", "--low", "150"};
    Args native = weak;
    native.insert(native.end(), {image, "-o", scratch.dir / "weak.wav"});
    ASSERT_EQ(RunEncoder(native).status, 0);

    // The library's verdict alone: the tape reader levels the signal itself.
    for (const Args& failing : {Args{"--auto"}, Args{"--auto", "--dc-block"}, Args{"--auto", "--normalize"}}) {
        Args args{"--exact"};
        args.insert(args.end(), failing.begin(), failing.end());
        args.push_back(scratch.dir / "weak.wav");
        EXPECT_EQ(RunHost(args, scratch.env).status, 1) << failing.back();
        EXPECT_FALSE(FileExists(scratch.dir / "weak.csx"));
    }
    const RunResult mended = RunHost({"--dc-block", "--normalize", scratch.dir / "weak.wav"}, scratch.env);
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_EQ(Contents(scratch.dir / "weak.csx"), tape.Image());

    // A converted recording is conditioned unless that is turned off.
    Args converted = weak;
    converted.insert(converted.end(), {"--rate", "44100", "--bits", "16", image, "-o", scratch.dir / "weak16.wav"});
    ASSERT_EQ(RunEncoder(converted).status, 0);
    EXPECT_EQ(RunHost({"--exact", "--auto", "--no-dc-block", "--no-normalize", scratch.dir / "weak16.wav"}, scratch.env)
                  .status,
              1);
    // Read by the tape reader, it needs no conditioning.
    EXPECT_EQ(RunHost({"--no-dc-block", "--no-normalize", scratch.dir / "weak16.wav"}, scratch.env).status, 0);
    EXPECT_EQ(RunHost({scratch.dir / "weak16.wav"}, scratch.env).status, 0);
    EXPECT_EQ(Contents(scratch.dir / "weak16.csx"), tape.Image());
    EXPECT_THAT(scratch.Left(), IsEmpty());
}

// Scaling to the peak keeps the conditioned stream of the one reading until
// the peak is known: past about three minutes at the library's rate it is
// kept in the private folder, not in memory, and must come back whole, in
// order and scaled, and go with the folder.
TEST(Conditioning, ScalesALongRecordingKeptInTheFolder) {
    Scratch scratch;
    const TapeImage tape = RandomTape(16000, 18);
    const std::string image = scratch.dir / "in.csx";
    ASSERT_TRUE(tape::WriteBytes(image, tape.Image()));
    const std::string recording = scratch.dir / "long.wav";
    ASSERT_EQ(RunEncoder({"--high", "175", "--low", "150", "--bits", "16", image, "-o", recording}).status, 0);
    // 16 MiB of float samples are held in memory.
    ASSERT_GT(StoredSamples<short>(recording).size(), size_t{4} << 20);

    EXPECT_EQ(RunHost({"--exact", "--auto", "--no-normalize", recording}, scratch.env).status, 1);
    const RunResult scaled = RunHost({"--exact", "--auto", recording}, scratch.env);
    EXPECT_EQ(scaled.status, 0) << scaled.err;
    EXPECT_EQ(Contents(scratch.dir / "long.csx"), tape.Image());
    EXPECT_THAT(scratch.Left(), IsEmpty());
}

// A format chunk of the extensible kind (tag 0xFFFE, 40 bytes) that
// announces what the library reads: mono, 8 bits, 22,050 Hz, sub-format
// PCM. The samples are weak (see MendsAWeakOffsetRecording), so the two
// readings differ: read as it stands, the library finds nothing; converted,
// and so conditioned, it would decode.
TEST(Conditioning, ExtensiblePcmIsReadAsItStands) {
    Scratch scratch;
    const TapeImage tape = RandomTape(300, 9);
    tape::SignalShape weak;
    weak.high = 175;
    weak.low = 150;
    const std::vector<uint8_t> samples = tape::PulsesToSamples(tape::TapePulses(tape.header, tape.body), weak);
    const auto le = [](tape::Bytes& bytes, uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    tape::Bytes format;
    le(format, 0xFFFE, 2);  // the extensible tag
    le(format, 1, 2);       // channels
    le(format, 22050, 4);   // rate
    le(format, 22050, 4);   // bytes a second
    le(format, 1, 2);       // block size
    le(format, 8, 2);       // bits a sample
    le(format, 22, 2);      // what follows
    le(format, 8, 2);       // valid bits
    le(format, 4, 4);       // the channel mask: front centre
    // The PCM sub-format's identifier.
    format.insert(format.end(), {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    ASSERT_EQ(format.size(), 40u);
    tape::Bytes file = {'R', 'I', 'F', 'F'};
    le(file, static_cast<uint32_t>(4 + 8 + format.size() + 8 + samples.size()), 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(file, static_cast<uint32_t>(format.size()), 4);
    file.insert(file.end(), format.begin(), format.end());
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    le(file, static_cast<uint32_t>(samples.size()), 4);
    file.insert(file.end(), samples.begin(), samples.end());
    const std::string recording = scratch.dir / "weak.wav";
    ASSERT_TRUE(tape::WriteBytes(recording, file));

    EXPECT_EQ(RunHost({"--exact", "--auto", recording}, scratch.env).status, 1);
    EXPECT_FALSE(FileExists(scratch.dir / "weak.csx"));
    // The same file, conditioned on request: it is a tape.
    const RunResult mended = RunHost({"--exact", "--auto", "--dc-block", "--normalize", recording}, scratch.env);
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_EQ(Contents(scratch.dir / "weak.csx"), tape.Image());
    EXPECT_THAT(scratch.Left(), IsEmpty());
}

TEST(TemporaryFolder, EmptyAfterAFailureAndTheHeaderFileBesideTheOriginal) {
    Scratch scratch;
    const std::string image = scratch.dir / "in.csx";
    ASSERT_TRUE(tape::WriteBytes(image, RandomTape(300, 6).Image()));
    // The body's gap is too short to be found: the header decodes, the body not.
    ASSERT_EQ(RunEncoder({"--body-gap", "50", image, "-o", scratch.dir / "cut.flac"}).status, 0);
    const RunResult result = RunHost({"--exact", "--split", scratch.dir / "cut.flac"}, scratch.env);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("error 259"));
    EXPECT_EQ(result.out, scratch.dir / "cut.flac" + ": wrote " + scratch.dir / "cut_head.dat (128 bytes)\n");
    EXPECT_TRUE(FileExists(scratch.dir / "cut_head.dat"));
    EXPECT_FALSE(FileExists(scratch.dir / "cut.csx"));
    EXPECT_THAT(scratch.Left(), IsEmpty());

    // Not a recording at all, under a recording's name: the library's verdict
    // and libsndfile's reason.
    ASSERT_TRUE(tape::WriteBytes(scratch.dir / "text.flac", tape::Bytes(500, 'x')));
    const RunResult junk = RunHost({scratch.dir / "text.flac"}, scratch.env);
    EXPECT_EQ(junk.status, 1);
    EXPECT_THAT(junk.err, HasSubstr("error 13"));
    EXPECT_THAT(junk.err, HasSubstr("libsndfile cannot read it"));
    EXPECT_THAT(scratch.Left(), IsEmpty());
}

// Ctrl-C at any moment of a conversion: the folder goes all the same, and
// the program ends as the interrupt ends it (or, too late, normally).
TEST(TemporaryFolder, EmptyAfterAnInterrupt) {
    if (TestingWindowsPrograms()) GTEST_SKIP() << "the Windows programs take no POSIX signal";
    Scratch scratch;
    const std::string image = scratch.dir / "in.csx";
    ASSERT_TRUE(tape::WriteBytes(image, RandomTape(20000, 9).Image()));
    ASSERT_EQ(RunEncoder({"--rate", "48000", "--float", "--channels", "2", image, "-o", scratch.dir / "long.wav"}).status,
              0);
    for (int delayMs : {20, 80, 200}) {
        const RunResult result =
            RunProgramInterrupted(HostProgram(), {scratch.dir / "long.wav"}, scratch.env, delayMs, SIGINT);
        EXPECT_TRUE(result.status == 128 + SIGINT || result.status == 0) << delayMs << ": " << result.status;
        EXPECT_THAT(scratch.Left(), IsEmpty()) << delayMs;
    }
}

// The temporary folder on a file system of its own: the tape files cannot be
// renamed into place and are copied beside the original instead.
TEST(TemporaryFolder, OnAnotherFileSystem) {
    Scratch scratch;
    const TmpfsOver tmpfs(scratch.tmp, "size=16m");
    if (!tmpfs.mounted) GTEST_SKIP() << "needs root to mount a tmpfs";

    const TapeImage tape = RandomTape(3000, 12);
    ASSERT_TRUE(tape::WriteBytes(scratch.dir / "in.csx", tape.Image()));
    ASSERT_EQ(RunEncoder({"--bits", "16", scratch.dir / "in.csx", "-o", scratch.dir / "x.wav"}).status, 0);
    ASSERT_TRUE(tape::WriteBytes(scratch.dir / "x.csx", tape::Bytes(99999, 1)));  // replaced whole
    const RunResult result = RunHost({"--split", scratch.dir / "x.wav"}, scratch.env);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Contents(scratch.dir / "x.csx"), tape.Image());
    EXPECT_EQ(Contents(scratch.dir / "x_body.dat"), tape.body);
    EXPECT_EQ(fs::status(scratch.dir / "x.csx").permissions() & fs::perms::owner_read, fs::perms::owner_read);
    EXPECT_THAT(scratch.Left(), IsEmpty());
    // Nothing but the recording, its image and the tape files beside it.
    size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.dir.path())) {
        (void)entry;
        ++entries;
    }
    // in.csx, x.wav, x.csx, x_head.dat, x_body.dat, and tmp unless Wine's is used
    EXPECT_EQ(entries, TestingWindowsPrograms() ? 5u : 6u);
}

// A native recording goes to the library as it is: for the library's verdict
// alone it needs no temporary folder, while a converted one cannot do
// without, nor can any recording checked by the tape reader, whose files
// wait there for the verdict.
TEST(TemporaryFolder, NativeRecordingsNeedNoneForTheLibraryAlone) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 7);
    ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
    ASSERT_EQ(RunEncoder({dir / "in.csx", "-o", dir / "native.wav"}).status, 0);
    ASSERT_EQ(RunEncoder({dir / "in.csx", "-o", dir / "other.flac"}).status, 0);
    const Environment nowhere = TestingWindowsPrograms() ? Environment{} : Environment{{"TMPDIR", dir / "missing"}};
    // Wine's temporary folder comes from its settings: it is moved away instead.
    struct MovedAway {
        std::string path;
        explicit MovedAway(std::string folder) : path(std::move(folder)) {
            if (!path.empty()) fs::rename(path, path + ".away");
        }
        ~MovedAway() {
            if (!path.empty()) fs::rename(path + ".away", path);
        }
    } away(TestingWindowsPrograms() ? WindowsProgramTemp() : "");

    EXPECT_EQ(RunHost({"--exact", dir / "native.wav"}, nowhere).status, 0);
    EXPECT_EQ(Contents(dir / "native.csx"), tape.Image());
    for (const Args& args : {Args{"--exact", dir / "other.flac"}, Args{dir / "other.flac"}, Args{dir / "native.wav"}}) {
        std::filesystem::remove(dir / "native.csx");
        const RunResult result = RunHost(args, nowhere);
        EXPECT_EQ(result.status, 1) << args.back();
        EXPECT_THAT(result.err, HasSubstr("temporary folder"));
        EXPECT_FALSE(FileExists(dir / "other.csx"));
        EXPECT_FALSE(FileExists(dir / "native.csx"));
    }
}

// Left carries the signal, right the same signal upside down: what the
// conversion hands the library. The tape reader finds the polarity and
// lines the channels up itself, and reads every one of them.
TEST(Channels, EachCanBeDecodedAndTheirMixCancels) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 8);
    tape::SignalShape shape;
    // Equal trailing runs: the inverted channel reads as pulses only with
    // the inverted polarity.
    shape.longPulse = {10, 6};
    shape.shortPulse = {5, 6};
    const std::vector<uint8_t> samples = tape::PulsesToSamples(tape::TapePulses(tape.header, tape.body), shape);
    std::vector<short> frames;
    for (uint8_t sample : samples) {
        frames.push_back(static_cast<short>((sample - 128) * 256));
        frames.push_back(static_cast<short>(-(sample - 128) * 256));
    }
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((dir / "stereo.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(sf_writef_short(file, frames.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    ASSERT_EQ(sf_close(file), 0);

    const struct {
        Args args;
        int status;
    } cases[] = {
        {{"--channel", "left"}, 0},
        {{"--channel", "right"}, 1},
        {{"--channel", "right", "--polarity", "1"}, 0},
        {{"--channel", "mix", "--auto"}, 1},
        {{"--auto"}, 1},
    };
    for (const auto& channelCase : cases) {
        for (bool exact : {true, false}) {
            fs::remove(dir / "stereo.csx");
            Args args = channelCase.args;
            if (exact) args.insert(args.begin(), "--exact");
            args.push_back(dir / "stereo.wav");
            const int status = exact ? channelCase.status : 0;
            EXPECT_EQ(RunHost(args).status, status) << ::testing::PrintToString(args);
            if (status == 0) {
                EXPECT_EQ(Contents(dir / "stereo.csx"), tape.Image());
            }
        }
    }
}

TEST(FormatOptions, HelpGivesTheDefaultsAndValuesAreChecked) {
    const RunResult help = RunHost({"--help"});
    EXPECT_THAT(help.out, HasSubstr("--channel left|right|mix"));
    EXPECT_THAT(help.out, HasSubstr("default on for converted recordings, off\n                         for native ones"));
    EXPECT_THAT(help.out, HasSubstr("(default 90)"));
    const RunResult encodeHelp = RunEncoder({"--help"});
    for (const char* option : {"--rate N", "--bits 8|16|24", "--float", "--channels 1|2", ".flac"}) {
        EXPECT_THAT(encodeHelp.out, HasSubstr(option));
    }

    const struct {
        std::function<RunResult(const Args&, const Environment&)> program;
        Args args;
        const char* message;
    } usage[] = {
        {RunHost, {"--channel", "centre", "x.wav"}, "--channel takes left, right or mix, not 'centre'"},
        {RunHost, {"--peak", "0", "x.wav"}, "--peak takes a whole number from 1 to 100, not '0'"},
        {RunEncoder, {"--bits", "12", "x.csx"}, "--bits takes 8, 16 or 24, not '12'"},
        {RunEncoder, {"--rate", "500", "x.csx"}, "--rate takes a whole number from 1000 to 768000"},
        {RunEncoder, {"--channels", "6", "x.csx"}, "--channels takes a whole number from 1 to 2"},
        {RunEncoder, {"--float", "--bits", "16", "x.csx"}, "--float and --bits exclude each other"},
        {RunEncoder, {"--float", "x.csx", "-o", "x.flac"}, "FLAC holds no float samples"},
    };
    for (const auto& error : usage) {
        const RunResult result = error.program(error.args, {});
        EXPECT_EQ(result.status, 2) << error.message;
        EXPECT_THAT(result.err, HasSubstr(error.message));
    }
}

}  // namespace
}  // namespace cassix::testing
