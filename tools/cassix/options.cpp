/*
 * Turns the command line into a HostOptions and prints the help text. The shared parser first
 * matches the arguments against the kOptions table, then a switch on the ids converts the values
 * and stores them, and the operands become the recordings. The returned ParseOutcome tells the
 * caller whether to run, to print help or the version, or to report the usage error left in the
 * error string.
 */
#include "cassix/options.h"

#include <cstdio>

#include "cassix/search.h"
#include "cassix/system.h"
#include "common/command_line.h"

namespace cassix::host {
namespace {

// Each id links a kOptions row to its case in ParseHostOptions. A new option needs all three: an
// id without a case reaches the default branch and is accepted without effect.
enum OptionId {
    kAuto,
    kPolarity,
    kHold,
    kDeadBandLevel,
    kSkip,
    kThreshold,
    kSplit,
    kSearch,
    kJobs,
    kHelp,
    kVersion,
};

constexpr cli::OptionSpec kOptions[] = {
    {"--auto", nullptr, false, kAuto},
    {"--polarity", nullptr, true, kPolarity},
    {"--hold", nullptr, false, kHold},
    {"--dead-band-level", nullptr, true, kDeadBandLevel},
    {"--skip", nullptr, true, kSkip},
    {"--threshold", nullptr, true, kThreshold},
    {"--split", nullptr, false, kSplit},
    {"--search", nullptr, false, kSearch},
    {"--jobs", "-j", true, kJobs},
    {"--help", "-h", false, kHelp},
    {"--version", "-V", false, kVersion},
};

// More workers than this gain nothing and only risk the process limit.
constexpr int64_t kMaxJobs = 256;

// Written as a subtraction because 2147483648 does not fit an int, while -2147483647 and the step
// to one less both do.
constexpr int64_t kInt32Min = -2147483647 - 1;
constexpr int64_t kInt32Max = 2147483647;

}  // namespace

// Settings that no option names keep the values the caller passed in. Options apply in the order
// of line.options, so a later setting overwrites an earlier one. On kUsageError, options may
// already be partly changed and should not be used.
ParseOutcome ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error) {
    cli::CommandLine line;
    if (!cli::ParseCommandLine(argc, argv, kOptions, line, error)) return ParseOutcome::kUsageError;
    DecodeSettings& decode = options.decode;
    for (const cli::ParsedOption& option : line.options) {
        bool ok = true;
        int64_t jobs = 0;
        switch (option.id) {
            case kAuto: decode.autoMode = 1; break;
            case kPolarity: ok = cli::OptionInt32(option, 0, 1, decode.polarity, error); break;
            case kHold: decode.holdMode = 1; break;
            case kDeadBandLevel: ok = cli::OptionInt32(option, 0, 1, decode.deadBandLevel, error); break;
            // Skip and threshold are bounded just by what an int32 holds, so negative values pass
            // here, unlike polarity and dead-band level, which take 0 or 1.
            case kSkip: ok = cli::OptionInt32(option, kInt32Min, kInt32Max, decode.skipCount, error); break;
            case kThreshold: ok = cli::OptionInt32(option, kInt32Min, kInt32Max, decode.threshold, error); break;
            case kSplit: decode.splitOutput = 1; break;
            case kSearch: options.search = true; break;
            case kJobs:
                // The bounds 1 to 256 make the narrowing to unsigned lossless. A failed conversion
                // still assigns options.jobs, but the ok check after the switch then ends the
                // parse.
                ok = cli::OptionInteger(option, 1, kMaxJobs, jobs, error);
                options.jobs = static_cast<unsigned>(jobs);
                break;
            // Returns at once, before later values are converted and before a recording is
            // required, so --help works without operands. A bad value that comes earlier in the
            // list still wins as a usage error.
            case kHelp: return ParseOutcome::kHelp;
            case kVersion: return ParseOutcome::kVersion;
            default: break;
        }
        if (!ok) return ParseOutcome::kUsageError;
    }
    options.recordings = line.operands;
    if (options.recordings.empty()) {
        error = "no recording given";
        return ParseOutcome::kUsageError;
    }
    // One empty name, such as a quoted unset shell variable gives, rejects the whole command
    // before any recording is converted.
    for (const std::string& recording : options.recordings) {
        if (recording.empty()) {
            error = "an empty name is not a recording";
            return ParseOutcome::kUsageError;
        }
    }
    return ParseOutcome::kRun;
}

// The grid lists and the pass limit come from the search code, so the help follows a change to the
// grid without an edit here.
void PrintHostHelp() {
    // The arguments must keep the order of the placeholders: the note after --jobs, the skip list,
    // the threshold list, then the size_t for %zu. The strings behind c_str() are temporaries that
    // live until the printf call ends. A literal percent sign added to this text must be doubled.
    std::printf(
        "usage: cassix [options] RECORDING...\n"
        "\n"
        "Converts each cassette recording to tape files beside it: BASE.csx, the tape\n"
        "image (header then body), and with --split also BASE_head.dat and\n"
        "BASE_body.dat. BASE is the recording's name without its extension; a name\n"
        "without an extension means NAME.wav. Without options one pass decodes a clean\n"
        "recording.\n"
        "\n"
        "Decoding:\n"
        "  --auto                 try six fixed combinations of polarity, hold mode and\n"
        "                         dead-band level until one pass succeeds\n"
        "  --polarity 0|1         0: pulses begin with the high level (default);\n"
        "                         1: with the low level\n"
        "  --hold                 a sample inside the dead band repeats the last level\n"
        "  --dead-band-level 0|1  level of a dead-band sample without --hold (default 0)\n"
        "  --skip N               samples skipped after a pulse's edge before the sample\n"
        "                         that tells long from short (default 6)\n"
        "  --threshold N          half-width of the dead band around 128 (default 20)\n"
        "  --search               if these settings fail, try auto mode over a grid of\n"
        "                         skip and threshold values and say which one decoded\n"
        "                         the recording (grid below)\n"
        "\n"
        "Output and running:\n"
        "  --split                also write BASE_head.dat and BASE_body.dat\n"
        "  -j, --jobs N           convert up to N recordings at once, each in a worker\n"
        "                         process of its own (default 1, at most 256)%s\n"
        "  -h, --help             show this help and exit\n"
        "  -V, --version          show the version and exit\n"
        "\n"
        "Search grid: skip %s;\n"
        "for each skip, threshold %s; at each point the six\n"
        "settings of --auto. At most %zu passes; the first success ends the search.\n"
        "\n"
        "For each recording cassix prints the files it wrote with their sizes, or the\n"
        "error code and its text on standard error; a summary follows when there is\n"
        "more than one recording.\n"
        "\n"
        "Exit status: 0 when every recording was converted, 1 when one or more failed,\n"
        "2 for a usage error.\n",
        WorkerProcessesAvailable() ? "" : ";\n                         this Windows build converts one at a time",
        SearchSkipList().c_str(), SearchThresholdList().c_str(), SearchPassLimit());
}

}  // namespace cassix::host
