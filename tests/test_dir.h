// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cassix::testing {

// The names of the entries in a folder, sorted: what a conversion left there.
std::vector<std::string> EntryNames(const std::filesystem::path& folder);

// What the file at path holds; a file that cannot be read fails the test
// and gives no bytes. In contents.cpp, for the programs that use GoogleTest.
std::vector<uint8_t> Contents(const std::string& path);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path()/name as a string, for the C interface.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> names() const { return EntryNames(path_); }

private:
    std::filesystem::path path_;
};

}  // namespace cassix::testing
