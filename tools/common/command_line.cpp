#include "common/command_line.h"

#include "common/program_arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace cassix::cli {
namespace {

const OptionDefinition* FindLong(std::span<const OptionDefinition> definitions, const std::string& name) {
    for (const OptionDefinition& definition : definitions) {
        if (name == definition.name) return &definition;
    }
    return nullptr;
}

const OptionDefinition* FindShort(std::span<const OptionDefinition> definitions, char letter) {
    for (const OptionDefinition& definition : definitions) {
        if (definition.shortName != nullptr && definition.shortName[1] == letter) return &definition;
    }
    return nullptr;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, std::span<const OptionDefinition> definitions, CommandLine& parsed,
                      std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is an operand, as is everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionDefinition* definition = nullptr;
        std::string name;
        std::string value;
        bool hasValue = false;
        if (arg[1] == '-') {
            const size_t equals = arg.find('=');
            name = arg.substr(0, equals);
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                hasValue = true;
            }
            definition = FindLong(definitions, name);
        } else {
            // Short options take their value glued on ("-j4") or as the next word.
            name = arg.substr(0, 2);
            definition = FindShort(definitions, arg[1]);
            if (definition != nullptr && arg.size() > 2) {
                if (!definition->takesValue) {
                    error = "unknown option '" + arg + "'";
                    return false;
                }
                value = arg.substr(2);
                hasValue = true;
            }
        }
        if (definition == nullptr) {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (!definition->takesValue && hasValue) {
            error = "option '" + name + "' takes no value";
            return false;
        }
        if (definition->takesValue && !hasValue) {
            if (i + 1 >= argc) {
                error = "option '" + name + "' needs a value";
                return false;
            }
            value = argv[++i];
        }
        parsed.options.push_back({definition->id, name, value});
    }
    return true;
}

bool ParseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    // strtoll accepts leading blanks and a "+"; a setting should not.
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    if (parsed < min || parsed > max) return false;
    value = parsed;
    return true;
}

bool OptionInteger(const ParsedOption& option, int64_t min, int64_t max, int64_t& value, std::string& error) {
    if (ParseInteger(option.value, min, max, value)) return true;
    if (min == 0 && max == 1) {
        error = option.name + " takes 0 or 1, not '" + option.value + "'";
    } else {
        error = option.name + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                ", not '" + option.value + "'";
    }
    return false;
}

bool OptionInt32(const ParsedOption& option, int64_t min, int64_t max, int32_t& value, std::string& error) {
    int64_t wide = 0;
    if (!OptionInteger(option, min, max, wide, error)) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

int RunMain(const char* program, int (*body)(int, char**), int argc, char** argv) {
    PrepareConsole();
    std::vector<std::string> args;
    if (!ProgramArguments(program, argc, argv, args)) return kExitUsage;
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    int status = kExitFailed;
    try {
        status = body(static_cast<int>(args.size()), pointers.data());
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "%s: %s\n", program, exception.what());
    }
    // A report that did not reach its reader (a full disk, a closed pipe)
    // is a failure, not a success to be taken on trust.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && status == kExitSuccess) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", program);
        status = kExitFailed;
    }
    if ((std::fflush(stderr) != 0 || std::ferror(stderr) != 0) && status == kExitSuccess) status = kExitFailed;
    return status;
}

int UsageError(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message.c_str(), program);
    return kExitUsage;
}

}  // namespace cassix::cli
