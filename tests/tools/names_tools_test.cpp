// Names beyond ASCII: carried exactly to the library and the tape files, or
// refused with a sentence that says why, never mangled into another name.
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

// The Windows programs print in the ANSI code page (1252 under the suite's
// Wine), which holds the Latin-1 letters as single bytes.
std::string AsPrinted(const std::string& utf8) {
    if (!TestingWindowsPrograms()) return utf8;
    std::string printed;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
            printed += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            printed += utf8[i];
        }
    }
    return printed;
}

TEST(Names, BeyondAsciiAreCarriedOrRefusedNeverMangled) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 31);
    const tape::Bytes recording = tape::EncodeTape(tape.header, tape.body);
    const std::string folder = dir / "Ordner 日本";
    fs::create_directory(folder);
    ASSERT_TRUE(tape::WriteBytes(folder + "/Seite ä.wav", recording));
    ASSERT_TRUE(tape::WriteBytes(dir / "日本.wav", recording));
    ASSERT_TRUE(tape::WriteBytes(dir / "plain.wav", recording));

    // A name the code page holds, in a folder it does not: Windows reaches
    // the folder by its short name, and the tape files keep the name.
    const RunResult latin = RunHost({"--accept-unconfirmed", folder + "/Seite ä.wav"});
    EXPECT_EQ(latin.status, 0) << latin.err;
    EXPECT_EQ(Contents(folder + "/Seite ä.csx"), tape.Image());
    EXPECT_THAT(latin.out, HasSubstr(AsPrinted("/Seite ä.wav: wrote ")));
    EXPECT_THAT(latin.out, HasSubstr(AsPrinted("/Seite ä.csx (428 bytes)\n")));
    // The report names it as the user did, the folder's own name included.
    ASSERT_EQ(RunHost({"--accept-unconfirmed", "--report", dir / "report.json", folder + "/Seite ä.wav"}).status, 0);
    EXPECT_EQ(OnlyRecording(ReadReportFile(dir / "report.json"))["recording"], folder + "/Seite ä.wav");

    // A name that only Unicode holds.
    const RunResult wide = RunHost({"--accept-unconfirmed", dir / "日本.wav", dir / "plain.wav"});
    if (TestingWindowsPrograms()) {
        EXPECT_EQ(wide.status, 2);
        EXPECT_THAT(wide.err, HasSubstr("日本.wav: this name has characters that the system's code page (1252) "
                                        "cannot hold, and the programs, like cassix.dll, take their paths in that "
                                        "code page; rename it"));
        EXPECT_EQ(wide.out, "");
        EXPECT_FALSE(FileExists(dir / "日本.csx"));
        EXPECT_FALSE(FileExists(dir / "plain.csx"));
    } else {
        EXPECT_EQ(wide.status, 0) << wide.err;
        EXPECT_EQ(Contents(dir / "日本.csx"), tape.Image());
        EXPECT_EQ(Contents(dir / "plain.csx"), tape.Image());
    }
}

}  // namespace
}  // namespace cassix::testing
