/*
 * Reads each recording named on the command line with the tape reader and reports what was found
 * as text, as one JSON document or also as a picture. ParseAnalyze settles the usage questions
 * first, and RunAnalyze then takes the recordings in order. Text goes to standard output one
 * recording at a time, while the JSON pieces wait until the loop ends. A recording that fails is
 * still reported and the loop goes on, so the failure shows in the exit status.
 */
#include "host/analyze.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/standard_input.h"
#include "cassix/report.h"
#include "host/stop_request.h"
#include "host/tape_reading.h"
#include "common/command_line.h"
#include "common/paths.h"
#include "common/program_arguments.h"
#include "host/write_check.h"

namespace cassix::host {
namespace {

constexpr const char* kProgram = "cassix analyze";

// What SplitExtension leaves off the base is the extension, compared without regard to ASCII case:
// plot.PNG gives kPng. Other endings give nullopt, which ParseAnalyze turns into a usage error.
std::optional<report::PictureFormat> PictureFormatOf(const std::string& path) {
    const std::string extension = path.substr(cli::SplitExtension(path).base.size());
    std::string lower;
    for (char c : extension) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == ".png") return report::PictureFormat::kPng;
    if (lower == ".svg") return report::PictureFormat::kSvg;
    return std::nullopt;
}

// An empty plot means that no picture is wanted.
struct AnalyzeOptions {
    bool json = false;
    std::string plot;
    Channel channel = Channel::kMix;
    std::vector<std::string> recordings;
};

constexpr const char* kAnalyzeHelp =
    "Analysis (cassix analyze):\n"
    "  For each recording: format and length; levels (peak, DC offset, clipped\n"
    "  samples, signal to noise); short and long pulses with their spread and the\n"
    "  decision boundary; speed against the nominal, with wow and flutter;\n"
    "  polarity; a timeline of every gap, tape mark and block copy with its time\n"
    "  and checksum; and a verdict with the next step. A RECORDING of - is read\n"
    "  from standard input. Exit status 0 when every recording decoded, 1 when\n"
    "  one did not, 2 for a usage error.\n"
    "\n"
    "  --json                 one JSON document instead of text: cassix_version,\n"
    "                         schema_version, and recordings, each recording's\n"
    "                         account (fields: JSON REPORT in cassix(1))\n"
    "  --plot FILE            also draw the envelope with gaps, marks, copies and\n"
    "                         each damage at its time, the histogram of pulse\n"
    "                         durations and the speed into FILE (.svg or .png);\n"
    "                         one recording only\n"
    "  --channel left|right|mix  the channel to read (default mix: the channels\n"
    "                         lined up and averaged)\n"
    "\n";

void PrintAnalyzeHelp() {
    std::printf(
        "usage: cassix analyze [--json] [--plot FILE] [--channel left|right|mix] RECORDING...\n"
        "\n"
        "Reads each recording with the tape reader and tells what is on it; writes no\n"
        "tape files.\n"
        "\n"
        "%s"
        "  -h, --help             show this help and exit\n",
        kAnalyzeHelp);
}

enum OptionId { kJson, kPlot, kChannel, kHelp };

// Each row holds the long name, the short one or nullptr, whether a value follows, and the id that
// ParseAnalyze switches on.
constexpr cli::OptionDefinition kOptions[] = {
    {"--json", nullptr, false, kJson},
    {"--plot", nullptr, true, kPlot},
    {"--channel", nullptr, true, kChannel},
    {"--help", "-h", false, kHelp},
};

// --help returns before the recordings are looked at, so it needs none. A bad --channel that comes
// ahead of it is reported instead.
ParseOutcome ParseAnalyze(int argc, char** argv, AnalyzeOptions& options, std::string& error) {
    cli::CommandLine line;
    if (!cli::ParseCommandLine(argc, argv, kOptions, line, error)) return ParseOutcome::kUsageError;
    for (const cli::ParsedOption& option : line.options) {
        switch (option.id) {
            case kJson: options.json = true; break;
            case kPlot: options.plot = option.value; break;
            case kChannel:
                if (!ParseChannel(option, options.channel, error)) return ParseOutcome::kUsageError;
                break;
            case kHelp: return ParseOutcome::kHelp;
            default: break;
        }
    }
    if (!TakeRecordings(line.operands, options.recordings, error)) return ParseOutcome::kUsageError;
    if (std::count(options.recordings.begin(), options.recordings.end(), "-") > 1) {
        error = "standard input (-) can be read only once";
        return ParseOutcome::kUsageError;
    }
    if (!options.plot.empty()) {
        // The picture has one file name, and each further recording would replace the one before.
        if (options.recordings.size() != 1) {
            error = "--plot draws one recording; give one";
            return ParseOutcome::kUsageError;
        }
        // RunAnalyze dereferences PictureFormatOf for this same name without testing it, which
        // holds only because an unknown extension is refused here.
        const std::optional<report::PictureFormat> format = PictureFormatOf(options.plot);
        if (!format) {
            error = "--plot writes a .png or an .svg file, not '" + options.plot + "'";
            return ParseOutcome::kUsageError;
        }
        if (!report::PictureAvailable(*format)) {
            error = "--plot writes no .png file in this build (it was built without cairo): give an .svg file";
            return ParseOutcome::kUsageError;
        }
    }
    return ParseOutcome::kRun;
}

// Standard input, read once as it comes, by the reader alone: nothing of
// it is written anywhere.
TapeReading ReadStandardInput(const HostOptions& options, bool series) {
    return ReadStandardInputOnce(options, "", [](RecordingKind) { return std::nullopt; }, series).reading;
}

}  // namespace

