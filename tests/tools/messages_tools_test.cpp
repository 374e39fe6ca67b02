// Exit statuses, messages and usage errors of both programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cassix.h"
#include "cassix_version.h"
#include "program_runner.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

using Args = std::vector<std::string>;
using ::testing::HasSubstr;

// The library's text for a code, as the programs under test print it: from
// the library of this build, or, for the Windows programs, from
// CASSIX_TEST_MESSAGE_PROGRAM, which prints the DLL's.
std::string LibraryText(uint32_t code) {
    // A non-empty setting makes the expected text come from running that program, so the code
    // below it, which asks the linked library, is reached only when the setting is empty.
    const std::string program = Setting("CASSIX_TEST_MESSAGE_PROGRAM");
    if (!program.empty()) {
        std::string text = RunProgram(program, {std::to_string(code)}).out;
        // One trailing newline is dropped because callers put the text in the middle of an
        // expected line and add their own "\n" after it.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    char text[512];
    // The line is taken from the returned pointer, not from the buffer, and a null result becomes
    // an empty string because building a std::string from null is undefined.
    const char* line = GetMessageString(code, text, static_cast<int32_t>(sizeof text));
    return line != nullptr ? line : "";
}

// One bad command line and a piece of the complaint it must cause. Both programs' usage suites
// share this type, each with its own list of cases. The message is matched as a substring of
// standard error, so a case may give only the part that matters to it.
struct UsageCase {
    // The host suite puts a good recording in front of these, while the encoder suite replaces
    // each argument that is exactly "IMAGE" with the path of a real tape image.
    Args args;
    const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of UsageCase. It makes a failed case show its command line instead of the raw bytes of the
// struct.
void PrintTo(const UsageCase& usage, std::ostream* os) {
    for (const std::string& arg : usage.args) *os << arg << ' ';
}

// A usage error converts nothing, even recordings named before it.
class HostUsage : public ::testing::TestWithParam<UsageCase> {};

// A valid recording comes first on the command line and the faulty arguments follow. A program
// that converted while it was still reading its arguments would leave good.csx behind, which the
// last check would catch.
TEST_P(HostUsage, ExitsWithTwoBeforeConvertingAnything) {
    TempDir dir;
    ASSERT_TRUE(tape::WriteBytes(dir / "good.wav", tape::EncodeTape(tape::MakeHeader(10), tape::PatternBytes(10, 1))));
    Args args{dir / "good.wav"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // The case without arguments must run with none at all: with good.wav in front there would be
    // a recording, and the complaint that none was given could not arise.
    const RunResult result = RunHost(GetParam().args.empty() ? Args{} : args);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_THAT(result.err, HasSubstr("Try 'cassix --help'"));
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(FileExists(dir / "good.csx"));
}

// The cases sit at the edges of what is accepted: 2147483648 is one above the largest value
// allowed, " 20" is a number spoilt by a leading space, and "--skip" alone is the last argument,
// so nothing follows to be its value. The last case passes one empty argument, which differs from
// the first, which passes none.
INSTANTIATE_TEST_SUITE_P(
    Messages, HostUsage,
    ::testing::Values(UsageCase{{}, "cassix: no recording given"},
                      UsageCase{{"--bogus"}, "unknown option '--bogus'"},
                      UsageCase{{"-x"}, "unknown option '-x'"},
                      UsageCase{{"--skip"}, "option '--skip' needs a value"},
                      UsageCase{{"--skip", "six"}, "--skip takes a whole number from -2147483648 to 2147483647, not 'six'"},
                      UsageCase{{"--skip", "2147483648"}, "not '2147483648'"},
                      UsageCase{{"--threshold=", "x"}, "--threshold takes a whole number"},
                      UsageCase{{"--threshold", " 20"}, "not ' 20'"},
                      UsageCase{{"--polarity", "2"}, "--polarity takes 0 or 1, not '2'"},
                      UsageCase{{"--dead-band-level=high"}, "--dead-band-level takes 0 or 1, not 'high'"},
                      UsageCase{{"-j", "0"}, "-j takes a whole number from 1 to 256, not '0'"},
                      UsageCase{{"--jobs=many"}, "--jobs takes a whole number from 1 to 256"},
                      UsageCase{{"--split=1"}, "option '--split' takes no value"},
                      UsageCase{{""}, "an empty name is not a recording"}));

TEST(Messages, HostHelpAndVersion) {
    for (const char* flag : {"--help", "-h"}) {
        const RunResult help = RunHost({flag});
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.out, HasSubstr("usage: cassix [options] RECORDING..."));
        // The last entry is not an option but the start of the help's line about the search grid,
        // so a change to the order of the skips printed there must be made here too.
        for (const char* option : {"--auto", "--polarity", "--hold", "--dead-band-level", "--skip", "--threshold",
                                   "--split", "--search", "--jobs", "Search grid: skip 6, 5, 7"}) {
            EXPECT_THAT(help.out, HasSubstr(option));
        }
    }
    const RunResult version = RunHost({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, so a version line with anything before or after it fails.
    EXPECT_EQ(version.out, std::string("cassix ") + CASSIX_VERSION_STRING + "\n");
}

// Four recordings go through one run, and only the third can be converted. The two failures before
// it must not stop it, and the run must still end with status 1.
TEST(Messages, HostReportsEachFailureWithTheLibrarysText) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 9);
    const tape::Bytes recording = tape::EncodeTape(tape.header, tape.body);
    ASSERT_TRUE(tape::WriteBytes(dir / "good.wav", recording));
    // These 100 bytes are a bare pattern with no WAV header in front, so the file fails as a
    // format and not as a damaged tape.
    ASSERT_TRUE(tape::WriteBytes(dir / "junk.wav", tape::PatternBytes(100, 3)));
    // Cut inside the body's first copy.
    ASSERT_TRUE(tape::WriteBytes(dir / "cut.wav", tape::Bytes(recording.begin(), recording.end() - 60000)));

    // A name without an extension means NAME.wav.
    const RunResult result = RunHost({dir / "missing", dir / "junk.wav", dir / "good", dir / "cut.wav"});
    EXPECT_EQ(result.status, 1);
    // In these expressions / binds tighter than +, so each path is joined first and the message
    // text is appended to it.
    EXPECT_THAT(result.err, HasSubstr(dir / "missing" + ": error 2: " + LibraryText(2) + "\n"));
    EXPECT_THAT(result.err, HasSubstr(dir / "junk.wav" + ": error 13: " + LibraryText(13) + "\n"));
    EXPECT_THAT(result.err, HasSubstr(dir / "cut.wav" + ": error 259: " + LibraryText(259) + "\n"));
    // The message repeats the name as it was typed, without .wav, while the output gets .csx. The
    // 428 bytes are the 128 of the header and the 300 of the body.
    EXPECT_THAT(result.out, HasSubstr(dir / "good" + ": wrote " + dir / "good.csx (428 bytes)\n"));
    // The last line on standard error names the failures, in order.
    EXPECT_THAT(result.err, ::testing::EndsWith("4 recordings: 1 converted, 3 failed: " + dir / "missing" + ", " +
                                                dir / "junk.wav" + ", " + dir / "cut.wav\n"));
    EXPECT_EQ(Contents(dir / "good.csx"), tape.Image());
}

// The library's verdict alone lists exactly the files its pass wrote.
TEST(Messages, HostListsEveryFileWrittenAndNoSummaryForOne) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 11);
    const tape::Bytes recording = tape::EncodeTape(tape.header, tape.body);
    ASSERT_TRUE(tape::WriteBytes(dir / "t.wav", recording));
    RunResult result = RunHost({"--exact", "--split", dir / "t.wav"});
    EXPECT_EQ(result.status, 0);
    // Each expected line starts with the recording's path and ends with an output path, and the
    // prefix stops at the stem "t" so that the three suffixes can be added to it.
    const std::string prefix = dir / "t.wav" + ": wrote " + dir / "t";
    EXPECT_EQ(result.out, prefix + "_head.dat (128 bytes)\n" + prefix + "_body.dat (300 bytes)\n" + prefix +
                              ".csx (428 bytes)\n");
    // With a single recording the summary line is left out, so standard error must stay completely
    // empty.
    EXPECT_EQ(result.err, "");

    // A body cut off after the header leaves only the header file, and the
    // list says so; a stale tape image that stayed is not listed.
    ASSERT_TRUE(tape::WriteBytes(dir / "t.wav", tape::Bytes(recording.begin(), recording.end() - 60000)));
    // The same name is used again on purpose: t_body.dat and t.csx from the first run are in the
    // folder, and a list made from the files found there would wrongly name them.
    result = RunHost({"--exact", "--split", dir / "t.wav"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, prefix + "_head.dat (128 bytes)\n");

    // Checked by the copies, nothing is written before the verdict, and a
    // body that failed gives no files at all.
    ASSERT_TRUE(tape::WriteBytes(dir / "u.wav", tape::Bytes(recording.begin(), recording.end() - 60000)));
    result = RunHost({"--split", dir / "u.wav"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr(": wrote ")));
    // The recording has the new name "u" because t_head.dat exists from the earlier runs, and the
    // same check on that name would prove nothing.
    EXPECT_FALSE(FileExists(dir / "u_head.dat"));
}

// A fixture type of its own keeps these cases apart from the host's, since GoogleTest ties each
// list of parameters to a fixture.
class EncoderUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(EncoderUsage, ExitsWithTwoAndWritesNothing) {
    TempDir dir;
    ASSERT_TRUE(tape::WriteBytes(dir / "t.csx", RandomTape(20, 1).Image()));
    // A copy is needed because the parameter is const, and the placeholder can be filled in only
    // here: the temporary folder does not exist yet when the cases are listed.
    Args args = GetParam().args;
    for (std::string& arg : args) {
        if (arg == "IMAGE") arg = dir / "t.csx";
    }
    const RunResult result = RunEncoder(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, ::testing::StartsWith("cassix-encode: "));
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_THAT(result.err, HasSubstr("Try 'cassix-encode --help'"));
    EXPECT_FALSE(FileExists(dir / "t.wav"));
}

// Several cases test equality or one step past a limit: "--short 10,6" has the same leading run as
// the long pulse's 10, high and low are both 100, and 100000001 is one above the maximum. In
// "--polarity -1" and "--header-gap -5" the word after the option is taken as its value although
// it starts with a dash.
INSTANTIATE_TEST_SUITE_P(
    Messages, EncoderUsage,
    ::testing::Values(UsageCase{{}, "no tape image given"},
                      UsageCase{{"IMAGE", "IMAGE", "IMAGE"}, "too many files: give IMAGE, or HEADER and BODY"},
                      UsageCase{{"--speed", "IMAGE"}, "unknown option '--speed'"},
                      UsageCase{{"IMAGE", "-o"}, "option '-o' needs a value"},
                      UsageCase{{"--long", "10", "IMAGE"}, "--long takes two sample counts from 1 to 10000 as LEAD,TRAIL, not '10'"},
                      UsageCase{{"--short", "0,6", "IMAGE"}, "--short takes two sample counts"},
                      UsageCase{{"--short", "10,6", "IMAGE"}, "a short pulse's leading run (10) must be shorter than a long pulse's (10)"},
                      UsageCase{{"--high", "300", "IMAGE"}, "--high takes a whole number from 0 to 255, not '300'"},
                      UsageCase{{"--high", "100", "--low", "100", "IMAGE"}, "--high (100) must be above --low (100)"},
                      UsageCase{{"--polarity", "-1", "IMAGE"}, "--polarity takes 0 or 1, not '-1'"},
                      UsageCase{{"--header-gap", "-5", "IMAGE"}, "--header-gap takes a whole number from 0 to 100000000"},
                      UsageCase{{"--body-lead", "100000001", "IMAGE"}, "--body-lead takes a whole number from 0 to 100000000, not '100000001'"},
                      UsageCase{{"--header-after-copy", "1", "IMAGE"}, "--header-after-copy takes long or short, not '1'"},
                      UsageCase{{"IMAGE", "-o", "IMAGE"}, "would replace its own input"}));

TEST(Messages, EncoderHelpAndVersion) {
    const RunResult help = RunEncoder({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"usage: cassix-encode [options] IMAGE", "HEADER BODY", "--output", "--header-gap",
                               "--body-gap", "--long", "--short", "--high", "--low", "--polarity"}) {
        EXPECT_THAT(help.out, HasSubstr(option));
    }
    const RunResult version = RunEncoder({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("cassix-encode ") + CASSIX_VERSION_STRING + "\n");
}

TEST(Messages, EncoderRefusesInputsThatAreNoTape) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 2);
    tape::Bytes image = tape.Image();
    // The header still promises 300 bytes, but only 299 now follow it, which are the two numbers
    // the message must quote.
    image.pop_back();
    ASSERT_TRUE(tape::WriteBytes(dir / "short.csx", image));
    ASSERT_TRUE(tape::WriteBytes(dir / "tiny.csx", tape::Bytes(100, 0)));
    ASSERT_TRUE(tape::WriteBytes(dir / "t_head.dat", tape.header));
    ASSERT_TRUE(tape::WriteBytes(dir / "t_body.dat", tape::Bytes(tape.body.begin(), tape.body.end() - 1)));
    // This body is complete, so the case with the missing output folder passes the length check
    // and fails only when it comes to writing.
    ASSERT_TRUE(tape::WriteBytes(dir / "ok_body.dat", tape.body));
    // A whole image of 428 bytes stands in the header's place. The body paired with it below is a
    // byte short too, yet the message expected is the one about the header file's size.
    ASSERT_TRUE(tape::WriteBytes(dir / "big_head.dat", tape.Image()));

    const struct {
        Args args;
        // The messages are std::string and not literals because most of them contain paths in the
        // temporary folder, known only at run time.
        std::string message;
    } cases[] = {
        {{dir / "short.csx"}, dir / "short.csx" + ": the header gives a body of 300 bytes (header bytes 18 and 19), "
                                                   "but the image holds 299 bytes after its header"},
        {{dir / "tiny.csx"}, dir / "tiny.csx" + ": 100 bytes, too short for a tape image"},
        {{dir / "t_head.dat", dir / "t_body.dat"},
         dir / "t_body.dat" + ": the header " + dir / "t_head.dat" +
             " gives a body of 300 bytes (its bytes 18 and 19), but the body file holds 299"},
        {{dir / "big_head.dat", dir / "t_body.dat"}, dir / "big_head.dat" + ": 428 bytes, but a header file holds 128"},
        {{dir / "none.csx"}, dir / "none.csx" + ": cannot be read"},
        {{dir / "t_head.dat", dir / "ok_body.dat", "-o", dir / "no/such/folder.wav"}, "cannot write"},
    };
    for (const auto& failure : cases) {
        const RunResult result = RunEncoder(failure.args);
        // The expected message is added to the failure text because all cases share this loop, and
        // the status alone would not tell which one failed.
        EXPECT_EQ(result.status, 1) << failure.message;
        EXPECT_THAT(result.err, HasSubstr(failure.message));
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(FileExists(dir / "short.wav"));
    EXPECT_FALSE(FileExists(dir / "t.wav"));
}

}  // namespace
}  // namespace cassix::testing
