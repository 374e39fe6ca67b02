// The habits of sox and flac users, as a table: where the tape files go
// (-o, -d), standard input, how much is said (-q, -v), what is kept (-n), and
// what is not a recording (clashing names, the program's own outputs,
// folders without and with -r), each with what it writes and says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>

#include "program_runner.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct ConventionCase {
    const char* name;
    std::vector<std::string> recordings;  // made before the run: the test tape, in the format of the name
    std::vector<std::string> folders;     // made before the run
    std::vector<std::string> args;        // "@" stands for the test's folder
    std::string input;                    // the file given as standard input; empty: none
    int status;
    std::vector<std::string> written;     // tape files that must hold the tape's image (or its header)
    std::vector<std::string> absent;      // files that must not exist
    std::vector<std::string> out;         // in standard output
    std::vector<std::string> err;         // in standard error
    std::string lastErrLine;              // standard error's last line; empty: not checked
};

void PrintTo(const ConventionCase& c, std::ostream* os) { *os << c.name; }

std::string Expand(const std::string& text, const std::string& dir) {
    std::string result = text;
    for (size_t at = result.find('@'); at != std::string::npos; at = result.find('@', at + dir.size())) {
        result.replace(at, 1, dir);
    }
    return result;
}

bool IsOldFile(const std::string& name) {
    const std::string extension = fs::path(name).extension().string();
    return extension == ".csx" || extension == ".txt";
}

class Conventions : public ::testing::TestWithParam<ConventionCase> {};

TEST_P(Conventions, WriteAndSayWhatTheyShould) {
    const ConventionCase& c = GetParam();
    TempDir dir;
    const std::string root = dir.path().string();
    const TapeImage tape = RandomTape(250, 12);
    const std::string image = dir / "tape.img";
    ASSERT_TRUE(tape::WriteBytes(image, tape.Image()));
    for (const std::string& folder : c.folders) fs::create_directories(Expand("@/" + folder, root));
    for (const std::string& name : c.recordings) {
        const std::string path = Expand("@/" + name, root);
        fs::create_directories(fs::path(path).parent_path());
        if (IsOldFile(name)) {
            // Not a recording: a tape file from an earlier run, or the user's notes.
            ASSERT_TRUE(tape::WriteBytes(path, tape::Bytes{'o', 'l', 'd'}));
            continue;
        }
        ASSERT_EQ(RunEncoder({image, "-o", path}).status, 0) << name;
    }
    std::map<std::string, tape::Bytes> made;
    for (const std::string& name : c.recordings) {
        if (!IsOldFile(name)) made[name] = Contents(Expand("@/" + name, root));
    }
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Expand(arg, root));
    const RunResult result =
        c.input.empty() ? RunHost(args) : RunHostReading(Expand("@/" + c.input, root), args);

    EXPECT_EQ(result.status, c.status) << result.err;
    for (const std::string& name : c.written) {
        const std::string path = Expand("@/" + name, root);
        const bool header = name.ends_with("_head.dat");
        EXPECT_EQ(Contents(path), header ? tape.header : tape.Image()) << name;
    }
    // The files from before stand as they were unless written; a recording
    // always does.
    for (const std::string& name : c.recordings) {
        if (!IsOldFile(name) || std::count(c.written.begin(), c.written.end(), name) > 0) continue;
        EXPECT_EQ(Contents(Expand("@/" + name, root)), (tape::Bytes{'o', 'l', 'd'})) << name;
    }
    for (const auto& [name, bytes] : made) EXPECT_EQ(Contents(Expand("@/" + name, root)), bytes) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(Expand("@/" + name, root))) << name;
    for (const std::string& text : c.out) EXPECT_THAT(result.out, HasSubstr(Expand(text, root)));
    for (const std::string& text : c.err) EXPECT_THAT(result.err, HasSubstr(Expand(text, root)));
    if (!c.lastErrLine.empty()) {
        const std::string err = result.err.substr(0, result.err.empty() ? 0 : result.err.size() - 1);
        EXPECT_EQ(err.substr(err.rfind('\n') + 1), Expand(c.lastErrLine, root)) << result.err;
    }
    // Standard error is a file here, never a terminal: no progress line.
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

