// Runs a built program the way a user's shell would and captures what it
// says, for the tests of the command-line programs.
#pragma once

#include <functional>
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

// How a program is run beyond its arguments.
struct RunSetup {
    Environment environment;
    int signalNumber = 0;    // sent after delayMs, when not 0
    int delayMs = 0;
    bool signalGroup = true;  // to the whole group, as a terminal's Ctrl-C; else to the program alone
    std::string stdoutPath;   // where standard output goes; empty: captured in out
    std::string stdinPath;    // the file standard input reads; empty: /dev/null
    // Standard input as a pipe, as `cat FILE |` gives it, when set: each call
    // gives the next piece, false ends the stream (as does the program's
    // closing its end).
    std::function<bool(std::string& piece)> stdinPipe;
    int deadlineMs = 120000;  // then the group is killed and status is -2: a hang fails its test only
};

// Runs program in a process group of its own.
RunResult RunProgramWith(const std::string& program, const std::vector<std::string>& args, const RunSetup& setup);

// Runs program in a process group of its own and, after delayMs, sends
// signalNumber to the whole group, as a terminal's Ctrl-C does.
RunResult RunProgramInterrupted(const std::string& program, const std::vector<std::string>& args,
                                const Environment& environment, int delayMs, int signalNumber);

// This build's own programs.
inline const char* const kHostProgram = CASSIX_HOST_PROGRAM;
inline const char* const kEncodeProgram = CASSIX_ENCODE_PROGRAM;

// The two programs under test: this build's own, or others named by
// CASSIX_TEST_HOST and CASSIX_TEST_ENCODER; a Windows program (.exe) runs
// through CASSIX_TEST_EMULATOR when it is set (Wine), and its output is
// handed back with Windows line ends made plain.
RunResult RunHost(const std::vector<std::string>& args, const Environment& environment = {});
// The host with the file input as its standard input.
RunResult RunHostReading(const std::string& input, const std::vector<std::string>& args);
// The host with the file input piped into its standard input.
RunResult RunHostPiping(const std::string& input, const std::vector<std::string>& args,
                        const Environment& environment = {});
RunResult RunEncoder(const std::vector<std::string>& args, const Environment& environment = {});
const std::string& HostProgram();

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
