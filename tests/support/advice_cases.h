// Recordings of each kind of trouble the advice names, made from our own
// images with seeded damage: the programs' tests and the page's hold what
// each kind is told, and what it must not be told, to them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "dumps.h"

namespace cassix::dumps {

struct AdviceCase {
    const char* name;  // a file name too: letters, digits and dashes
    Dump dump;
    bool empty = false;  // a file of no bytes at all instead of the dump
    // The channel the user picked: -1 the mix, 0 left, 1 right (the
    // program's --channel, the package's and the page's channel).
    int channel = -1;
};

std::span<const AdviceCase> AdviceCases();

// The case of that name, or null.
const AdviceCase* FindAdviceCase(const std::string& name);

// Writes the case's recording to path; false with a reason in error.
bool WriteAdviceCase(const AdviceCase& c, const std::string& path, std::string& error);

}  // namespace cassix::dumps
