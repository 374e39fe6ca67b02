// Many recordings at once, and the search for settings that decode one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include "cassix/rules/ladder.h"
#include "host/search.h"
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

// The grid's skips in their fixed order, as the help text gives them.
const std::vector<int32_t> kFixedSkips{6, 5, 7, 4, 8, 3, 9, 2, 10, 1, 11, 0, 12, 13, 14};

TEST(Search, OrdersItsSkipsByThePulsesMeasured) {
    const auto measured = [](double shortSamples, double longSamples) {
        reader::PulseStats pulses;
        pulses.shortSeconds = shortSamples / 22050;
        pulses.longSeconds = longSamples / 22050;
        return pulses;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        reader::PulseStats pulses;
        std::vector<int32_t> order;
    } cases[] = {
        {"no measure", {}, kFixedSkips},
        {"only short pulses", measured(11, 0), kFixedSkips},
        {"long no longer than short", measured(21, 11), kFixedSkips},
        {"not a number", measured(nan, 21), kFixedSkips},
        // Leading runs of 5.5 and 10.5 samples: decided on the 8th, skip 6.
        {"the writer's default pulses", measured(11, 21), kFixedSkips},
        // 7.5 and 14.5: the 11th, skip 9; ties keep the fixed order.
        {"slow pulses", measured(15, 29), {9, 8, 10, 7, 11, 6, 12, 5, 13, 4, 14, 3, 2, 1, 0}},
        {"pulses beyond the grid", measured(22050, 44100), {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(host::SearchSkipOrder(c.pulses), c.order) << c.what;
}

// The library's rule as the writer's help gives it: on sample skip + 2 of a
// pulse a long pulse's leading run still lasts, a short one's has ended, and
// the short pulse itself lasts beyond it. Read with the other polarity, the
// trailing runs lead.
bool SkipReads(const tape::SignalShape& shape, int polarity, int32_t skip) {
    const bool same = polarity == shape.polarity;
    const size_t shortLead = same ? shape.shortPulse.leading : shape.shortPulse.trailing;
    const size_t longLead = same ? shape.longPulse.leading : shape.longPulse.trailing;
    const size_t decision = static_cast<size_t>(skip) + 2;
    return shortLead < decision && decision <= longLead &&
           decision < shape.shortPulse.leading + shape.shortPulse.trailing;
}

struct Find {
    int32_t skip = -1;
    int polarity = 0;
    size_t passes = 0;
};

// Where a search over skips in this order finds a clean recording of shape,
// whose levels every threshold reads: every point of a skip that does not
// read it fails, and at the first that does, its first threshold's first try
// of the ladder whose polarity reads it decodes.
Find ExpectedFind(const std::vector<int32_t>& skips, const tape::SignalShape& shape) {
    const size_t passesPerSkip = host::SearchPassLimit() / kFixedSkips.size();
    Find find;
    for (int32_t skip : skips) {
        for (const rules::LadderTry& step : rules::kLadder) {
            ++find.passes;
            if (step.holdMode == 0 && step.deadBandLevel == 0 && SkipReads(shape, step.polarity, skip)) {
                find.skip = skip;
                find.polarity = step.polarity;
                return find;
            }
        }
        find.passes += passesPerSkip - std::size(rules::kLadder);
    }
    return {};
}

std::string Reported(const std::string& recording, const Find& find) {
    return recording + ": decoded with --skip " + std::to_string(find.skip) + " --threshold 20 --polarity " +
           std::to_string(find.polarity) + " --dead-band-level 0 (found by --search in " +
           std::to_string(find.passes) + (find.passes == 1 ? " pass)\n" : " passes)\n");
}

// Pulses too slow or too fast for the default skip. Without --exact the tape
// reader's measure puts the skip midway between the leading runs (half a
// whole pulse each) first; --exact keeps the fixed order of cassix 1.
TEST(Search, TriesTheSkipThePulsesNeedFirst) {
    const struct {
        const char* name;
        tape::PulseShape shortPulse, longPulse;
        int polarity;
    } cases[] = {
        // Runs of unequal length, so that near the default skip only the
        // inverted polarity reads them.
        {"slow", {8, 10}, {16, 14}, 1},
        {"slower", {9, 10}, {18, 19}, 0},
        {"fast", {4, 4}, {7, 8}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const TapeImage tape = RandomTape(300, 21);
        tape::SignalShape shape;
        shape.shortPulse = c.shortPulse;
        shape.longPulse = c.longPulse;
        shape.polarity = c.polarity;
        const std::string recording = dir / (std::string(c.name) + ".wav");
        const std::string base = dir / c.name;
        ASSERT_TRUE(tape::WriteBytes(recording, tape::EncodeTape(tape.header, tape.body, {}, shape)));
        EXPECT_EQ(RunHost({"--exact", "--auto", recording}).status, 1);

        const Find fixed = ExpectedFind(kFixedSkips, shape);
        ASSERT_GE(fixed.skip, 0);
        const RunResult exact = RunHost({"--exact", "--search", recording});
        EXPECT_EQ(exact.status, 0) << exact.err;
        EXPECT_THAT(exact.out, HasSubstr(Reported(recording, fixed)));
        EXPECT_EQ(Contents(base + ".csx"), tape.Image());
        fs::remove(base + ".csx");

        const size_t whole = c.shortPulse.leading + c.shortPulse.trailing + c.longPulse.leading + c.longPulse.trailing;
        const auto likely = static_cast<int32_t>(std::lround(static_cast<double>(whole) / 4)) - 2;
        const Find ordered = ExpectedFind({likely}, shape);
        ASSERT_EQ(ordered.skip, likely);
        ASSERT_LT(ordered.passes, fixed.passes);
        // The tape reader confirms only the right image, so the split
        // files too are the writer's.
        const RunResult result = RunHost({"--search", "--split", recording});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(Reported(recording, ordered)));
        EXPECT_THAT(result.out, HasSubstr("wrote " + base + "_body.dat (300 bytes)"));
        EXPECT_EQ(Contents(base + ".csx"), tape.Image());
    }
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
