// Whole conversions through LoadCassix: one pass, the six-try ladder, and the
// files a pass leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cassix.h"
#include "cassix/rules/pass_settings.h"
#include "decoder/levels.h"
#include "fault_ops.h"
#include "platform/codes.h"
#include "platform/platform.h"
#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

using cassix::testing::InjectedFaults;
using cassix::testing::Contents;
using cassix::testing::TempDir;
using cassix::tape::Bytes;
using Names = std::vector<std::string>;

using Settings = cassix::rules::PassSettings;

uint32_t Convert(const std::string& path, const Settings& s) { return cassix::rules::RunPass(path.c_str(), s); }

Settings Split() {
    Settings settings;
    settings.splitOutput = 1;
    return settings;
}

Settings Auto(int32_t split = 0) {
    Settings settings;
    settings.autoMode = 1;
    settings.splitOutput = split;
    return settings;
}

// Short gaps keep the recordings small; the decoder needs only 100 pulses.
cassix::tape::TapeLayout QuickLayout() {
    cassix::tape::TapeLayout layout;
    layout.header.gap = 400;
    layout.body.gap = 300;
    return layout;
}

using Tape = cassix::testing::TapeImage;

Tape MakeTape(uint16_t length, uint32_t seed = 1) {
    return {cassix::tape::MakeHeader(length, seed), cassix::tape::PatternBytes(length, seed)};
}

void WriteRecording(const std::string& path, const Tape& tape, const cassix::tape::TapeLayout& layout = QuickLayout(),
                    const cassix::tape::SignalShape& shape = {}) {
    ASSERT_TRUE(cassix::tape::WriteBytes(path, cassix::tape::EncodeTape(tape.header, tape.body, layout, shape)));
}

TEST(Conversion, SplitModeAddsHeaderAndBodyFiles) {
    struct Case {
        int32_t splitOutput;
        Names names;
    };
    const Case cases[] = {
        {1, {"tape.csx", "tape.wav", "tape_body.dat", "tape_head.dat"}},
        {0, {"tape.csx", "tape.wav"}},
        {2, {"tape.csx", "tape.wav"}},  // only 1 means split
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.splitOutput);
        TempDir dir;
        const Tape tape = MakeTape(300, 2);
        WriteRecording(dir / "tape.wav", tape);
        Settings settings;
        settings.splitOutput = c.splitOutput;
        ASSERT_EQ(Convert(dir / "tape.wav", settings), 0u);
        EXPECT_EQ(dir.names(), c.names);
        EXPECT_EQ(Contents(dir / "tape.csx"), tape.Image());
        if (c.splitOutput == 1) {
            EXPECT_EQ(Contents(dir / "tape_head.dat"), tape.header);
            EXPECT_EQ(Contents(dir / "tape_body.dat"), tape.body);
        }
    }
}

TEST(Conversion, EarlierFilesOfAnySizeAreReplaced) {
    TempDir dir;
    const Tape tape = MakeTape(50, 3);
    WriteRecording(dir / "tape.wav", tape);
    const Bytes large = cassix::tape::PatternBytes(20000, 1);
    for (const char* name : {"tape.csx", "tape_head.dat", "tape_body.dat"}) {
        ASSERT_TRUE(cassix::tape::WriteBytes(dir / name, large));
    }
    ASSERT_EQ(Convert(dir / "tape", Split()), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), tape.Image());
    EXPECT_EQ(Contents(dir / "tape_head.dat"), tape.header);
    EXPECT_EQ(Contents(dir / "tape_body.dat"), tape.body);
}

// An empty body that passes its checksum is a real tape: its image is the
// header alone.
TEST(Conversion, EmptyBodyIsWrittenAsAnEmptyBody) {
    for (const int32_t split : {0, 1}) {
        SCOPED_TRACE(split);
        TempDir dir;
        const Tape tape = MakeTape(0, 4);
        WriteRecording(dir / "tape.wav", tape);
        Settings settings;
        settings.splitOutput = split;
        ASSERT_EQ(Convert(dir / "tape.wav", settings), 0u);
        EXPECT_EQ(Contents(dir / "tape.csx"), tape.header);
        if (split == 1) {
            EXPECT_EQ(dir.names(), (Names{"tape.csx", "tape.wav", "tape_body.dat", "tape_head.dat"}));
            EXPECT_EQ(Contents(dir / "tape_head.dat"), tape.header);
            EXPECT_EQ(Contents(dir / "tape_body.dat"), Bytes{});
        } else {
            EXPECT_EQ(dir.names(), (Names{"tape.csx", "tape.wav"}));
        }
    }
}

