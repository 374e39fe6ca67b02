// The table of damaged dumps through the cassix program with no options, as
// a user runs it: each case decodes to its exact image or fails openly, with
// no image written, and does what the table expects of it. A dump is never
// reported decoded with a wrong image.
//
// CASSIX_KEEP_DUMPS=FOLDER keeps every case's dump there (bench/write_dump
// writes them without running anything).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <cassix.h>

#include "dump_cases.h"
#include "dump_runner.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

namespace fs = std::filesystem;

void KeepIfAsked(const DumpRun& run) {
    const char* keep = std::getenv("CASSIX_KEEP_DUMPS");
    if (keep == nullptr || *keep == '\0' || run.recording.empty()) return;
    std::error_code error;
    fs::create_directories(keep, error);
    fs::copy_file(run.recording, fs::path(keep) / fs::path(run.recording).filename(),
                  fs::copy_options::overwrite_existing, error);
}

// The system's text after "error N: " differs between Linux and Wine; the
// code does not.
std::string WithoutSystemTexts(std::string report) {
    for (size_t at = report.find("error "); at != std::string::npos; at = report.find("error ", at + 1)) {
        const size_t colon = report.find(": ", at);
        const size_t end = report.find(" / ", at);
        if (colon == std::string::npos || (end != std::string::npos && colon > end)) continue;
        report.erase(colon, (end == std::string::npos ? report.size() : end) - colon);
    }
    return report;
}

class DumpTable : public ::testing::TestWithParam<const dumps::DumpCase*> {};

TEST_P(DumpTable, DecodesTheExactImageOrFailsOpenly) {
    const dumps::DumpCase& c = *GetParam();
    TempDir dir;
    const DumpRun run = RunDump(c.dump, dir.path().string(), c.name, {}, HostProgram());
    KeepIfAsked(run);
    ASSERT_NE(run.verdict, Verdict::kNoDump) << run.error;
    ASSERT_NE(run.verdict, Verdict::kWrong) << "reported decoded with a wrong image: " << ReportOf(run);
    ASSERT_NE(run.verdict, Verdict::kFailedWithFile) << "failed but left an image: " << ReportOf(run);
    const dumps::Outcome outcome = run.verdict == Verdict::kRight ? dumps::Outcome::kDecoded : dumps::Outcome::kFailed;
    EXPECT_EQ(dumps::OutcomeName(outcome), std::string(dumps::OutcomeName(c.expected)))
        << dumps::Describe(c.dump.damage) << "; " << dumps::FormatName(c.dump.format) << ": " << ReportOf(run);

    // The Windows programs read every block as the Linux ones do: the same
    // statuses, the same image, the same failures.
    if (TestingWindowsPrograms()) {
        TempDir nativeDir;
        const DumpRun native = RunDump(c.dump, nativeDir.path().string(), c.name, {}, kHostProgram);
        EXPECT_EQ(native.verdict, run.verdict);
        EXPECT_EQ(native.result.status, run.result.status);
        EXPECT_EQ(WithoutSystemTexts(ReportOf(native)), WithoutSystemTexts(ReportOf(run)));
    }
}

std::vector<const dumps::DumpCase*> AllCases() {
    std::vector<const dumps::DumpCase*> cases;
    for (const dumps::DumpCase& c : dumps::DumpCases()) cases.push_back(&c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Dumps, DumpTable, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<const dumps::DumpCase*>& caseInfo) {
                             std::string name = caseInfo.param->name;
                             for (char& ch : name) {
                                 if (ch == '-' || ch == '.') ch = '_';
                             }
                             return name;
                         });

