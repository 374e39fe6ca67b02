#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cassix.h"
#include "cassix/rules/temp_name.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

using cassix::rules::NameLimits;
using cassix::rules::TempNameFor;
using cassix::tape::Bytes;

TEST(TempName, AppendsTheMarkOrReplacesTheLastCharacterAtTheLimits) {
    const NameLimits limits{12, 8, true};
    const struct {
        const char* target;
        const char* temp;  // null: no temporary
    } cases[] = {
        {"a/b.csx", "a/b.csx~"},
        {"a/bcdef.g", "a/bcdef.g~"},     // a name of 8 with the mark
        {"a/bcdefg.h", "a/bcdefg.~"},    // 9 would pass the name limit
        {"ab/cd/ef.gh", "ab/cd/ef.gh~"}, // a path of 12 with the mark
        {"abc/de/fg.hi", "abc/de/fg.h~"},// 13 would pass the path limit
        {"x\\abcdefgh", "x\\abcdefg~"},  // a backslash ends a folder name here
        {"abcdef~", "abcdef~~"},         // appending is always safe
        {"abcdefgh~", nullptr},          // its own temporary
        {"a/", nullptr},                 // a folder
        {"", nullptr},
    };
    for (const auto& c : cases) {
        char temp[32];
        std::memset(temp, 'x', sizeof temp);
        const bool made = TempNameFor(c.target, limits, temp, sizeof temp);
        if (c.temp == nullptr) {
            EXPECT_FALSE(made) << c.target;
            EXPECT_EQ(temp[0], 'x') << c.target;
        } else {
            ASSERT_TRUE(made) << c.target;
            EXPECT_STREQ(temp, c.temp) << c.target;
        }
    }
    // Where backslashes are ordinary characters, the whole string is one name.
    char temp[32];
    ASSERT_TRUE(TempNameFor("x\\abcdefgh", NameLimits{40, 40, false}, temp, sizeof temp));
    EXPECT_STREQ(temp, "x\\abcdefgh~");
}

TEST(TempName, NeverWritesPastTheCapacity) {
    const NameLimits limits{100, 100, false};
    char temp[8];
    std::memset(temp, 'x', sizeof temp);
    EXPECT_FALSE(TempNameFor("abcdef", limits, temp, 7));  // needs 8 with the NUL
    EXPECT_EQ(temp[0], 'x');
    ASSERT_TRUE(TempNameFor("abcdef", limits, temp, 8));
    EXPECT_STREQ(temp, "abcdef~");
}

// Runs a test inside dir, so that names can reach the file system's limit for
// one name while the whole path stays short.
struct WorkingDirectory {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit WorkingDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~WorkingDirectory() { std::filesystem::current_path(saved); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
};

TEST(TempName, OutputNamedAtTheNameLimitIsWritten) {
    cassix::testing::TempDir dir;
    WorkingDirectory inside(dir.path());
    // 246 + "_head.dat" is 255, the longest name the file systems take: the
    // temporary cannot be one character longer.
    const std::string stem(246, 'n');
    const Bytes header = cassix::tape::MakeHeader(64, 5);
    const Bytes body = cassix::tape::PatternBytes(64, 5);
    ASSERT_TRUE(cassix::tape::WriteBytes(stem + ".wav", cassix::tape::EncodeTape(header, body)));

    ASSERT_EQ(LoadCassix((stem + ".wav").c_str(), 0, 0, 0, 1, 0, 6, 20), 0u);
    EXPECT_EQ(cassix::testing::Contents(stem + "_head.dat"), header);
    EXPECT_EQ(cassix::testing::Contents(stem + "_body.dat"), body);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 4u) << "a temporary was left behind";
}

}  // namespace
