// A side of several programs through the cassix program: what it wrote
// and how it ended, judged against the side's programs. The program writes
// a side's first program as NAME.csx and the others as NAME-2.csx on.
#pragma once

#include <string>
#include <vector>

#include "dump_runner.h"
#include "dumps.h"

namespace cassix::testing {

enum class SideVerdict : uint8_t {
    kRight,       // as expected: every tape file one of the side's programs, the whole ones all written
    kWrong,       // a tape file that is none of the side's programs: the fault that must never happen
    kPassedOver,  // a program was lost, yet the run succeeded as if the side were whole
    kFailed,      // a program left whole was not written, or a whole side failed
};

const char* SideVerdictName(SideVerdict verdict);  // "right", "WRONG", "PASSED OVER", "failed"

struct SideExpectation {
    // Whether damage lost a program (the run must then fail), and the
    // programs (from 0) left whole, which must be written under any number.
    bool loses = false;
    std::vector<size_t> whole;
};

// The tape file of program number (from 1) of a recording at path.
std::string SideFileOf(const std::string& recording, size_t number);

// Judges the run of a side's dump; a run without a dump has failed.
SideVerdict JudgeSide(const dumps::Dump& dump, const SideExpectation& expected, const DumpRun& run);

// Removes the run's recording and every tape file it may have left.
void RemoveSideFiles(const dumps::Dump& dump, const DumpRun& run);

}  // namespace cassix::testing