// The judge itself: a program that writes a wrong image and says it
// decoded is caught, and so is one that fails but leaves an image.
TEST(DumpRunner, JudgesWhatTheProgramWrote) {
    struct Fake {
        const char* name;
        bool writes;
        bool rightImage;
        int status;
        Verdict verdict;
    };
    const Fake fakes[] = {
        {"right", true, true, 0, Verdict::kRight},
        {"wrong", true, false, 0, Verdict::kWrong},
        {"decoded, wrote nothing", false, true, 0, Verdict::kWrong},
        {"failed", false, true, 1, Verdict::kFailed},
        {"failed, left an image", true, true, 1, Verdict::kFailedWithFile},
    };
    dumps::Dump dump;
    dump.bodyBytes = 32;
    for (const Fake& fake : fakes) {
        SCOPED_TRACE(fake.name);
        TempDir dir;
        tape::Bytes image = dumps::ImageOf(dump);
        if (!fake.rightImage) image[100] ^= 0x10;
        ASSERT_TRUE(tape::WriteBytes(dir / "image", image));
        const std::string program = dir / "fake";
        std::string script = "#!/bin/sh\n";
        if (fake.writes) {
            script += "cp '";
            script += dir / "image";
            script += "' \"${1%.*}.csx\"\n";
        }
        script += "exit ";
        script += std::to_string(fake.status);
        script += "\n";
        ASSERT_TRUE(tape::WriteBytes(program, tape::Bytes(script.begin(), script.end())));
        fs::permissions(program, fs::perms::owner_all);
        EXPECT_EQ(RunDump(dump, dir.path().string(), "tape", {}, program).verdict, fake.verdict);
    }
}

// The dumps are the same file every time, and the seed alone changes the
// damage.
TEST(DumpGenerator, IsDeterministicAndSeeded) {
    TempDir dir;
    dumps::Dump dump;
    dump.damage = {dumps::WhiteNoise(10), dumps::Clicks(60, 2)};
    dump.bodyBytes = 64;
    std::string error;
    ASSERT_TRUE(dumps::WriteDump(dump, dir / "a.wav", error)) << error;
    ASSERT_TRUE(dumps::WriteDump(dump, dir / "b.wav", error)) << error;
    dump.seed = 2;
    ASSERT_TRUE(dumps::WriteDump(dump, dir / "c.wav", error)) << error;
    EXPECT_EQ(Contents(dir / "a.wav"), Contents(dir / "b.wav"));
    EXPECT_NE(Contents(dir / "a.wav"), Contents(dir / "c.wav"));
}

// A dropout lands in the copy it names. The library reads a block's second
// copy only when the first fails, and a dropout that swallows pulses of the
// first copy throws its reading out of step for good: it decodes a dump
// whose second copies are lost and fails one whose first copy is.
TEST(DumpGenerator, PutsDropoutsInTheCopiesNamed) {
    struct Lost {
        const char* name;
        std::vector<dumps::Spot> spots;
        bool decodes;
    };
    const Lost cases[] = {
        {"body, second copy", {{1, 1, 30}}, true},
        {"header, second copy", {{0, 1, 60}}, true},
        {"both second copies", {{0, 1, 60}, {1, 1, 99}}, true},
        {"body, first copy", {{1, 0, 30}}, false},
        {"body, first copy, last byte", {{1, 0, 99}}, false},
        {"header, first copy", {{0, 0, 60}}, false},
    };
    for (const Lost& lost : cases) {
        SCOPED_TRACE(lost.name);
        TempDir dir;
        dumps::Dump dump;
        dump.format = dumps::Wave8(22050, 1);  // the library's own format, handed to it as it is
        dump.bodyBytes = 100;
        for (const dumps::Spot& spot : lost.spots) dump.damage.push_back(dumps::Dropout(spot, 20, -60));
        std::string error;
        const std::string path = dir / "tape.wav";
        ASSERT_TRUE(dumps::WriteDump(dump, path, error)) << error;
        const uint32_t code = LoadCassix(path.c_str(), 0, 0, 0, 0, 0, 6, 20);
        EXPECT_EQ(code == 0, lost.decodes) << "code " << code;
        if (code == 0) {
            EXPECT_EQ(Contents(dir / "tape.csx"), dumps::ImageOf(dump));
        }
    }
}

}  // namespace
}  // namespace cassix::testing
