// Command-line parsing shared by the programs, through getopt_long: GNU-style
// options ("--name value", "--name=value", "-j4", an unambiguous
// abbreviation of a long name), operands anywhere, "--" ending the options,
// and checked conversion of option values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cassix::cli {

struct OptionDefinition {
    const char* name;       // long form, "--skip"
    const char* shortName;  // short form, "-j", or null
    bool takesValue;
    int id;
};

struct ParsedOption {
    int id;
    std::string name;   // as the user spelt it, for messages
    std::string value;  // empty for flags
};

struct CommandLine {
    std::vector<ParsedOption> options;  // in the order given
    std::vector<std::string> operands;
};

// False with a message for an unknown or ambiguous option, a missing value,
// or a value given to a flag.
bool ParseCommandLine(int argc, char** argv, std::span<const OptionDefinition> definitions, CommandLine& parsed,
                      std::string& error);

// A whole decimal number from min to max, nothing before or after it.
bool ParseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value);

// The value of option as a number from min to max; false with a message
// naming the option otherwise.
bool OptionInteger(const ParsedOption& option, int64_t min, int64_t max, int64_t& value, std::string& error);
bool OptionInt32(const ParsedOption& option, int64_t min, int64_t max, int32_t& value, std::string& error);

// Prints "PROGRAM: message" and the pointer to --help; returns the usage
// error status.
int UsageError(const char* program, const std::string& message);

// Runs a program's body; an exception that escapes it (memory ran out, say)
// becomes a message and the failure status rather than an abort.
int RunMain(const char* program, int (*body)(int, char**), int argc, char** argv);

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace cassix::cli
