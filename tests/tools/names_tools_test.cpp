// Names beyond ASCII reach their files on every system, as the user wrote
// them: the programs carry them exactly to the recording, to the tape files
// and to the report, never mangled into another name (on Windows, whose
// library takes its paths in the ANSI code page, through a name of the
// program's own that the library can be handed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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

TEST(Names, BeyondAsciiReachTheirFilesAsWritten) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 31);
    const tape::Bytes recording = tape::EncodeTape(tape.header, tape.body);
    const std::string latin = dir / "Ordner ä";
    const std::string wide = dir / "日本";
    fs::create_directory(latin);
    fs::create_directory(wide);
    ASSERT_TRUE(tape::WriteBytes(latin + "/Seite ä.wav", recording));
    ASSERT_TRUE(tape::WriteBytes(wide + "/テープ.wav", recording));
    ASSERT_TRUE(tape::WriteBytes(wide + "/ü🎵.wav", recording));

    // The reader's way, the library's alone, and a name outside the Basic
    // Multilingual Plane (a UTF-16 pair on Windows).
    const RunResult read = RunHost({"--accept-unconfirmed", latin + "/Seite ä.wav", wide + "/テープ.wav"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(Contents(latin + "/Seite ä.csx"), tape.Image());
    EXPECT_EQ(Contents(wide + "/テープ.csx"), tape.Image());
    EXPECT_THAT(read.out, HasSubstr(wide + "/テープ.wav: wrote " + wide + "/テープ.csx (428 bytes)\n"));
    const RunResult exact = RunHost({"--exact", "--split", wide + "/ü🎵.wav"});
    EXPECT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(Contents(wide + "/ü🎵.csx"), tape.Image());
    EXPECT_EQ(Contents(wide + "/ü🎵_head.dat"), tape.header);
    EXPECT_THAT(exact.out, HasSubstr(wide + "/ü🎵.wav: wrote " + wide + "/ü🎵_body.dat (300 bytes)\n"));
    for (const fs::directory_entry& entry : fs::directory_iterator(wide)) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name.find("テープ") == 0 || name.find("ü🎵") == 0) << "a stray file " << name;
    }

    // Into a folder of such a name, with the report naming each recording
    // as the user did.
    const std::string into = dir / "出力 ä";
    fs::create_directory(into);
    const RunResult placed = RunHost({"--accept-unconfirmed", "-d", into, "--report", into + "/報告.json",
                                      latin + "/Seite ä.wav", wide + "/テープ.wav"});
    EXPECT_EQ(placed.status, 0) << placed.err;
    EXPECT_EQ(Contents(into + "/Seite ä.csx"), tape.Image());
    EXPECT_EQ(Contents(into + "/テープ.csx"), tape.Image());
    const nlohmann::json document = ReadReportFile(into + "/報告.json");
    EXPECT_THAT(document.dump(), HasSubstr(nlohmann::json(wide + "/テープ.wav").dump()));
    EXPECT_THAT(document.dump(), HasSubstr(nlohmann::json(latin + "/Seite ä.wav").dump()));

    // A folder of such names walked, and read by analyze.
    const std::string walked = dir / "歩く";
    fs::create_directory(walked);
    const RunResult walk = RunHost({"--accept-unconfirmed", "-r", "-d", walked, wide});
    EXPECT_EQ(walk.status, 0) << walk.err;
    EXPECT_EQ(Contents(walked + "/テープ.csx"), tape.Image());
    EXPECT_EQ(Contents(walked + "/ü🎵.csx"), tape.Image());
    const RunResult analyzed = RunHost({"analyze", "--json", wide + "/テープ.wav"});
    EXPECT_EQ(analyzed.status, 0) << analyzed.err;
    EXPECT_EQ(OnlyRecording(ReadReport(analyzed.out))["recording"], wide + "/テープ.wav");

    // The encoder reads and writes such names too.
    const RunResult encoded = RunEncoder({wide + "/テープ.csx", "-o", into + "/録音.wav"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    ASSERT_EQ(RunHost({into + "/録音.wav"}).status, 0);
    EXPECT_EQ(Contents(into + "/録音.csx"), tape.Image());
}

// A name the library is not handed fails as the library would fail on it:
// the same code, the same sentence, as for a plain name.
TEST(Names, BeyondAsciiMissingFailAsPlainNamesDo) {
    TempDir dir;
    for (const bool exactly : {false, true}) {
        for (const char* folder : {"", "/absent"}) {
            std::vector<std::string> plainArgs{dir / (std::string(folder) + "/missing.wav")};
            std::vector<std::string> wideArgs{dir / (std::string(folder) + "/ないテープ.wav")};
            if (exactly) {
                plainArgs.insert(plainArgs.begin(), "--exact");
                wideArgs.insert(wideArgs.begin(), "--exact");
            }
            const RunResult plain = RunHost(plainArgs);
            const RunResult wide = RunHost(wideArgs);
            SCOPED_TRACE(wideArgs.back());
            EXPECT_EQ(wide.status, plain.status);
            EXPECT_EQ(wide.status, 1);
            std::string expected = plain.err;
            for (size_t at = expected.find("missing.wav"); at != std::string::npos;
                 at = expected.find("missing.wav", at)) {
                expected.replace(at, std::string("missing.wav").size(), "ないテープ.wav");
            }
            EXPECT_EQ(wide.err, expected);
            EXPECT_THAT(wide.err, HasSubstr("error "));
        }
    }
}

// Windows: a recording reached by its short (8.3) name gets tape files
// named after its own long name.
TEST(Names, ShortNameGivesTheLongNamesTapeFiles) {
    const std::string shortNames = Setting("CASSIX_TEST_SHORT_NAME_PROGRAM");
    if (!TestingWindowsPrograms() || shortNames.empty()) GTEST_SKIP() << "short names are Windows's";
    TempDir dir;
    const TapeImage tape = RandomTape(120, 32);
    const std::string folder = dir / "日本";
    fs::create_directory(folder);
    ASSERT_TRUE(tape::WriteBytes(folder + "/テープ の 長い名前.wav", tape::EncodeTape(tape.header, tape.body)));
    const RunResult found = RunProgram(shortNames, {folder + "/テープ の 長い名前.wav"});
    ASSERT_EQ(found.status, 0);
    const std::string shortName = found.out.substr(found.out.find_last_of("\\/") + 1);
    ASSERT_FALSE(shortName.empty());
    ASSERT_NE(shortName, "テープ の 長い名前.wav");
    for (const char* mode : {"--accept-unconfirmed", "--exact"}) {
        const RunResult run = RunHost({mode, folder + "/" + shortName});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Contents(folder + "/テープ の 長い名前.csx"), tape.Image()) << mode;
        fs::remove(folder + "/テープ の 長い名前.csx");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << mode;
    }
    // The encoder's recording, likewise.
    ASSERT_TRUE(tape::WriteBytes(folder + "/イメージ の 長い名前.csx", tape.Image()));
    const RunResult image = RunProgram(shortNames, {folder + "/イメージ の 長い名前.csx"});
    ASSERT_EQ(image.status, 0);
    const RunResult encoded = RunEncoder({folder + "/" + image.out.substr(image.out.find_last_of("\\/") + 1)});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    ASSERT_EQ(RunHost({folder + "/イメージ の 長い名前.wav"}).status, 0);
    EXPECT_EQ(Contents(folder + "/イメージ の 長い名前.csx"), tape.Image());
}