TEST(Conversion, BodyThatDoesNotDecodeLeavesOnlyTheHeaderFileInSplitMode) {
    const Tape tape = MakeTape(100, 5);
    // The samples end after the header block; no body gap follows.
    cassix::tape::Pulses headerOnly;
    cassix::tape::AppendBlock(headerOnly, tape.header, QuickLayout().header);
    const Bytes cutOff = cassix::tape::WaveFile(cassix::tape::PulsesToSamples(headerOnly));
    cassix::tape::TapeLayout badBody = QuickLayout();
    badBody.body.badFirstCopy = badBody.body.badSecondCopy = true;
    const Bytes badSums = cassix::tape::EncodeTape(tape.header, tape.body, badBody);
    struct Case {
        const char* name;
        const Bytes& recording;
        uint32_t result;
    };
    const Case cases[] = {
        {"body cut off", cutOff, cassix::kErrorNoMoreItems},
        {"body fails both checksums", badSums, cassix::kErrorInvalidData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int32_t split : {0, 1}) {
            SCOPED_TRACE(split);
            TempDir dir;
            ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", c.recording));
            Settings settings;
            settings.splitOutput = split;
            EXPECT_EQ(Convert(dir / "tape", settings), c.result);
            if (split == 1) {
                EXPECT_EQ(dir.names(), (Names{"tape.wav", "tape_head.dat"}));
                EXPECT_EQ(Contents(dir / "tape_head.dat"), tape.header);
            } else {
                EXPECT_EQ(dir.names(), Names{"tape.wav"});
            }
        }
    }
}

TEST(Conversion, HeaderThatFailsBothChecksumsWritesNothing) {
    TempDir dir;
    cassix::tape::TapeLayout layout = QuickLayout();
    layout.header.badFirstCopy = layout.header.badSecondCopy = true;
    WriteRecording(dir / "tape.wav", MakeTape(10), layout);
    EXPECT_EQ(Convert(dir / "tape", Split()), cassix::kErrorInvalidData);
    EXPECT_EQ(dir.names(), Names{"tape.wav"});
}

// 40 bytes are refused before the chunk walk; 41 bytes can hold a data
// chunk and reach the decoder, which runs out of samples.
TEST(Conversion, RecordingsOf40BytesOrLessAreRefused) {
    TempDir dir;
    cassix::tape::WaveLayout noFormat;
    noFormat.writeFormat = false;
    const Bytes file = cassix::tape::WaveFile(Bytes(21, 200), noFormat);
    ASSERT_EQ(file.size(), 41u);
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "41.wav", file));
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "40.wav", Bytes(file.begin(), file.end() - 1)));

    EXPECT_EQ(Convert(dir / "41.wav", Settings{}), cassix::kErrorNoMoreItems);
    EXPECT_EQ(Convert(dir / "40.wav", Settings{}), cassix::kErrorInvalidData);
    {
        InjectedFaults faults;
        EXPECT_EQ(Convert(dir / "40.wav", Auto()), cassix::kErrorInvalidData);
        EXPECT_EQ(faults.openRead.calls, 6);
    }
    // Every pass let go of the file.
    const cassix::platform::Handle file40 = cassix::platform::Ops().openRead.real((dir / "40.wav").c_str());
    ASSERT_NE(file40, nullptr);
    cassix::platform::Ops().closeFile.real(file40);
}

TEST(Conversion, RecordingThatCannotBeMappedStopsTheLadder) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.wav");
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "empty.wav", Bytes{}));
    struct Case {
        std::string path;
        uint32_t code;
    };
    const Case cases[] = {
        {dir / "missing.wav", cassix::kErrorFileNotFound},
        {dir / "missing", cassix::kErrorFileNotFound},
        {dir / "no folder/tape.wav", cassix::kErrorPathNotFound},
        {dir / "folder.wav", cassix::kErrorAccessDenied},
        {dir / "empty.wav", cassix::kErrorFileInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Convert(c.path, Settings{}), c.code);
        InjectedFaults faults;
        EXPECT_EQ(Convert(c.path, Auto()), c.code);
        EXPECT_EQ(faults.openRead.calls, 1);
    }
}

