// Apart from test_dir.cpp, which programs without GoogleTest (the
// benchmark) build too.
#include <gtest/gtest.h>

#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace cassix::testing {

std::vector<uint8_t> Contents(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(tape::ReadBytes(path, bytes)) << path;
    return bytes;
}

}  // namespace cassix::testing
