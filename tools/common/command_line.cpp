/*
 * Turns a program's arguments into options and operands, converts option values to checked
 * numbers, and wraps a program's body so that its exit status reflects failures. Parsing builds
 * getopt_long's tables from the caller's definitions, then translates each code it returns back
 * into a definition or a message. The number helpers build on one another, from plain text to a
 * 64-bit option to a 32-bit one. getopt's state is global to the process, so two parses must not
 * run at the same time.
 */
#include "common/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "common/program_arguments.h"

namespace cassix::cli {
namespace {

// getopt_long reports an option of the table by its index plus this, well
// clear of the letters of the short options.
constexpr int kFirstLongId = 256;

// The long options of the table that begin with prefix (getopt_long takes
// an unambiguous abbreviation).
size_t PrefixMatches(std::span<const OptionDefinition> definitions, const std::string& prefix) {
    size_t count = 0;
    for (const OptionDefinition& definition : definitions) {
        // Table names include their dashes, so the prefix must too.
        if (std::strncmp(definition.name, prefix.c_str(), prefix.size()) == 0) ++count;
    }
    return count;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, std::span<const OptionDefinition> definitions, CommandLine& parsed,
                      std::string& error) {
    std::vector<option> longOptions;
    // "-": operands come back in place, so options may stand anywhere
    // whatever POSIXLY_CORRECT says; ":": a missing value is told apart.
    std::string shortOptions = "-:";
    for (size_t i = 0; i < definitions.size(); ++i) {
        const OptionDefinition& definition = definitions[i];
        // getopt_long wants names without the leading dashes, so every name in the table must
        // begin with two. The third entry of the table, for example, is reported as 258.
        longOptions.push_back({definition.name + 2, definition.takesValue ? required_argument : no_argument, nullptr,
                               kFirstLongId + static_cast<int>(i)});
        if (definition.shortName != nullptr) {
            // The letter follows the dash: "-j" with a value adds "j:".
            shortOptions += definition.shortName[1];
            if (definition.takesValue) shortOptions += ':';
        }
    }
    // getopt_long finds the end of the table by this zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    const auto byLetter = [&](int letter) -> const OptionDefinition* {
        for (const OptionDefinition& definition : definitions) {
            if (definition.shortName != nullptr && definition.shortName[1] == letter) return &definition;
        }
        return nullptr;
    };
    const auto nameOf = [&](int id) -> std::string {
        if (id >= kFirstLongId && static_cast<size_t>(id - kFirstLongId) < definitions.size()) {
            return definitions[static_cast<size_t>(id - kFirstLongId)].name;
        }
        return std::string("-") + static_cast<char>(id);
    };

    // A fresh scan, as if no other had run in this process.
    optind = 0;
    // Silences getopt's own messages; the caller gets them through error instead.
    opterr = 0;
    int id = 0;
    while ((id = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
        // 1 is the code for an operand, a result of the leading "-" in the short options.
        if (id == 1) {
            parsed.operands.emplace_back(optarg);
            continue;
        }
        if (id == ':') {
            // mingw's getopt_long reports a value given to a flag this way too.
            const bool flag = optopt >= kFirstLongId && !definitions[static_cast<size_t>(optopt - kFirstLongId)].takesValue;
            error = "option '" + nameOf(optopt) + (flag ? "' takes no value" : "' needs a value");
            return false;
        }
        if (id == '?') {
            // For a value given to a flag, optopt holds the long option's code; for an unknown or
            // ambiguous long name it is 0, and for an unknown short option it is the letter.
            if (optopt >= kFirstLongId) {
                error = "option '" + nameOf(optopt) + "' takes no value";
            } else if (optopt != 0) {
                error = "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
            } else {
                // The scan has already moved past the faulty word, so it is the one before optind.
                // From "--sk=4" only "--sk" is kept, and it is ambiguous if two or more table
                // names begin with it.
                const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
                const std::string name = word.substr(0, word.find('='));
                error = PrefixMatches(definitions, name) > 1 ? "option '" + name + "' is ambiguous"
                                                             : "unknown option '" + name + "'";
            }
            return false;
        }
        const OptionDefinition* definition =
            id >= kFirstLongId ? &definitions[static_cast<size_t>(id - kFirstLongId)] : byLetter(id);
        if (definition == nullptr) {
            error = "unknown option '" + nameOf(id) + "'";
            return false;
        }
        // The stored name comes from the table, so an abbreviated long option appears in later
        // messages under its full name.
        parsed.options.push_back(
            {definition->id, id >= kFirstLongId ? definition->name : definition->shortName,
             definition->takesValue && optarg != nullptr ? optarg : ""});
    }
    // What follows "--".
    for (int i = optind; i < argc; ++i) parsed.operands.emplace_back(argv[i]);
    return true;
}

// On failure value is left untouched.
bool ParseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    // strtoll accepts leading blanks and a "+"; a setting should not.
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
    // strtoll reports overflow through errno but never clears it, so an older error would
    // otherwise be taken for this one.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // The end test refuses "12x", and also a lone "-", where nothing is converted and end stays at
    // the start.
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    if (parsed < min || parsed > max) return false;
    value = parsed;
    return true;
}

bool OptionInteger(const ParsedOption& option, int64_t min, int64_t max, int64_t& value, std::string& error) {
    if (ParseInteger(option.value, min, max, value)) return true;
    // A range of 0 to 1 is worded as a switch.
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
    // The cast keeps the number only if min and max themselves fit in 32 bits; the caller must see
    // to that.
    value = static_cast<int32_t>(wide);
    return true;
}

int RunMain(const char* program, int (*body)(int, char**), int argc, char** argv) {
    PrepareConsole();
    std::vector<std::string> args;
    if (!ProgramArguments(program, argc, argv, args)) return kExitUsage;
    // These point into the strings of args, which must therefore stay alive and unchanged while
    // the body runs. The closing null follows the argv convention and is not counted in the size
    // passed on.
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // Stays in force when the body throws before returning a status.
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
    // The error flag is checked as well as the flush because an earlier write may have failed even
    // if this flush succeeds. No message is tried, as its own stream is the broken one, and a
    // failure status from the body is kept.
    if ((std::fflush(stderr) != 0 || std::ferror(stderr) != 0) && status == kExitSuccess) status = kExitFailed;
    return status;
}

// Returning the status lets a caller report the error and leave in one statement.
int UsageError(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message.c_str(), program);
    return kExitUsage;
}

}  // namespace cassix::cli