const char* AnalyzeHelp() { return kAnalyzeHelp; }

// Apart from --help, success means that every recording was read and decoded and that the picture,
// if asked for, was written. Wrong arguments return the status from UsageError.
int RunAnalyze(int argc, char** argv) {
    AnalyzeOptions options;
    std::string error;
    switch (ParseAnalyze(argc, argv, options, error)) {
        case ParseOutcome::kHelp: PrintAnalyzeHelp(); return cli::kExitSuccess;
        case ParseOutcome::kUsageError: return cli::UsageError(kProgram, error);
        // ParseAnalyze does not return kVersion; the case shares the path of kRun.
        case ParseOutcome::kVersion:
        case ParseOutcome::kRun: break;
    }
    // Checked before the first recording is read, so that a refused picture name costs no decoding
    // and comes ahead of any report.
    if (!options.plot.empty() && !CheckPicture(options.plot, options.recordings, error)) {
        return cli::UsageError(kProgram, error);
    }
    bool all = true;
    std::vector<std::string> documents;
    for (const std::string& recording : options.recordings) {
        HostOptions readingOptions;
        readingOptions.channel = options.channel;
        const TapeReading reading = recording == "-" ? ReadStandardInput(readingOptions, !options.plot.empty())
                                                     : ReadRecording(recording, readingOptions, !options.plot.empty());
        const report::Recording facts = RecordingFacts(recording, reading);
        // Cleared but not set again, so a later success cannot hide an earlier failure: of three
        // recordings with the second unreadable, all three are reported and the status is
        // kExitFailed.
        if (!reading.read || !report::Decoded(reading.account)) all = false;
        if (options.json) {
            // JSON text has to be valid Unicode, which a file name need not be, so the name is
            // converted in a copy and facts keeps its own.
            report::Recording named = facts;
            named.path = cli::NameAsUtf8(recording);
            documents.push_back(report::Json(named, reading.account));
        } else {
            // A name is shown escaped, so that it cannot break or forge a line.
            report::Recording shown = facts;
            shown.path = cli::ShownName(recording);
            std::fputs(report::Text(shown, reading.account).c_str(), stdout);
        }
        if (!options.plot.empty() && reading.read) {
            // The picture's title names the recording as the JSON does.
            report::Recording titled = facts;
            titled.path = cli::NameAsUtf8(recording);
            std::vector<uint8_t> bytes;
            // If drawing fails, the write is skipped, so a file already at that name stays
            // untouched and error tells of the drawing.
            if (!report::Picture(titled, reading.account, *PictureFormatOf(options.plot), bytes, error) ||
                !cli::WriteFileReplacing(options.plot, bytes.data(), bytes.size(), error)) {
                std::fprintf(stderr, "%s: %s: %s\n", kProgram, cli::ShownName(options.plot).c_str(), error.c_str());
                all = false;
            }
        }
        // Tested after this recording's output, so what has been read is still reported.
        if (Interrupted()) break;
    }
    // Printed after an interrupt too, as a whole document of the recordings handled so far.
    if (options.json) {
        std::printf("%s\n", report::JsonDocument(documents).c_str());
    }
    // Flushed first, so that the report is out before ExitInterrupted is called. An interrupt
    // takes precedence over the status kept in all.
    std::fflush(stdout);
    if (Interrupted()) ExitInterrupted();
    return all ? cli::kExitSuccess : cli::kExitFailed;
}

}  // namespace cassix::host