// Signals that only one try of the ladder reads. Long and short pulses differ
// only in their leading runs, so a pass with the wrong polarity sees nothing
// but short pulses; dead-band samples (128) read right only with the matching
// dead-band level or in hold mode.
std::vector<uint8_t> SignalForTry(int attempt, const Tape& tape) {
    cassix::tape::SignalShape shape;
    shape.longPulse = {10, 5};
    shape.shortPulse = {5, 5};
    shape.polarity = attempt % 2 == 0 ? 1 : 0;
    std::vector<uint8_t> samples =
        cassix::tape::PulsesToSamples(cassix::tape::TapePulses(tape.header, tape.body, QuickLayout()), shape);
    if (attempt == 3 || attempt == 4) {
        for (uint8_t& sample : samples) {
            if (sample == shape.high) sample = 128;
        }
    } else if (attempt >= 5) {
        // Only the first sample of each run is decided.
        const std::vector<uint8_t> decided = samples;
        for (size_t i = 1; i < samples.size(); ++i) {
            if (decided[i] == decided[i - 1]) samples[i] = 128;
        }
    }
    return samples;
}

TEST(Ladder, TriesSettingsInOrderUntilOneReadsTheTape) {
    for (int attempt = 1; attempt <= 6; ++attempt) {
        SCOPED_TRACE(attempt);
        TempDir dir;
        const Tape tape = MakeTape(64, static_cast<uint32_t>(attempt));
        ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", cassix::tape::WaveFile(SignalForTry(attempt, tape))));
        InjectedFaults faults;
        // The caller's own polarity, hold and dead-band settings are ignored.
        Settings settings = Auto();
        settings.polarity = 1;
        settings.holdMode = 1;
        settings.deadBandLevel = 1;
        ASSERT_EQ(Convert(dir / "tape", settings), 0u);
        EXPECT_EQ(faults.openRead.calls, attempt);
        EXPECT_EQ(Contents(dir / "tape.csx"), tape.Image());
    }
}

TEST(Ladder, AutoModeOtherThanOneRunsOnePassWithTheCallersSettings) {
    TempDir dir;
    const Tape tape = MakeTape(64, 2);
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", cassix::tape::WaveFile(SignalForTry(2, tape))));
    InjectedFaults faults;
    Settings settings;
    settings.autoMode = 2;
    EXPECT_EQ(Convert(dir / "tape", settings), cassix::kErrorNoMoreItems);
    settings.polarity = 1;
    EXPECT_EQ(Convert(dir / "tape", settings), 0u);
    EXPECT_EQ(faults.openRead.calls, 2);
}

