// Where the programs' outputs may land, on every system they run on: never
// on a recording or on another recording's output, however the names
// differ (in case, where the folder ignores it; as links to one file); one
// file under several names runs one name at a time; the null device is
// written to, not replaced; the JSON documents name every recording in
// UTF-8, with the bytes of a name that is not UTF-8 beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "program_runner.h"
#include "report_documents.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Json = nlohmann::json;

TEST(OutputNames, NeverLandOnAnotherRecordingOrItsOutputUnderAnyName) {
    const TapeImage tape = RandomTape(200, 51);
    const tape::Bytes recording = tape::EncodeTape(tape.header, tape.body);
    {
        SCOPED_TRACE("names that differ only in case");
        TempDir dir;
        ASSERT_TRUE(tape::WriteBytes(dir / "Tape.wav", recording));
        ASSERT_TRUE(tape::WriteBytes(dir / "tape.WAV", recording));
        const RunResult result = RunHost({dir / "Tape.wav", dir / "tape.WAV"});
        if (TestingWindowsPrograms()) {
            // Windows folders compare names without regard to case.
            EXPECT_EQ(result.status, 2);
            EXPECT_THAT(result.err, HasSubstr(dir / "Tape.wav" + " and " + dir / "tape.WAV" + " would both write "));
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"Tape.wav", "tape.WAV"}));
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(Contents(dir / "Tape.csx"), tape.Image());
            EXPECT_EQ(Contents(dir / "tape.csx"), tape.Image());
        }
    }
    {
        SCOPED_TRACE("a recording linked at another's image name");
        TempDir dir;
        ASSERT_TRUE(tape::WriteBytes(dir / "b.wav", recording));
        ASSERT_TRUE(tape::WriteBytes(dir / "a.wav", tape::EncodeTape(tape.header, tape::Bytes(200, 7))));
        fs::create_hard_link(dir / "b.wav", dir / "a.csx");
        const RunResult result = RunHost({dir / "a.wav", dir / "b.wav"});
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr(dir / "a.wav" + " would write " + dir / "a.csx" + ", which is the recording " +
                                          dir / "b.wav" + "; nothing converted"));
        EXPECT_EQ(Contents(dir / "b.wav"), recording);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.csx", "a.wav", "b.wav"}));
    }
}

// The library holds the recording it reads: two names of one file at once
// would meet there ("error 32").
std::string Numbered(int i, const char* extension) { return std::string("t").append(std::to_string(i)).append(extension); }

TEST(OutputNames, NamesOfOneFileRunOneAfterTheOther) {
    TempDir dir;
    const TapeImage tape = RandomTape(120, 52);
    ASSERT_TRUE(tape::WriteBytes(dir / "t0.wav", tape::EncodeTape(tape.header, tape.body)));
    std::vector<std::string> args{"-j", "4", "--exact"};
    constexpr int kNames = 12;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = dir / Numbered(i, ".wav");
        if (i > 0) fs::create_hard_link(dir / "t0.wav", name);
        args.push_back(name);
    }
    const RunResult result = RunHost(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("12 recordings: 12 converted, 0 failed"));
    for (int i = 0; i < kNames; ++i) EXPECT_EQ(Contents(dir / Numbered(i, ".csx")), tape.Image()) << i;
}

// On POSIX through a link of the test's own: a program that replaced its
// target would replace the link, not the machine's /dev/null.
TEST(OutputNames, TheNullDeviceIsWrittenToNeverReplaced) {
    TempDir dir;
    const std::string null = TestingWindowsPrograms() ? "NUL" : dir / "null";
    if (!TestingWindowsPrograms()) fs::create_symlink("/dev/null", null);
    const TapeImage tape = RandomTape(120, 53);
    ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
    ASSERT_EQ(RunEncoder({dir / "in.csx", "-o", dir / "a.wav"}).status, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", null, dir / "a.wav"}, {"--report", null, dir / "a.wav"}}) {
        const RunResult result = RunHost(args);
        EXPECT_EQ(result.status, 0) << args[0] << ": " << result.err;
        fs::remove(dir / "a.csx");
    }
    const RunResult encoded = RunEncoder({dir / "in.csx", "-o", null});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    std::string said = "wrote ";
    said += null;
    said += " (" + std::to_string(Contents(dir / "a.wav").size()) + " bytes";
    EXPECT_THAT(encoded.out, HasSubstr(said));
    if (TestingWindowsPrograms()) {
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.wav", "in.csx"}));
    } else {
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.wav", "in.csx", "null"}));
        EXPECT_EQ(fs::read_symlink(null), "/dev/null");
    }
}

TEST(OutputNames, JsonNamesEveryRecordingInUtf8) {
    TempDir dir;
    const TapeImage tape = RandomTape(120, 54);
    const tape::Bytes recording = tape::EncodeTape(tape.header, tape.body);
    fs::create_directory(dir / "Bänder");
    const std::string latin = dir / "Bänder/Kassette.wav";
    ASSERT_TRUE(tape::WriteBytes(latin, recording));
    std::vector<std::string> recordings{latin};
    // A POSIX name is bytes, UTF-8 or not; Windows names are UTF-16.
    const std::string raw = dir / "caf\xe9.wav";
    if (!TestingWindowsPrograms()) {
        ASSERT_TRUE(tape::WriteBytes(raw, recording));
        recordings.push_back(raw);
    }
    std::vector<std::string> args{"--report", dir / "report.json"};
    args.insert(args.end(), recordings.begin(), recordings.end());
    ASSERT_EQ(RunHost(args).status, 0);
    std::vector<std::string> analyze{"analyze", "--json"};
    analyze.insert(analyze.end(), recordings.begin(), recordings.end());
    const RunResult analyzed = RunHost(analyze);
    ASSERT_EQ(analyzed.status, 0) << analyzed.err;
    for (const Json& document : {ReadReportFile(dir / "report.json"), ReadReport(analyzed.out)}) {
        const Json& docs = document["recordings"];
        ASSERT_EQ(docs.size(), recordings.size());
        EXPECT_EQ(docs[0]["recording"], latin);
        EXPECT_FALSE(docs[0].contains("recording_bytes"));
        if (recordings.size() < 2) continue;
        EXPECT_EQ(docs[1]["recording"], dir / "caf\xEF\xBF\xBD.wav");
        std::string hex;
        for (const char c : raw) {
            const char digits[] = "0123456789abcdef";
            hex += digits[static_cast<unsigned char>(c) >> 4];
            hex += digits[static_cast<unsigned char>(c) & 15];
        }
        EXPECT_EQ(docs[1]["recording_bytes"], hex);
    }
}

}  // namespace
}  // namespace cassix::testing
