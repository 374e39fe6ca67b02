/*
 * Makes and removes the tests' folders, named by process id and a shared counter so that programs
 * running side by side and several folders in one test stay apart.
 */
#include "test_dir.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include <unistd.h>

namespace cassix::testing {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("cassix-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::error_code error;
        // False for a name that already exists: the next count is tried.
        if (std::filesystem::create_directory(path_, error)) break;
    }
}

std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

TempDir::~TempDir() {
    // A failed removal goes into error and is dropped, rather than thrown out of a destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

}  // namespace cassix::testing