const ConventionCase kCases[] = {
    {"OutputNamesTheImageAndTheSplitFilesTakeItsBase", {"a.wav"}, {"out"},
     {"-o", "@/out/game.img", "--split", "@/a.wav"}, "", 0,
     {"out/game.img", "out/game_head.dat"}, {"a.csx", "out/game.csx"}, {"wrote @/out/game.img"}, {}, ""},
    {"OutputForSeveralRecordingsIsAUsageError", {"a.wav", "b.wav"}, {}, {"-o", "@/x.csx", "@/a.wav", "@/b.wav"}, "", 2,
     {}, {"x.csx", "a.csx"}, {}, {"-o names the tape image of one recording"}, ""},
    {"OutputDirGetsEveryRecordingsFiles", {"a.wav", "sub/b.wav"}, {"out"},
     {"--output-dir", "@/out", "@/a.wav", "@/sub/b.wav"}, "", 0, {"out/a.csx", "out/b.csx"}, {"a.csx", "sub/b.csx"},
     {}, {}, "2 recordings: 2 converted, 0 failed"},
    {"ExactGoesThroughThePrivateFolderToo", {"a.wav"}, {"out"}, {"--exact", "--split", "-d", "@/out", "@/a.wav"}, "",
     0, {"out/a.csx", "out/a_head.dat"}, {"a.csx", "a_head.dat"}, {"wrote @/out/a_head.dat"}, {}, ""},
    {"OutputDirMustBeAFolder", {"a.wav"}, {}, {"-d", "@/nowhere", "@/a.wav"}, "", 2, {}, {"a.csx"}, {},
     {"-d @/nowhere: not a folder"}, ""},
    {"StandardInputWithOutput", {"a.wav"}, {}, {"-o", "@/piped.csx", "-"}, "a.wav", 0, {"piped.csx"}, {"a.csx"},
     {"-: wrote @/piped.csx"}, {}, ""},
    {"StandardInputFlacIntoAFolder", {"a.flac"}, {"out"}, {"-d", "@/out", "-"}, "a.flac", 0, {"out/stdin.csx"}, {},
     {}, {}, ""},
    {"StandardInputNeedsOutputOrFolder", {"a.wav"}, {}, {"-"}, "a.wav", 2, {}, {"a.csx", "-.csx"}, {},
     {"needs -o FILE or -d DIR"}, ""},
    {"QuietSaysOnlyWhatFailed", {"a.wav"}, {}, {"-q", "@/a.wav", "@/missing.wav"}, "", 1, {"a.csx"}, {}, {},
     {"@/missing.wav: error 2: "}, "2 recordings: 1 converted, 1 failed: @/missing.wav"},
    {"VerboseGivesTheAccountOfEveryRecording", {"a.wav"}, {}, {"-v", "@/a.wav"}, "", 0, {"a.csx"}, {},
     {"  levels:   peak ", "header first copy: checksum ok", "  verdict:  decoded"}, {}, ""},
    {"NoClobberKeepsATapeFileThatStands", {"a.wav", "a.csx"}, {}, {"-n", "@/a.wav"}, "", 0, {}, {},
     {"@/a.wav: kept @/a.csx as it was (--no-clobber)"}, {}, ""},
    {"TwoRecordingsOfOneNameAreRefusedBeforeConverting", {"a.wav", "b.wav", "a.flac"}, {},
     {"@/b.wav", "@/a.wav", "@/a.flac"}, "", 2, {}, {"a.csx", "b.csx"}, {},
     {"@/a.wav and @/a.flac would both write @/a.csx"}, ""},
    {"ReportTakingTheFirstRecordingsNameIsRefused", {"a.wav", "b.wav"}, {}, {"-q", "--report", "@/a.wav", "@/b.wav"},
     "", 2, {}, {"a.csx", "b.csx"}, {}, {"--report @/a.wav: the file there is not a cassix report; not replaced"}, ""},
    {"ReportNamingARecordingIsRefusedBeforeConverting", {"a.wav"}, {}, {"--report", "@/a.wav", "@/a.wav"}, "", 2, {},
     {"a.csx"}, {}, {"--report @/a.wav is the recording @/a.wav; nothing converted"}, ""},
    {"ReportNamingTheRunsImageIsRefused", {"side.wav"}, {}, {"--report", "@/side.csx", "@/side.wav"}, "", 2, {},
     {"side.csx"}, {}, {"--report @/side.csx is a tape file of @/side.wav"}, ""},
    {"ReportNamingALaterProgramsImageIsRefused", {"side.wav"}, {}, {"--report", "@/side-2.csx", "@/side.wav"}, "", 2,
     {}, {"side.csx", "side-2.csx"}, {}, {"--report @/side-2.csx is the name of a later program's tape file"}, ""},
    {"ReportReplacesOnlyAReport", {"a.wav", "notes.txt"}, {}, {"--report", "@/notes.txt", "@/a.wav"}, "", 2, {},
     {"a.csx"}, {}, {"--report @/notes.txt: the file there is not a cassix report; not replaced"}, ""},
    {"ReportInAFolderThatIsNotThereIsRefusedFirst", {"a.wav"}, {}, {"--report", "@/nowhere/r.json", "@/a.wav"}, "", 2,
     {}, {"a.csx", "nowhere"}, {}, {"--report: cannot write @/nowhere/r.json"}, ""},
    {"ReportThatIsAFolderIsRefused", {"a.wav"}, {"box"}, {"--report", "@/box", "@/a.wav"}, "", 2, {}, {"a.csx"}, {},
     {"--report @/box: it is a folder; not written"}, ""},
    {"OutputNamingAFolderIsAUsageError", {"a.wav"}, {"out"}, {"-o", "@/out", "@/a.wav"}, "", 2, {},
     {"a.csx", "out-2", "out-2.csx"}, {}, {"-o names the tape image, a file; @/out is a folder"}, ""},
    {"OutputEndingInASeparatorIsAUsageError", {"a.wav"}, {"out"}, {"-o", "@/out/", "@/a.wav"}, "", 2, {},
     {"a.csx", "out/-2.csx", "out/-2"}, {}, {"-o names the tape image, a file"}, ""},
    {"OwnTapeFilesArePassedOverWithOneNote", {"a.wav", "old.csx"}, {}, {"@/a.wav", "@/old.csx", "@/a_head.dat"}, "", 0,
     {"a.csx"}, {}, {}, {"passed over 2 tape files of its own given as recordings: @/old.csx, @/a_head.dat"}, ""},
    {"AFolderIsNotARecording", {"a.wav"}, {"box"}, {"@/box", "@/a.wav"}, "", 1, {"a.csx"}, {"box.csx"}, {},
     {"@/box: is a folder"}, "2 recordings: 1 converted, 1 failed: @/box"},
    {"RecursiveWalksFoldersForRecordings", {"box/c.wav", "box/deeper/d.flac", "box/c-old.csx"}, {},
     {"-r", "@/box"}, "", 0, {"box/c.csx", "box/deeper/d.csx"}, {}, {},
     {"passed over 1 tape file of its own given as recordings: @/box/c-old.csx"},
     "2 recordings: 2 converted, 0 failed"},
};