// Windows: a temporary folder beyond ASCII (a user name beyond it) serves
// the library through its short name. Wine sets TMP from its own settings,
// so the console sets it for the program.
TEST(Names, TemporaryFolderBeyondAsciiServesTheLibrary) {
    if (!TestingWindowsPrograms()) GTEST_SKIP() << "the Linux library takes any name";
    const auto windowsName = [](std::string path) {
        for (char& c : path) c = c == '/' ? '\\' : c;
        return "Z:" + path;
    };
    TempDir dir;
    const TapeImage tape = RandomTape(200, 33);
    const std::string temp = dir / "一時 ä";
    fs::create_directory(temp);
    ASSERT_TRUE(tape::WriteBytes(dir / "テープ.wav", tape::EncodeTape(tape.header, tape.body)));
    const auto runWithTemp = [&](const std::string& folder) {
        const std::string set = "set TMP=" + windowsName(folder) + "&& set TEMP=" + windowsName(folder) + "&& ";
        return RunProgram("cmd.exe", {"/c", set + windowsName(HostProgram()) + " --split " +
                                                windowsName(dir / "テープ.wav")});
    };
    // The folder's time shows that the program made its own folder there.
    const fs::file_time_type before = fs::last_write_time(temp) - std::chrono::hours(1);
    fs::last_write_time(temp, before);
    const RunResult run = runWithTemp(temp);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Contents(dir / "テープ.csx"), tape.Image());
    EXPECT_EQ(Contents(dir / "テープ_body.dat"), tape.body);
    EXPECT_NE(fs::last_write_time(temp), before);
    EXPECT_TRUE(fs::is_empty(temp));

    // One that is not there is named as the user set it.
    const RunResult missing = runWithTemp(dir / "ない");
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("cannot use the temporary folder " + windowsName(dir / "ない")));
}

}  // namespace
}  // namespace cassix::testing
