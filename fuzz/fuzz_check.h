// What the fuzz targets share: a check that turns a broken promise into a
// crash libFuzzer records, with a line saying which promise it was.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define FUZZ_REQUIRE(condition)                                                        \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

// The names in a folder, for targets that check which files a run left.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    FUZZ_REQUIRE(dir != nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// With CASSIX_FUZZ_VERDICTS set, how many of the inputs run reached the
// reader's verdict, printed as the run ends: a target whose inputs rarely
// get that far fuzzes the front of the reader only, however fast it runs.
inline void FuzzCountVerdict(bool reached) {
    struct Counts {
        bool on = std::getenv("CASSIX_FUZZ_VERDICTS") != nullptr;
        size_t inputs = 0;
        size_t reached = 0;
        ~Counts() {
            if (on) std::fprintf(stderr, "verdicts: %zu of %zu inputs reached the verdict\n", reached, inputs);
        }
    };
    static Counts counts;
    ++counts.inputs;
    if (reached) ++counts.reached;
}
