// The table of damaged dumps: every kind of damage a tape, a deck or a
// recording setup does, at two or three severities, each with the outcome
// the cassix program gives with no options. The table test holds the
// program to these; bench/dump_table prints them for the README.
#pragma once

#include <span>
#include <string>

#include "dumps.h"

namespace cassix::dumps {

enum class Outcome : uint8_t {
    kDecoded,  // exit 0 and the exact image
    kFailed,   // a non-zero exit and no image written
};

struct DumpCase {
    const char* name;      // a file name too: letters, digits and dashes
    const char* kind;      // the damage's family, for the table
    const char* severity;  // "mild", "medium", "severe" or "-"
    Dump dump;
    Outcome expected;
};

std::span<const DumpCase> DumpCases();

// The case of that name, or null.
const DumpCase* FindDumpCase(const std::string& name);

// The case of that name in a table of cases, each with a name, or null.
template <class Case>
const Case* FindByName(std::span<const Case> cases, const std::string& name) {
    for (const Case& c : cases) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

const char* OutcomeName(Outcome outcome);  // "decoded", "failed"

}  // namespace cassix::dumps