// Only the first try's system failures end the ladder; after it every
// failure moves on, and the last try's code is what the caller gets.
TEST(Ladder, FirstTrysResultDecidesWhetherToGoOn) {
    TempDir dir;
    cassix::tape::TapeLayout layout = QuickLayout();
    layout.header.badFirstCopy = layout.header.badSecondCopy = true;
    WriteRecording(dir / "bad.wav", MakeTape(10), layout);
    WriteRecording(dir / "good.wav", MakeTape(10));
    struct Case {
        const char* name;
        const char* recording;
        std::function<void(InjectedFaults&)> inject;
        uint32_t result;
        int tries;
    };
    const Case cases[] = {
        {"every try fails its checksums", "bad", [](InjectedFaults&) {}, cassix::kErrorInvalidData, 6},
        {"later tries fail to open",
         "bad",
         [](InjectedFaults& f) {
             for (int call = 2; call <= 5; ++call) f.openRead.FailCall(call, cassix::kErrorSharingViolation);
             f.openRead.FailCall(6, cassix::kErrorAccessDenied);
         },
         cassix::kErrorAccessDenied, 6},
        {"first try fails to open", "good",
         [](InjectedFaults& f) { f.openRead.FailCall(1, cassix::kErrorSharingViolation); },
         cassix::kErrorSharingViolation, 1},
        {"first try fails to write", "good",
         [](InjectedFaults& f) { f.createTemp.FailCall(1, cassix::kErrorDiskFull); }, cassix::kErrorDiskFull, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InjectedFaults faults;
        c.inject(faults);
        EXPECT_EQ(Convert(dir / c.recording, Auto()), c.result);
        EXPECT_EQ(faults.openRead.calls, c.tries);
    }
}

TEST(Conversion, FailedRecordAllocationReleasesTheRecording) {
    TempDir dir;
    WriteRecording(dir / "tape.wav", MakeTape(10));
    {
        InjectedFaults faults;
        faults.allocZeroed.FailCall(2, cassix::kErrorNotEnoughMemory);  // the first is the mapping's
        EXPECT_EQ(Convert(dir / "tape", Settings{}), cassix::kErrorNotEnoughMemory);
        EXPECT_EQ(faults.allocZeroed.calls, 2);
    }
    EXPECT_EQ(Convert(dir / "tape", Settings{}), 0u);
}

// A failed output leaves what stood at its name untouched and no temporary
// behind; complete files written before it in the same pass stay.
TEST(Outputs, FailedWriteLeavesTheEarlierFileUntouched) {
    const Tape tape = MakeTape(200, 6);
    const Bytes old = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        bool split;
        std::function<void(InjectedFaults&)> inject;
        uint32_t code;
    };
    const Case cases[] = {
        {"image not creatable", false, [](InjectedFaults& f) { f.createTemp.FailCall(1, 112); }, 112},
        {"image header part", false, [](InjectedFaults& f) { f.writeFile.FailCall(1, 112); }, 112},
        {"image body part", false, [](InjectedFaults& f) { f.writeFile.FailCall(2, 112); }, 112},
        {"image close", false, [](InjectedFaults& f) { f.closeFile.FailCall(1, 1117); }, 1117},
        {"image rename", false, [](InjectedFaults& f) { f.replaceFile.FailCall(1, 5); }, 5},
        // Split mode writes the header and body files first.
        {"split, image body part", true, [](InjectedFaults& f) { f.writeFile.FailCall(4, 112); }, 112},
        {"split, image rename", true, [](InjectedFaults& f) { f.replaceFile.FailCall(3, 5); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteRecording(dir / "tape.wav", tape);
        ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", old));
        {
            InjectedFaults faults;
            c.inject(faults);
            Settings settings;
            settings.splitOutput = c.split ? 1 : 0;
            EXPECT_EQ(Convert(dir / "tape", settings), c.code);
        }
        EXPECT_EQ(Contents(dir / "tape.csx"), old);
        if (c.split) {
            EXPECT_EQ(dir.names(), (Names{"tape.csx", "tape.wav", "tape_body.dat", "tape_head.dat"}));
            EXPECT_EQ(Contents(dir / "tape_head.dat"), tape.header);
            EXPECT_EQ(Contents(dir / "tape_body.dat"), tape.body);
        } else {
            EXPECT_EQ(dir.names(), (Names{"tape.csx", "tape.wav"}));
        }
    }
}

// A folder standing where an output goes cannot be replaced by a file.
TEST(Outputs, OutputThatCannotBeWrittenGivesTheSystemsCode) {
    const Tape tape = MakeTape(30, 7);
    struct Case {
        const char* blocked;
        Names names;  // what the pass leaves
    };
    const Case cases[] = {
        // The header file comes first: nothing else is written.
        {"tape_head.dat", {"tape.wav", "tape_head.dat"}},
        {"tape_body.dat", {"tape.wav", "tape_body.dat", "tape_head.dat"}},
        {"tape.csx", {"tape.csx", "tape.wav", "tape_body.dat", "tape_head.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        TempDir dir;
        WriteRecording(dir / "tape.wav", tape);
        std::filesystem::create_directory(dir.path() / c.blocked);
        EXPECT_EQ(Convert(dir / "tape", Split()), cassix::kErrorAccessDenied);
        EXPECT_EQ(dir.names(), c.names);
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / c.blocked));
    }
}

// Leaves the process-wide level at a known value the way any conversion
// does: the recording's last decided sample.
void EndAConversionOn(int level) {
    TempDir dir;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "level.wav",
                                         cassix::tape::WaveFile(Bytes(100, level == 0 ? 56 : 200))));
    ASSERT_EQ(Convert(dir / "level", Settings{}), cassix::kErrorNoMoreItems);
    ASSERT_EQ(cassix::lastLevel, level);
}

// The recording starts with dead-band samples and a gap of exactly 100 short
// pulses: in hold mode the gap is whole only if those samples continue the
// trailing (low) level, so that the first pulse's edge is seen.
TEST(Conversion, HoldModeStartsFromTheLevelTheLastConversionEndedOn) {
    TempDir dir;
    const Tape tape = MakeTape(16, 8);
    cassix::tape::TapeLayout layout = QuickLayout();
    layout.header.gap = 100;
    cassix::tape::SignalShape shape;
    shape.leadIn = 30;
    WriteRecording(dir / "tape.wav", tape, layout, shape);
    Settings hold;
    hold.holdMode = 1;

    EndAConversionOn(0);
    EXPECT_EQ(Convert(dir / "tape", hold), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), tape.Image());

    EndAConversionOn(1);
    EXPECT_EQ(Convert(dir / "tape", hold), cassix::kErrorNoMoreItems);

    // Without hold mode the dead-band level decides, whatever came before.
    EndAConversionOn(1);
    EXPECT_EQ(Convert(dir / "tape", Settings{}), 0u);
}

}  // namespace
