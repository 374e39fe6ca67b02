// Runs a built program the way a user's shell would and captures what it
// says, for the tests of the command-line programs.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cassix::testing {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Environment entries to set (or, with an empty value, to remove).
using Environment = std::map<std::string, std::string>;

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const Environment& environment = {});

// Runs program in a process group of its own and, after delayMs, sends
// signalNumber to the whole group, as a terminal's Ctrl-C does.
RunResult RunProgramInterrupted(const std::string& program, const std::vector<std::string>& args,
                                const Environment& environment, int delayMs, int signalNumber);

// The two programs under test.
RunResult RunHost(const std::vector<std::string>& args, const Environment& environment = {});
// The host with the file input as its standard input.
RunResult RunHostReading(const std::string& input, const std::vector<std::string>& args);
RunResult RunEncoder(const std::vector<std::string>& args, const Environment& environment = {});

}  // namespace cassix::testing
