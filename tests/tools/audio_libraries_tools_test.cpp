// The programs load libsndfile and libsoxr only when a recording needs
// them. Made unavailable here through the variables that name their files:
// without them the library's own format still converts, and what needs them
// fails with the package to install.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>

#include "program_runner.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// Where the system's loader finds a library, as the programs would by default.
std::string SystemLibraryFile(const char* soname) {
    // A bare name with no slash makes dlopen follow the loader's own search order, and RTLD_LOCAL
    // keeps the library's symbols out of later lookups. A library that can't be loaded gives an
    // empty string, so callers check for that before they use the path.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return {};
    link_map* map = nullptr;
    // Never closed: libsoxr brings libgomp, whose start-up allocations would
    // be reported as leaks once their code is unloaded.
    return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr ? map->l_name : "";
}

// Each test gets a fresh folder holding one tape image and three recordings of it, encoded while
// the libraries can still be found. The tests then run the programs with changed variables, so a
// failure comes from the missing library and not from the input.
class MissingLibraries : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on recordings that
    // were not made.
    void SetUp() override {
        fs::create_directory(tmp);
        ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
        ASSERT_EQ(RunEncoder({dir / "in.csx", "-o", dir / "native.wav"}).status, 0);
        ASSERT_EQ(RunEncoder({dir / "in.csx", "-o", dir / "same-rate.flac"}).status, 0);
        // 44,100 Hz is the one rate here that has to be resampled on reading, which is what brings
        // libsoxr into play.
        ASSERT_EQ(RunEncoder({"--rate", "44100", "--bits", "16", dir / "in.csx", "-o", dir / "other-rate.wav"}).status,
                  0);
    }

    // Takes the environment by value, so the caller's table entry stays as it was. Pointing TMPDIR
    // at a folder of the test's own lets a test see whether a run left temporary files behind.
    Environment With(Environment env) const {
        env["TMPDIR"] = tmp;
        return env;
    }

    // Must stay the first member: tmp and nowhere are built from it, and members are initialised
    // in the order of their declaration.
    TempDir dir;
    std::string tmp = dir / "tmp";
    // Nothing creates this folder, so loading from the path has to fail even where the system has
    // the library installed.
    std::string nowhere = dir / "nowhere/lib.so";
    TapeImage tape = RandomTape(300, 41);
};

