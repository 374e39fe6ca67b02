// Many recordings at once, and the search for settings that decode one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "program_runner.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::map<std::string, tape::Bytes> FolderContents(const fs::path& folder) {
    std::map<std::string, tape::Bytes> contents;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        contents[entry.path().filename().string()] = Contents(entry.path().string());
    }
    return contents;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Jobs, FourWorkersWriteWhatOneWrites) {
    TempDir dir;
    const fs::path source = dir.path() / "source";
    fs::create_directory(source);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 10; ++i) {
        const TapeImage tape = RandomTape(static_cast<uint16_t>(50 + 97 * i), i);
        tape::SignalShape shape;
        shape.polarity = static_cast<int>(i % 2);  // half of them only auto mode decodes
        tape::Bytes recording = tape::EncodeTape(tape.header, tape.body, {}, shape);
        if (i == 3) recording.resize(recording.size() - 60000);  // fails: cut off
        const std::string name = "tape" + std::to_string(i) + ".wav";
        ASSERT_TRUE(tape::WriteBytes((source / name).string(), recording));
        names.push_back(name);
    }
    names.push_back("missing.wav");
    names.push_back("tape5.wav");  // twice: its files are written twice, in order

    std::map<std::string, std::string> outputs;
    std::map<std::string, std::map<std::string, tape::Bytes>> contents;
    for (const std::string jobs : {"1", "4"}) {
        const fs::path folder = dir.path() / ("j" + jobs);
        fs::copy(source, folder);
        std::vector<std::string> args{"-j", jobs, "--auto", "--split"};
        for (const std::string& name : names) args.push_back((folder / name).string());
        const RunResult result = RunHost(args);
        EXPECT_EQ(result.status, 1);
        outputs[jobs] = Replace(result.out + result.err, folder.string(), "FOLDER");
        contents[jobs] = FolderContents(folder);
    }
    EXPECT_EQ(outputs["4"], outputs["1"]);
    EXPECT_EQ(contents["4"], contents["1"]);
    EXPECT_THAT(outputs["1"], HasSubstr("12 recordings: 10 converted, 2 failed: FOLDER/tape3.wav, FOLDER/missing.wav\n"));
    EXPECT_EQ(contents["1"].count("tape3.csx"), 0u);
    EXPECT_EQ(contents["1"]["tape4.csx"], RandomTape(50 + 97 * 4, 4).Image());
}

// The library remembers the last level of the previous conversion in the
// process. Each recording must decode as it would alone, whatever came first.
TEST(Jobs, EachRecordingDecodesAsItWouldAlone) {
    TempDir dir;
    // Fails at the end of its samples, all high: in one process, a
    // hold-mode conversion after it would start on the high level.
    ASSERT_TRUE(tape::WriteBytes(dir / "high.wav", tape::WaveFile(std::vector<uint8_t>(1000, 200))));
    // Starts in the dead band with the shortest gap: whether its first pulse
    // counts depends on the level the conversion starts with. Alone (low) it
    // does not, and the gap falls one pulse short.
    const TapeImage tape = RandomTape(200, 8);
    tape::SignalShape quietStart;
    quietStart.polarity = 1;
    quietStart.leadIn = 30;
    tape::TapeLayout shortGap;
    shortGap.header.gap = 100;
    ASSERT_TRUE(
        tape::WriteBytes(dir / "second.wav", tape::EncodeTape(tape.header, tape.body, shortGap, quietStart)));

    // The library's own reading: the tape reader, which keeps no level,
    // reads the short gap anyway.
    const RunResult alone = RunHost({"--exact", "--hold", "--polarity", "1", dir / "second.wav"});
    EXPECT_EQ(alone.status, 1);
    for (const std::string jobs : {"1", "2"}) {
        const RunResult after =
            RunHost({"--exact", "-j", jobs, "--hold", "--polarity", "1", dir / "high.wav", dir / "second.wav"});
        EXPECT_EQ(after.status, 1);
        EXPECT_THAT(after.err, HasSubstr("2 recordings: 0 converted, 2 failed"));
        EXPECT_THAT(after.err, HasSubstr(alone.err));
    }
}

TEST(Search, FindsTheSkipThatDecodesSlowPulses) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 21);
    // Pulses as long as a tape played far too slowly gives: the default
    // decision sample (the 8th) falls inside every short pulse's high run.
    tape::SignalShape slow;
    // Runs of unequal length, so that only the inverted polarity reads them.
    slow.longPulse = {16, 14};
    slow.shortPulse = {8, 10};
    slow.polarity = 1;
    ASSERT_TRUE(tape::WriteBytes(dir / "slow.wav", tape::EncodeTape(tape.header, tape.body, {}, slow)));

    // The library alone does not read it with the given skip; the tape
    // reader does, so only a setting whose image it confirms is taken.
    EXPECT_EQ(RunHost({"--exact", "--auto", dir / "slow.wav"}).status, 1);
    const RunResult result = RunHost({"--search", "--split", dir / "slow.wav"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(dir / "slow.wav" +
                                      ": decoded with --skip 7 --threshold 20 --polarity 1 --dead-band-level 0 "
                                      "(found by --search in "));
    EXPECT_THAT(result.out, HasSubstr("wrote " + dir / "slow_body.dat (300 bytes)"));
    EXPECT_EQ(Contents(dir / "slow.csx"), tape.Image());
}

TEST(Search, GivesUpAfterItsGridAndKeepsTheFirstError) {
    TempDir dir;
    ASSERT_TRUE(tape::WriteBytes(dir / "noise.wav", tape::WaveFile(tape::PatternBytes(20000, 4))));
    const RunResult result = RunHost({"--search", dir / "noise.wav"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(dir / "noise.wav: error 259"));
    EXPECT_THAT(result.err, HasSubstr("--search: no setting of its grid decoded it (450 passes)"));

    // A recording that is not there is no decoding problem: nothing to search.
    const RunResult missing = RunHost({"--search", dir / "none.wav"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("error 2:"));
    EXPECT_THAT(missing.err, ::testing::Not(HasSubstr("--search")));
}

}  // namespace
}  // namespace cassix::testing
