// Conversions in many processes at once. Within one process conversions must
// not overlap, but separate processes may convert whatever they like at the
// same time: different recordings, the same recording, recordings whose
// outputs have the same names. Every file that stands afterwards is complete.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cassix.h"
#include "child_process.h"
#include "fault_ops.h"
#include "platform/platform.h"
#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using cassix::tape::Bytes;
using cassix::testing::Child;
using cassix::testing::Contents;
using cassix::testing::SampleTape;
using cassix::testing::Signal;
using cassix::testing::TempDir;

constexpr int kProcesses = 16;
const char* const kOutputs[] = {".csx", "_head.dat", "_body.dat"};

uint32_t Convert(const std::string& path, int32_t split = 1) {
    return LoadCassix(path.c_str(), 0, 0, 0, split, 0, 6, 20);
}

std::string Numbered(const char* stem, int i) { return stem + std::to_string(100 + i).substr(1); }

// Starts one process per path, all held at one gate and let go together so
// that their conversions overlap; gives back each one's result.
std::vector<uint32_t> ConvertTogether(const std::vector<std::string>& paths) {
    Signal gate;
    std::vector<Child> children;
    for (const std::string& path : paths) {
        children.push_back(cassix::testing::StartChild([&gate, path]() -> uint32_t {
            gate.KeepWaitEnd();
            gate.Wait();
            return Convert(path);
        }));
    }
    gate.KeepRaiseEnd();
    gate.Broadcast();
    std::vector<uint32_t> results;
    for (const Child& child : children) {
        const auto outcome = cassix::testing::FinishChild(child);
        EXPECT_TRUE(outcome.finished) << outcome.how;
        results.push_back(outcome.finished ? outcome.result : 0xFFFFFFFFu);
    }
    return results;
}

void ExpectNoTemporaries(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_NE(entry.path().string().back(), '~') << entry.path();
    }
}

TEST(ManyProcesses, SixteenRecordingsConvertedTogetherAllComeOut) {
    TempDir dir;
    std::vector<SampleTape> tapes;
    std::vector<std::string> paths;
    for (int i = 0; i < kProcesses; ++i) {
        tapes.emplace_back(static_cast<uint16_t>(200 + 37 * i), static_cast<uint32_t>(i + 1));
        paths.push_back(dir / Numbered("tape", i));
        ASSERT_TRUE(cassix::tape::WriteBytes(paths.back() + ".wav", tapes.back().recording));
    }
    const std::vector<uint32_t> results = ConvertTogether(paths);
    for (int i = 0; i < kProcesses; ++i) {
        EXPECT_EQ(results[static_cast<size_t>(i)], 0u) << paths[static_cast<size_t>(i)];
        for (const char* suffix : kOutputs) {
            const std::string output = paths[static_cast<size_t>(i)] + suffix;
            EXPECT_EQ(Contents(output), tapes[static_cast<size_t>(i)].Expected(suffix)) << output;
        }
    }
    ExpectNoTemporaries(dir.path());
}

TEST(ManyProcesses, OneRecordingConvertedSixteenTimesAtOnce) {
    // The recording is unshared: a process that finds it held gets 32, and
    // whoever gets it writes complete files.
    TempDir dir;
    const SampleTape tape;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", tape.recording));
    const std::vector<uint32_t> results = ConvertTogether(std::vector<std::string>(kProcesses, dir / "tape"));
    size_t done = 0;
    for (uint32_t result : results) {
        EXPECT_TRUE(result == 0 || result == 32) << result;
        done += result == 0 ? 1 : 0;
    }
    EXPECT_GE(done, 1u);
    for (const char* suffix : kOutputs) {
        EXPECT_EQ(Contents((dir / "tape") + suffix), tape.Expected(suffix)) << suffix;
    }
    ExpectNoTemporaries(dir.path());
}

TEST(ManyProcesses, SixteenRecordingsWritingTheSameOutputs) {
    // tape.r00 ... tape.r15 all write tape.csx, tape_head.dat and
    // tape_body.dat. A writer that finds an output in use gets 32, one whose
    // finished temporary another writer took over gets 2; every output that
    // stands is the complete file of one of them.
    TempDir dir;
    std::vector<SampleTape> tapes;
    std::vector<std::string> paths;
    for (int i = 0; i < kProcesses; ++i) {
        tapes.emplace_back(static_cast<uint16_t>(100 + 11 * i), static_cast<uint32_t>(i + 40));
        paths.push_back(dir / Numbered("tape.r", i));
        ASSERT_TRUE(cassix::tape::WriteBytes(paths.back(), tapes.back().recording));
    }
    for (int round = 0; round < 4; ++round) {
        const std::vector<uint32_t> results = ConvertTogether(paths);
        size_t done = 0;
        for (uint32_t result : results) {
            EXPECT_TRUE(result == 0 || result == 2 || result == 32) << result;
            done += result == 0 ? 1 : 0;
        }
        EXPECT_GE(done, 1u);
        for (const char* suffix : kOutputs) {
            Bytes bytes;
            ASSERT_TRUE(cassix::tape::ReadBytes((dir / "tape") + suffix, bytes)) << suffix;
            bool whole = false;
            for (const SampleTape& tape : tapes) whole = whole || bytes == tape.Expected(suffix);
            EXPECT_TRUE(whole) << "tape" << suffix << " is not the complete file of any writer (" << bytes.size()
                               << " bytes)";
        }
        ExpectNoTemporaries(dir.path());
    }
}

