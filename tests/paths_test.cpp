// The names a call derives from its path: the recording it opens and the
// three files it writes beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cassix.h"
#include "fault_ops.h"
#include "interface/context.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

using cassix::PassContext;
using cassix::FillContextPaths;

PassContext Filled(const char* path, bool& accepted) {
    PassContext context;
    std::memset(&context, 0, sizeof context);
    accepted = FillContextPaths(context, path);
    return context;
}

struct NameCase {
    const char* path;
    const char* wave;  // the recording opened
    const char* base;  // stem of the output names
};

TEST(Paths, ExtensionIsCutOnlyInTheLastComponent) {
    const NameCase cases[] = {
        {"tape", "tape.wav", "tape"},
        {"tape.wav", "tape.wav", "tape"},
        {"demo.part2.wav", "demo.part2.wav", "demo.part2"},
        {"tape.", "tape.", "tape"},
        {".x", ".x.wav", ".x"},
        // A dot in a folder name is no extension, with either separator.
        {"old.dir/tape", "old.dir/tape.wav", "old.dir/tape"},
        {"old.dir\\tape", "old.dir\\tape.wav", "old.dir\\tape"},
        {"../tape", "../tape.wav", "../tape"},
        {"..\\tape", "..\\tape.wav", "..\\tape"},
        {"dir/.hidden", "dir/.hidden.wav", "dir/.hidden"},
        {"a.b\\c.d/.e", "a.b\\c.d/.e.wav", "a.b\\c.d/.e"},
        {"old.dir/tape.wav", "old.dir/tape.wav", "old.dir/tape"},
        {"/abs.1/x.y.z", "/abs.1/x.y.z", "/abs.1/x.y"},
        {"C:\\rec.s\\side a.wav", "C:\\rec.s\\side a.wav", "C:\\rec.s\\side a"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        bool accepted = false;
        const PassContext context = Filled(c.path, accepted);
        ASSERT_TRUE(accepted);
        const std::string base = c.base;
        EXPECT_STREQ(context.wavePath, c.wave);
        EXPECT_EQ(context.baseName, base);
        EXPECT_EQ(context.headPath, base + "_head.dat");
        EXPECT_EQ(context.bodyPath, base + "_body.dat");
        EXPECT_EQ(context.imagePath, base + ".csx");
    }
}

struct LengthCase {
    std::string path;
    bool accepted;
};

// Every derived name must fit its 260-byte field with its NUL: ".wav" makes
// a bare path of 256 too long, "_head.dat" a stem of 251.
TEST(Paths, NamesThatDoNotFitTheFieldsAreRefused) {
    const std::string longExtension = "t." + std::string(300, 'x');
    const LengthCase cases[] = {
        {std::string(250, 'a'), true},
        {std::string(251, 'a'), false},
        {std::string(250, 'a') + ".wav", true},
        {std::string(251, 'a') + ".wav", false},
        // A short stem with a long extension: the recording's own name decides.
        {longExtension.substr(0, 259), true},
        {longExtension.substr(0, 260), false},
        {longExtension.substr(0, 261), false},
        {std::string(5000, 'a'), false},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.path.size());
        PassContext context;
        std::memset(&context, 0x5A, sizeof context);
        const bool accepted = FillContextPaths(context, c.path.c_str());
        EXPECT_EQ(accepted, c.accepted);
        if (accepted) {
            EXPECT_EQ(std::strlen(context.wavePath), c.path.size() + (c.path.find('.') == std::string::npos ? 4 : 0));
            EXPECT_LT(std::strlen(context.headPath), cassix::kPathField);
        } else {
            // Refused before any field is written.
            const auto* raw = reinterpret_cast<const unsigned char*>(&context);
            for (size_t i = 0; i < 5 * cassix::kPathField; ++i) ASSERT_EQ(raw[i], 0x5A) << "byte " << i;
        }
    }
}

TEST(Paths, PathWithoutNulInsideTheFieldsIsNotReadPastThem) {
    // Exactly as many bytes as the fields hold and no NUL among them: the
    // measurement must stop inside this block (a sanitizer build checks).
    const auto block = std::make_unique<char[]>(cassix::kPathField);
    std::memset(block.get(), 'a', cassix::kPathField);
    PassContext context;
    EXPECT_FALSE(FillContextPaths(context, block.get()));
}

TEST(Paths, RefusedPathsReturn87WithoutTouchingAnyFile) {
    const std::string tooLong(300, 'a');
    const char* paths[] = {nullptr, "", tooLong.c_str()};
    for (const char* path : paths) {
        SCOPED_TRACE(path == nullptr ? "null" : path);
        cassix::testing::InjectedFaults faults;
        EXPECT_EQ(LoadCassix(path, 0, 0, 0, 1, 0, 6, 20), CASSIX_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LoadCassix(path, 1, 0, 0, 1, 0, 6, 20), CASSIX_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(faults.openRead.calls, 0);
        EXPECT_EQ(faults.createTemp.calls, 0);
    }
}

TEST(Paths, DottedFolderKeepsItsOutputsInside) {
    cassix::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "old.dir");
    const cassix::tape::Bytes header = cassix::tape::MakeHeader(20, 3);
    const cassix::tape::Bytes body = cassix::tape::PatternBytes(20, 3);
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "old.dir/tape.wav", cassix::tape::EncodeTape(header, body)));

    ASSERT_EQ(LoadCassix((dir / "old.dir/tape").c_str(), 0, 0, 0, 1, 0, 6, 20), 0u);

    EXPECT_EQ(dir.names(), (std::vector<std::string>{"old.dir"}));
    EXPECT_EQ(cassix::testing::EntryNames(dir.path() / "old.dir"), (std::vector<std::string>{"tape.csx", "tape.wav", "tape_body.dat", "tape_head.dat"}));
}

}  // namespace
