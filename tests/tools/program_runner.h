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

// The two programs under test: those of this build, or others named by
// CASSIX_TEST_HOST and CASSIX_TEST_ENCODER, run through CASSIX_TEST_EMULATOR
// when it is set (the Windows programs through Wine). Their output is
// handed back with Windows line ends made plain.
RunResult RunHost(const std::vector<std::string>& args, const Environment& environment = {});
RunResult RunEncoder(const std::vector<std::string>& args, const Environment& environment = {});
const std::string& HostProgram();
// This build's own cassix, whichever programs are under test.
std::string NativeHostProgram();

// True when the programs under test are Windows programs: they take no
// POSIX signal and find their temporary folder in Wine's settings, not in
// TMPDIR.
bool TestingWindowsPrograms();

// The temporary folder the Windows programs use (CASSIX_TEST_PROGRAM_TEMP:
// the Wine prefix's own, which the suite has to itself).
std::string WindowsProgramTemp();

// A setting of the suite from the environment, or fallback when unset.
std::string Setting(const char* name, const std::string& fallback = {});


}  // namespace cassix::testing