// A second writer that arrives at the moment the first has closed its
// temporary and is about to move it into place, or to remove it after a
// failure. It never takes the first one's file over: it writes under a name
// of its own. The competitor runs in another process up to its first write
// and waits there while this process goes on.
struct Competition {
    Signal go;       // this process has closed its temporary
    Signal writing;  // the competitor holds it and is writing
    Signal finish;   // the competitor may complete
    bool letIn = false;
};

Competition* competition = nullptr;

// Once only: a failed move is followed by a removal.
void LetTheCompetitorIn() {
    if (competition->letIn) return;
    competition->letIn = true;
    competition->go.Raise();
    competition->writing.Wait();
}

bool ReplaceAfterCompetitor(const char* from, const char* to) {
    LetTheCompetitorIn();
    return cassix::platform::Ops().replaceFile.real(from, to);
}

bool RemoveAfterCompetitor(const char* path) {
    LetTheCompetitorIn();
    return cassix::platform::Ops().removeFile.real(path);
}

bool FailingWrite(cassix::platform::Handle, const void*, size_t) {
    cassix::platform::Ops().setLastError.real(112);
    return false;
}

bool WriteOnceTheOtherHasGoneOn(cassix::platform::Handle file, const void* data, size_t bytes) {
    competition->writing.Raise();
    competition->finish.Wait();
    EXPECT_TRUE(cassix::platform::SetPlatformOp("writeFile", cassix::platform::Ops().writeFile.real));
    return cassix::platform::Ops().writeFile.real(file, data, bytes);
}

TEST(ManyProcesses, TemporaryIsNeverTakenOverWhileItIsPlacedOrRemoved) {
    struct Case {
        const char* moment;
        bool failOwnWrite;  // this process fails its write and removes its temporary
        uint32_t ownResult;
        bool mineWhileBusy;  // the image while the competitor writes: this process's, or the old one
    };
    const Case cases[] = {
        {"moving into place", false, 0, true},
        {"removing after a failed write", true, 112, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        TempDir dir;
        const SampleTape mine(300, 1);
        const SampleTape theirs(500, 2);
        const Bytes old(9, 0x66);
        ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", mine.recording));
        ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.rec", theirs.recording));
        ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", old));

        Competition signals;
        competition = &signals;
        const std::string other = dir / "tape.rec";
        const Child child = cassix::testing::StartChild([&]() -> uint32_t {
            signals.go.KeepWaitEnd();
            signals.writing.KeepRaiseEnd();
            signals.finish.KeepWaitEnd();
            if (!signals.go.Wait()) return 0xFFFFFFFFu;
            EXPECT_TRUE(cassix::platform::SetPlatformOp("writeFile", WriteOnceTheOtherHasGoneOn));
            return Convert(other, 0);
        });
        signals.go.KeepRaiseEnd();
        signals.writing.KeepWaitEnd();
        signals.finish.KeepRaiseEnd();

        {
            const cassix::testing::SeamsRestored restored;
            EXPECT_TRUE(cassix::platform::SetPlatformOp("replaceFile", ReplaceAfterCompetitor));
            EXPECT_TRUE(cassix::platform::SetPlatformOp("removeFile", RemoveAfterCompetitor));
            if (c.failOwnWrite) {
                EXPECT_TRUE(cassix::platform::SetPlatformOp("writeFile", FailingWrite));
            }
            EXPECT_EQ(Convert(dir / "tape", 0), c.ownResult);
        }

        // While the competitor is still writing, the image is whole: never
        // its half-written file.
        Bytes image;
        ASSERT_TRUE(cassix::tape::ReadBytes(dir / "tape.csx", image));
        EXPECT_EQ(image, c.mineWhileBusy ? mine.image : old)
            << "image of " << image.size() << " bytes while the other writer is busy";

        signals.finish.Raise();
        const auto outcome = cassix::testing::FinishChild(child);
        competition = nullptr;
        ASSERT_TRUE(outcome.finished) << outcome.how;
        // The competitor's own temporary was neither moved away nor removed under it.
        EXPECT_EQ(outcome.result, 0u);
        EXPECT_EQ(Contents(dir / "tape.csx"), theirs.image);
        ExpectNoTemporaries(dir.path());
    }
}

}  // namespace