TEST_F(MissingLibraries, OnlyTheRecordingsThatNeedThemFail) {
    // A real library that loads but has none of libsndfile's functions, for the wrong library case
    // below.
    const std::string soxrFile = SystemLibraryFile("libsoxr.so.0");
    ASSERT_FALSE(soxrFile.empty());
    const struct {
        const char* name;
        Environment env;
        Args args;
        const char* recording;
        const char* missing;  // the package the message names, or null for success
    } cases[] = {
        {"native, no libsndfile", {{"CASSIX_SNDFILE_LIBRARY", nowhere}}, {}, "native", nullptr},
        {"native, neither", {{"CASSIX_SNDFILE_LIBRARY", nowhere}, {"CASSIX_SOXR_LIBRARY", nowhere}}, {"--split"},
         "native", nullptr},
        // Conditioning asked for: the native recording is converted too.
        {"native conditioned", {{"CASSIX_SNDFILE_LIBRARY", nowhere}}, {"--dc-block"}, "native", "libsndfile1"},
        {"FLAC, no libsndfile", {{"CASSIX_SNDFILE_LIBRARY", nowhere}}, {}, "same-rate.flac", "libsndfile1"},
        // A file that lacks the functions is no libsndfile either.
        {"FLAC, wrong library", {{"CASSIX_SNDFILE_LIBRARY", soxrFile}}, {}, "same-rate.flac", "libsndfile1"},
        {"44,100 Hz, no libsoxr", {{"CASSIX_SOXR_LIBRARY", nowhere}}, {}, "other-rate.wav", "libsoxr0"},
        // At the library's rate nothing is resampled.
        {"FLAC, no libsoxr", {{"CASSIX_SOXR_LIBRARY", nowhere}}, {}, "same-rate.flac", nullptr},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string recording = dir / testCase.recording;
        // The image takes the recording's name without its extension: same-rate.flac gives
        // same-rate.csx, and native, which has none, gives native.csx.
        const std::string image = dir / fs::path(testCase.recording).stem().string() + ".csx";
        // Several cases share a recording. Without this, the image written by the first native
        // case would still be there when the conditioned one checks that none was written.
        fs::remove(image);
        Args args = testCase.args;
        args.push_back(recording);
        const RunResult result = RunHost(args, With(testCase.env));
        if (testCase.missing == nullptr) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(Contents(image), tape.Image());
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_THAT(result.err, HasSubstr(recording + ": "));
            EXPECT_THAT(result.err, HasSubstr(std::string("install the Debian package ") + testCase.missing));
            EXPECT_FALSE(FileExists(image));
        }
        // Checked after success and failure alike: neither may leave anything in the temporary
        // folder.
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

TEST_F(MissingLibraries, TheMessageSaysWhatToInstall) {
    const RunResult result = RunHost({dir / "same-rate.flac"}, With({{"CASSIX_SNDFILE_LIBRARY", nowhere}}));
    // Compares the whole text, including the reason given by the system's loader, so a different
    // wording there fails the test too.
    EXPECT_EQ(result.err, dir / "same-rate.flac" + ": cannot convert it: libsndfile cannot be loaded (" + nowhere +
                              ": cannot open shared object file: No such file or directory); install the Debian "
                              "package libsndfile1, or set CASSIX_SNDFILE_LIBRARY to the library's file\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(MissingLibraries, TheEncoderWritesItsOwnFormatWithoutLibsndfile) {
    const Environment missing{{"CASSIX_SNDFILE_LIBRARY", nowhere}};
    const RunResult native = RunEncoder({dir / "in.csx", "-o", dir / "again.wav"}, missing);
    EXPECT_EQ(native.status, 0) << native.err;
    // native.wav was written with libsndfile within reach, so equal bytes show that the library's
    // absence changes nothing in this format.
    EXPECT_EQ(Contents(dir / "again.wav"), Contents(dir / "native.wav"));

    // Each entry departs from the library's own format in one way only: sample size, rate or file
    // type.
    for (const Args& other : {Args{"--bits", "16"}, Args{"--rate", "44100"}, Args{"-o", dir / "x.flac"}}) {
        Args args = other;
        const std::string output = other[0] == "-o" ? other[1] : dir / "x.wav";
        // The FLAC entry ends up with -o twice, both times with the same file, so the output is
        // the same whichever one counts.
        args.insert(args.end(), {dir / "in.csx", "-o", output});
        const RunResult result = RunEncoder(args, missing);
        EXPECT_EQ(result.status, 1) << other[0];
        EXPECT_THAT(result.err, HasSubstr("cassix-encode: cannot write " + output +
                                          ": libsndfile cannot be loaded"));
        EXPECT_THAT(result.err, HasSubstr("install the Debian package libsndfile1"));
        EXPECT_FALSE(FileExists(output));
        // A failed run must not leave a partial file under the .part name either.
        EXPECT_FALSE(FileExists(output + ".part"));
    }
}

// Libraries installed away from the system's path, under other names, are
// found through the variables.
TEST_F(MissingLibraries, TheVariablesNameLibrariesInstalledElsewhere) {
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    Environment env;
    for (const auto& [soname, variable] : {std::pair{"libsndfile.so.1", "CASSIX_SNDFILE_LIBRARY"},
                                           std::pair{"libsoxr.so.0", "CASSIX_SOXR_LIBRARY"}}) {
        const std::string file = SystemLibraryFile(soname);
        ASSERT_FALSE(file.empty()) << soname;
        const fs::path copy = elsewhere / (std::string("copy-of-") + soname);
        // copy_file follows symbolic links, so the copy is a complete library even if the loader's
        // path is a link.
        fs::copy_file(file, copy);
        env[variable] = copy.string();
    }
    // The first needs libsndfile and the second libsoxr as well, so both variables have to work
    // for the images to match.
    for (const char* recording : {"same-rate.flac", "other-rate.wav"}) {
        const RunResult result = RunHost({dir / recording}, With(env));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Contents(dir / fs::path(recording).stem().string() + ".csx"), tape.Image());
    }
    // 16-bit output can't be written without libsndfile, so success here shows that the encoder
    // follows the variable too.
    const RunResult encoded = RunEncoder({"--bits", "16", dir / "in.csx", "-o", dir / "16.wav"}, env);
    EXPECT_EQ(encoded.status, 0) << encoded.err;
}

// Needs no recordings, so it does without the fixture. The encoder's help is checked for
// libsndfile alone.
TEST(AudioLibrariesHelp, NamesThePackagesAndTheVariables) {
    const RunResult host = RunHost({"--help"});
    EXPECT_THAT(host.out, HasSubstr("(Debian packages libsndfile1 and libsoxr0)"));
    EXPECT_THAT(host.out, HasSubstr("CASSIX_SNDFILE_LIBRARY, CASSIX_SOXR_LIBRARY"));
    const RunResult encoder = RunEncoder({"--help"});
    EXPECT_THAT(encoder.out, HasSubstr("package libsndfile1"));
    EXPECT_THAT(encoder.out, HasSubstr("CASSIX_SNDFILE_LIBRARY"));
}

}  // namespace
}  // namespace cassix::testing