INSTANTIATE_TEST_SUITE_P(Host, Conventions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConventionCase>& param) { return param.param.name; });

// The progress line shows only on a terminal: the batch runs under
// script(1), which gives it one, long enough (over two seconds) to draw it.
TEST(Progress, ShowsOnATerminalUnlessQuiet) {
    TempDir dir;
    const TapeImage tape = RandomTape(100, 4);
    constexpr int kRecordings = 120;  // about twice the two seconds on a machine of today
    // Each run has recordings of its own: the library locks a file while it
    // reads it, and the names of one run are links to one file.
    const auto run = [&](const std::string& quiet, const std::string& name) {
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder / "out");
        const std::string first = (folder / "tape0.wav").string();
        EXPECT_TRUE(tape::WriteBytes(first, tape::EncodeTape(tape.header, tape.body)));
        for (int i = 1; i < kRecordings; ++i) fs::create_hard_link(first, folder / ("tape" + std::to_string(i) + ".wav"));
        const std::string command = std::string(CASSIX_HOST_PROGRAM) + quiet + " -d '" + (folder / "out").string() +
                                    "' '" + folder.string() + "'/tape*.wav >/dev/null";
        return RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
    };
    // Side by side: each takes its two seconds.
    auto quietRun = std::async(std::launch::async, run, " -q", "quiet");
    const RunResult shown = run("", "shown");
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_THAT(shown.out, HasSubstr(" of " + std::to_string(kRecordings) + " recordings, 0 failed, about "));
    EXPECT_THAT(shown.out, HasSubstr(std::to_string(kRecordings) + " recordings: " + std::to_string(kRecordings) +
                                     " converted, 0 failed"));
    const RunResult quiet = quietRun.get();
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out, "");
}

}  // namespace
}  // namespace cassix::testing
