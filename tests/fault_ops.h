// Fault injection through the platform table: counts the calls of the
// operations a conversion makes and fails chosen ones with chosen codes.
// While an InjectedFaults lives, Ops() calls through it; its destructor puts
// the native table back, whichever way the test ends.
#pragma once

#include <cstdint>
#include <map>

namespace cassix::testing {

// Puts the native platform table back when it goes, whatever a test changed
// in Ops() meanwhile and whichever way it ended.
struct OpsRestored {
    OpsRestored() = default;
    ~OpsRestored();
    OpsRestored(const OpsRestored&) = delete;
    OpsRestored& operator=(const OpsRestored&) = delete;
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

    FaultPlan openRead;
    FaultPlan allocZeroed;
    FaultPlan createTemp;
    FaultPlan writeFile;
    FaultPlan closeFile;  // a failing close still closes, as the system's does
    FaultPlan replaceFile;

private:
    OpsRestored restored_;
};

}  // namespace cassix::testing
