// The host's settings, from its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/input_conversion.h"
#include "cassix/rules/pass_settings.h"
#include "common/command_line.h"

namespace cassix::host {

// LoadCassix's arguments but the path.
using DecodeSettings = rules::PassSettings;

struct HostOptions {
    DecodeSettings decode;
    // Format conversion: the conditioning is on for converted recordings
    // unless turned off, and off for native ones unless turned on.
    Channel channel = Channel::kMix;
    std::optional<bool> dcBlock;
    std::optional<bool> normalize;
    int peakPercent = 90;
    bool search = false;
    // The library's verdict alone, without the tape reader.
    bool exact = false;
    // Write the library's image when the reader can neither confirm nor
    // contradict it.
    bool acceptUnconfirmed = false;
    // Only the first program of a recording that holds several.
    bool first = false;
    unsigned jobs = 1;
    // The reader's account of every recording, not only of failures (-v).
    bool verbose = false;
    bool quiet = false;       // errors only (-q)
    std::string output;       // -o: the tape image's name (one recording only)
    std::string outputDir;    // -d: the folder the tape files go to
    bool noClobber = false;   // -n: keep tape files that exist
    bool recursive = false;   // -r: folders given are walked for recordings
    // Where the JSON documents of the batch go (--report); empty: nowhere.
    std::string reportFile;
    std::vector<std::string> recordings;
};

enum class ParseOutcome { kRun, kHelp, kVersion, kUsageError };

ParseOutcome ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);

void PrintHostHelp();

// The recordings named on a command line: at least one, none empty; false
// with a message otherwise.
bool TakeRecordings(const std::vector<std::string>& operands, std::vector<std::string>& recordings,
                    std::string& error);

// --channel's value: left, right or mix; false with a message otherwise.
bool ParseChannel(const cli::ParsedOption& option, Channel& channel, std::string& error);

}  // namespace cassix::host
