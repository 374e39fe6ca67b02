// A temporary folder of a test's own, for the programs under test: what
// they leave there is seen.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

#include "program_runner.h"
#include "test_dir.h"

namespace cassix::testing {

// A folder of the test's own as TMPDIR, to see what the host leaves there;
// for the Windows programs, the Wine prefix's temporary folder (Wine takes
// no TEMP from outside), where Wine itself may have left entries before
// the test began: only what appears during the test counts.
struct Scratch {
    TempDir dir;
    std::string tmp = TestingWindowsPrograms() ? WindowsProgramTemp() : dir / "tmp";
    // Wine keeps its own server's files in TMPDIR.
    Environment env = TestingWindowsPrograms() ? Environment{} : Environment{{"TMPDIR", tmp}};
    std::vector<std::string> before = (std::filesystem::create_directories(tmp), EntryNames(tmp));
    // What the programs left in the temporary folder, by name. Wine's server
    // closes a Windows program's handles, and so completes its deletions,
    // only after the program's own process has ended: what it removes goes
    // within moments, so a Windows program's leftovers are looked at again
    // for a while before they count.
    std::vector<std::string> Left() const {
        std::vector<std::string> left = New();
        for (int wait = 0; !left.empty() && TestingWindowsPrograms() && wait < 50; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            left = New();
        }
        return left;
    }
    std::vector<std::string> New() const {
        std::vector<std::string> added;
        for (const std::string& name : EntryNames(tmp)) {
            if (!std::binary_search(before.begin(), before.end(), name)) added.push_back(name);
        }
        return added;
    }
};

// A tmpfs of options' size (mount(8)'s "size=256k") over path for the
// scope, a full or small temporary folder; not mounted unless root.
struct TmpfsOver {
    std::string path;
    bool mounted;
    TmpfsOver(std::string at, const std::string& options)
        : path(std::move(at)), mounted(geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0) {}
    TmpfsOver(const TmpfsOver&) = delete;
    TmpfsOver& operator=(const TmpfsOver&) = delete;
    ~TmpfsOver() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};

}  // namespace cassix::testing
