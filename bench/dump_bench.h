// What the programs that run damaged dumps through cassix share: how an
// outcome is counted, and how a dump worth looking into is kept.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"
#include "dump_runner.h"
#include "dumps.h"

namespace cassix::bench {

// The options every dump program takes: -j N, --program PATH, --show,
// --keep FOLDER, and after -- the options given to cassix.
struct Command {
    unsigned jobs = 0;  // every core
    std::string program = CASSIX_HOST_PROGRAM;
    bool show = false;
    std::string keep;
    std::vector<std::string> args;
};

// A count given on the command line: 1 at the least.
inline size_t CountOf(const char* text) { return static_cast<size_t>(std::max(1, std::atoi(text))); }

// Reads the command line into command; own(option, value) takes the
// program's other options and returns how many arguments it took (2: the
// option and its value, 1: the option alone, 0: not one of its own);
// value is null after the last argument. False, after the usage line, on
// anything else.
inline bool ParseCommand(int argc, char** argv, const char* usage, Command& command,
                         const std::function<int(const std::string&, const char*)>& own) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        int took = 0;
        if (arg == "--") {
            command.args.assign(argv + i + 1, argv + argc);
            return true;
        }
        if (arg == "--show") {
            command.show = true;
            took = 1;
        } else if (value != nullptr && (arg == "-j" || arg == "--program" || arg == "--keep")) {
            if (arg == "-j") command.jobs = static_cast<unsigned>(CountOf(value));
            if (arg == "--program") command.program = value;
            if (arg == "--keep") command.keep = value;
            took = 2;
        } else {
            took = own(arg, value);
        }
        if (took == 0 || (took == 2 && value == nullptr)) {
            std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
            return false;
        }
        i += took - 1;
    }
    return true;
}

// A wrong image reported decoded, or one left beside a failure: either is
// an image a user could take for the tape's.
inline bool IsWrong(testing::Verdict verdict) {
    return verdict == testing::Verdict::kWrong || verdict == testing::Verdict::kFailedWithFile;
}

struct Tally {
    size_t right = 0, wrong = 0, failed = 0;
    size_t withheld = 0;  // of the failed: --exact wrote the exact image
    void Add(testing::Verdict verdict, bool heldBack = false) {
        if (verdict == testing::Verdict::kRight) {
            ++right;
        } else if (IsWrong(verdict)) {
            ++wrong;
        } else {
            ++failed;
        }
        withheld += heldBack;
    }
    void Add(const Tally& other) {
        right += other.right;
        wrong += other.wrong;
        failed += other.failed;
        withheld += other.withheld;
    }
};

// Whether cassix with --exact after args, the library's reading alone,
// writes dump's exact image: for a dump that failed without it, an image
// the program withheld. Its files are removed again.
inline bool ExactWrites(const dumps::Dump& dump, const std::string& folder, const std::string& name,
                        std::vector<std::string> args, const std::string& program) {
    args.push_back("--exact");
    const testing::DumpRun exact = testing::RunDump(dump, folder, name + "-exact", args, program);
    std::error_code ignored;
    std::filesystem::remove(exact.recording, ignored);
    std::filesystem::remove(std::filesystem::path(folder) / (name + "-exact.csx"), ignored);
    return exact.verdict == testing::Verdict::kRight;
}

// Copies run's recording into folder (when one is given), beside the
// images it holds: NAME.expected.csx, then NAME.expected-2.csx on for the
// other programs of a side.
inline void KeepDump(const std::string& folder, const testing::DumpRun& run, const dumps::Dump& dump) {
    if (folder.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path kept = fs::path(folder) / fs::path(run.recording).filename();
    fs::create_directories(folder, ignored);
    fs::copy_file(run.recording, kept, fs::copy_options::overwrite_existing, ignored);
    const std::vector<tape::Bytes> images = dumps::ImagesOf(dump);
    for (size_t k = 0; k < images.size(); ++k) {
        std::string name = kept.string();
        name += ".expected";
        if (k > 0) {
            name += '-';
            name += std::to_string(k + 1);
        }
        name += ".csx";
        tape::WriteBytes(name, images[k]);
    }
}

}  // namespace cassix::bench
