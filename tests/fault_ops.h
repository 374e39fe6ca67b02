// Fault injection through the named seams of the platform layer.
//
// SeamsRestored puts every seam (the platform's operations and the system
// calls beneath them) back to the real function when it goes, whichever way
// the test ends: every test that replaces a seam holds one.
//
// InjectedFaults wraps every operation of the platform table for as long as
// it lives: it counts the calls (in order, in trace, and per operation),
// fails the ones its plans choose with the chosen codes, and keeps the
// handles, mappings, views and blocks the library holds, so that a test can
// find what was left behind or released twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cassix::testing {

struct SeamsRestored {
    SeamsRestored() = default;
    ~SeamsRestored();
    SeamsRestored(const SeamsRestored&) = delete;
    SeamsRestored& operator=(const SeamsRestored&) = delete;
};

struct FaultPlan {
    int calls = 0;
    // Call number (from 1) -> the code that call fails with.
    std::map<int, uint32_t> failures;

    // Counts one call; true, with code set, when this one is to fail.
    bool Fails(uint32_t& code);
    void FailCall(int call, uint32_t failure) { failures[call] = failure; }
};

struct InjectedFaults {
    InjectedFaults();
    ~InjectedFaults();
    InjectedFaults(const InjectedFaults&) = delete;
    InjectedFaults& operator=(const InjectedFaults&) = delete;

    // Fails the operation-th operation of all (from 1) with code, whichever
    // it is.
    void FailOperation(size_t operation, uint32_t failure) {
        failAt = operation;
        failCode = failure;
    }

    // Each operation's own count and plan, by the operation's name.
    FaultPlan openRead;
    FaultPlan getFileSize;
    FaultPlan createMapping;
    FaultPlan mapView;
    FaultPlan allocZeroed;
    FaultPlan createTemp;
    FaultPlan writeFile;
    FaultPlan closeFile;  // a failing close still closes, as the system's does
    FaultPlan replaceFile;
    FaultPlan removeFile;

    // The names of the operations that could fail, in the order called.
    std::vector<std::string> trace;
    size_t failAt = 0;  // 0: none
    uint32_t failCode = 0;
    bool failedInputClose = false;  // a failed close was the recording's
    std::set<void*> files;
    std::set<void*> outputs;  // the subset of files opened for writing
    std::set<void*> mappings;
    std::set<const void*> views;
    std::set<const void*> blocks;
    std::vector<std::string> misuse;
};

}  // namespace cassix::testing
