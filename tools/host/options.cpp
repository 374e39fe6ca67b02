/*
 * Turns the command line into a HostOptions and prints the help that describes it.
 * ParseCommandLine matches the arguments against kOptions and yields options with ids plus the
 * remaining operands; ParseHostOptions walks those options in order, writes each into its field,
 * and hands the operands to TakeRecordings last. The first error stops the walk with a sentence in
 * error, and help or version ends it early. The ids, the table, the switch and the help text have
 * to be kept in step by hand.
 */
#include "host/options.h"

#include <cstdio>

#include "host/analyze.h"
#include "host/search.h"
#include "common/command_line.h"

namespace cassix::host {
namespace {

// Ids that link a row of kOptions to its case in ParseHostOptions. A new option needs an
// enumerator, a row, a case and a line of help; without the case it would be accepted and do
// nothing, since default just breaks.
enum OptionId {
    kAuto,
    kPolarity,
    kHold,
    kDeadBandLevel,
    kSkip,
    kThreshold,
    kSplit,
    kSearch,
    kExact,
    kAcceptUnconfirmed,
    kFirst,
    kChannel,
    kDcBlock,
    kNoDcBlock,
    kNormalize,
    kNoNormalize,
    kPeak,
    kJobs,
    kOutput,
    kOutputDir,
    kNoClobber,
    kRecursive,
    kQuiet,
    kVerbose,
    kReport,
    kHelp,
    kVersion,
};

// Each row gives the long name, the short one or nullptr, whether a value follows, and the id. The
// third field has to agree with the switch: the cases that read the option's value, directly or
// through a helper, are the rows marked true.
constexpr cli::OptionDefinition kOptions[] = {
    {"--auto", nullptr, false, kAuto},
    {"--polarity", nullptr, true, kPolarity},
    {"--hold", nullptr, false, kHold},
    {"--dead-band-level", nullptr, true, kDeadBandLevel},
    {"--skip", nullptr, true, kSkip},
    {"--threshold", nullptr, true, kThreshold},
    {"--split", nullptr, false, kSplit},
    {"--search", nullptr, false, kSearch},
    {"--exact", nullptr, false, kExact},
    {"--accept-unconfirmed", nullptr, false, kAcceptUnconfirmed},
    {"--first", nullptr, false, kFirst},
    {"--channel", nullptr, true, kChannel},
    {"--dc-block", nullptr, false, kDcBlock},
    {"--no-dc-block", nullptr, false, kNoDcBlock},
    {"--normalize", nullptr, false, kNormalize},
    {"--no-normalize", nullptr, false, kNoNormalize},
    {"--peak", nullptr, true, kPeak},
    {"--jobs", "-j", true, kJobs},
    {"--output", "-o", true, kOutput},
    {"--output-dir", "-d", true, kOutputDir},
    {"--no-clobber", "-n", false, kNoClobber},
    {"--recursive", "-r", false, kRecursive},
    {"--quiet", "-q", false, kQuiet},
    {"--verbose", "-v", false, kVerbose},
    {"--report", nullptr, true, kReport},
    {"--help", "-h", false, kHelp},
    {"--version", "-V", false, kVersion},
};

// More workers than this gain nothing and only risk the process limit.
constexpr int64_t kMaxJobs = 256;

constexpr int64_t kInt32Min = -2147483647 - 1;
constexpr int64_t kInt32Max = 2147483647;

// Options that matter only when recordings can be converted. The two --no- forms belong here too,
// so a build without conversion refuses them rather than ignoring them.
bool IsConversionOption(int id) {
    return id == kChannel || id == kDcBlock || id == kNoDcBlock || id == kNormalize || id == kNoNormalize ||
           id == kPeak;
}

// A file or folder name given to an option: any but an empty one.
bool TakeName(const cli::ParsedOption& option, std::string& name, std::string& error) {
    // An empty string stands for an option not given: Run in main.cpp writes a report only when
    // reportFile is not empty, so an empty --report would otherwise pass and leave no report.
    if (option.value.empty()) {
        error = option.name + " needs a name, not an empty one";
        return false;
    }
    name = option.value;
    return true;
}

}  // namespace

// Checks all operands before storing them. With a.wav and an empty name, recordings keeps what it
// held and error gets the reason; on success its old contents are replaced, not added to. Whether
// a name exists, is a folder or is - is not looked at here.
bool TakeRecordings(const std::vector<std::string>& operands, std::vector<std::string>& recordings,
                    std::string& error) {
    if (operands.empty()) {
        error = "no recording given";
        return false;
    }
    for (const std::string& recording : operands) {
        if (recording.empty()) {
            error = "an empty name is not a recording";
            return false;
        }
    }
    recordings = operands;
    return true;
}

// Matches the three words exactly, so Left or MIX is refused. On a refusal channel keeps its
// earlier value and error quotes the word that was given.
bool ParseChannel(const cli::ParsedOption& option, Channel& channel, std::string& error) {
    if (option.value == "mix") {
        channel = Channel::kMix;
    } else if (option.value == "left") {
        channel = Channel::kLeft;
    } else if (option.value == "right") {
        channel = Channel::kRight;
    } else {
        error = option.name + " takes left, right or mix, not '" + option.value + "'";
        return false;
    }
    return true;
}

// Fills options as it goes, so after kUsageError they may be half set and should not be used. A
// repeated option overwrites the earlier value, but each occurrence is checked: --jobs 2 --jobs 4
// ends with 4, while --jobs 0 --jobs 4 fails at the 0. Combinations, such as -o with several
// recordings, are not compared here.
ParseOutcome ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error) {
    cli::CommandLine line;
    if (!cli::ParseCommandLine(argc, argv, kOptions, line, error)) return ParseOutcome::kUsageError;
    DecodeSettings& decode = options.decode;
    for (const cli::ParsedOption& option : line.options) {
        bool ok = true;
        int64_t number = 0;
        // Tested before the value is parsed, so on a build without conversion --peak 500 is
        // answered with "not available", not with a range error.
        if (IsConversionOption(option.id) && !FormatConversionAvailable()) {
            error = option.name + " is not available: this build converts no recording formats";
            return ParseOutcome::kUsageError;
        }
        switch (option.id) {
            case kAuto: decode.autoMode = 1; break;
            case kPolarity: ok = cli::OptionInt32(option, 0, 1, decode.polarity, error); break;
            case kHold: decode.holdMode = 1; break;
            case kDeadBandLevel: ok = cli::OptionInt32(option, 0, 1, decode.deadBandLevel, error); break;
            // For skip and threshold the bounds only rule out what 32 bits cannot hold; negative
            // numbers pass here.
            case kSkip: ok = cli::OptionInt32(option, kInt32Min, kInt32Max, decode.skipCount, error); break;
            case kThreshold: ok = cli::OptionInt32(option, kInt32Min, kInt32Max, decode.threshold, error); break;
            case kSplit: decode.splitOutput = 1; break;
            case kSearch: options.search = true; break;
            case kExact: options.exact = true; break;
            case kAcceptUnconfirmed: options.acceptUnconfirmed = true; break;
            case kFirst: options.first = true; break;
            case kChannel: ok = ParseChannel(option, options.channel, error); break;
            // The on and off forms share one field, so the last one given wins. With neither, the
            // field stays as HostOptions starts it; the help text gives a default that depends on
            // whether the recording is converted.
            case kDcBlock: options.dcBlock = true; break;
            case kNoDcBlock: options.dcBlock = false; break;
            case kNormalize: options.normalize = true; break;
            case kNoNormalize: options.normalize = false; break;
            case kPeak:
                // number is 64 bits wide, and the cast to int loses nothing between 1 and 100. The
                // assignment also runs when ok is false, but the check after the switch then
                // returns a usage error.
                ok = cli::OptionInteger(option, 1, 100, number, error);
                options.peakPercent = static_cast<int>(number);
                break;
            case kJobs:
                // The lower bound of 1 keeps a zero or negative count from being used: cast to a
                // 32-bit unsigned, -1 would become 4294967295 workers.
                ok = cli::OptionInteger(option, 1, kMaxJobs, number, error);
                options.jobs = static_cast<unsigned>(number);
                break;
            case kOutput: ok = TakeName(option, options.output, error); break;
            case kOutputDir: ok = TakeName(option, options.outputDir, error); break;
            case kNoClobber: options.noClobber = true; break;
            case kRecursive: options.recursive = true; break;
            case kQuiet: options.quiet = true; break;
            case kVerbose: options.verbose = true; break;
            case kReport: ok = TakeName(option, options.reportFile, error); break;
            // Returns before TakeRecordings, so cassix --help works with no recording named. Order
            // counts: --jobs 0 --help fails at the 0, while --help --jobs 0 shows the help,
            // because the range of the later value is not looked at.
            case kHelp: return ParseOutcome::kHelp;
            case kVersion: return ParseOutcome::kVersion;
            default: break;
        }
        if (!ok) return ParseOutcome::kUsageError;
    }
    // Comes last, so that a faulty option is reported ahead of a missing recording.
    if (!TakeRecordings(line.operands, options.recordings, error)) return ParseOutcome::kUsageError;
    return ParseOutcome::kRun;
}

// Printed through a %s of PrintHostHelp, not as a format, so a percent sign in it would need no
// doubling. Its numbers are plain text: a change to the range in the --peak case has to be
// repeated here.
constexpr const char* kFormatHelp =
    "Recording formats:\n"
    "  The library reads RIFF WAVE files, mono, 8-bit, 22,050 samples a second, and\n"
    "  gets those untouched. Any other recording libsndfile reads (WAVE of every\n"
    "  PCM and float kind, FLAC, AIFF, ...) is converted first: one channel picked\n"
    "  or the channels mixed, resampled to 22,050 Hz, conditioned, quantised to\n"
    "  8 bits, in a private temporary folder that is removed afterwards; the tape\n"
    "  files land beside the original under its name.\n"
    "\n"
    "  --channel left|right|mix  the channel to decode (default mix: the mean of\n"
    "                         all channels); a mono recording has just its one\n"
    "  --dc-block, --no-dc-block\n"
    "                         remove the offset from the centre line (a 5 Hz\n"
    "                         high-pass); default on for converted recordings, off\n"
    "                         for native ones (--dc-block converts those too)\n"
    "  --normalize, --no-normalize\n"
    "                         scale the peak to --peak; default on for converted\n"
    "                         recordings, off for native ones (--normalize\n"
    "                         converts those too)\n"
    "  --peak PERCENT         peak level of --normalize, 1 to 100 (default 90)\n"
    "\n";

// Goes at the very end of the help. It opens with a blank line of its own, so that a build without
// conversion, which prints an empty string there, leaves no gap.
constexpr const char* kFormatEnvironment =
    "\n"
    "Environment:\n"
    "  TMPDIR                 where the temporary folder is made (default /tmp)\n";

// Takes the place of kFormatHelp when FormatConversionAvailable() is false, the same test that
// makes ParseHostOptions refuse the conversion options, so help and parser agree.
constexpr const char* kNoFormatHelp =
    "Recording formats:\n"
    "  This build reads only what the library reads: RIFF WAVE files, mono, 8-bit,\n"
    "  22,050 samples a second. It was built without libsndfile and libsoxr, so\n"
    "  --channel, --dc-block, --normalize and --peak are not available.\n"
    "\n";

// Prints the whole help in one printf call. The six arguments fill the placeholders strictly in
// order: recording formats, skip list, threshold list, pass limit (%zu needs a size_t), the text
// of AnalyzeHelp, environment. Moving a paragraph that holds a placeholder means moving its
// argument too, and a literal percent sign in the text must be doubled. The strings behind the two
// c_str() calls live until printf returns. Limits typed out here, such as "at most 256" for
// --jobs, do not follow kMaxJobs by themselves.
void PrintHostHelp() {
    std::printf(
        "usage: cassix [options] RECORDING...\n"
        "       cassix analyze [--json] [--plot FILE] [--channel left|right|mix] RECORDING...\n"
        "\n"
        "Converts each cassette recording to tape files beside it: BASE.csx, the tape\n"
        "image (header then body), and with --split also BASE_head.dat and\n"
        "BASE_body.dat. BASE is the recording's name without its extension; a name\n"
        "without an extension means NAME.wav. Without options one pass decodes a clean\n"
        "recording. A RECORDING of - is read from standard input (then -o or -d is\n"
        "needed). Tape files (.csx, _head.dat, _body.dat) given as recordings are\n"
        "passed over; a folder is walked for recordings with -r. Before converting\n"
        "anything, cassix checks every name it will write (tape files, the report)\n"
        "against every recording and every other output, as links and as the folder\n"
        "compares names (without regard to case on Windows), and refuses a clash.\n"
        "A character device, a pipe or a terminal (or a link to one) given as -o or\n"
        "--report is written to, never replaced; a block device, a socket or a\n"
        "folder is refused.\n"
        "\n"
        "cassix analyze reads each recording with the tape reader and tells what is\n"
        "on it; it writes no tape files.\n"
        "\n"
        "Options:\n"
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
        "                         the recording (grid below); a setting counts only\n"
        "                         when the tape reader confirms its image\n"
        "\n"
        "Checking:\n"
        "  Every recording is also read by the tape reader, which reads both recorded\n"
        "  copies of each block and confirms, repairs or rejects the library's image.\n"
        "  A recording counts as decoded only when the image is confirmed by both\n"
        "  copies, repaired from them, or read from one clear copy; an image the\n"
        "  reader settles but the library misread is written from the reader's\n"
        "  blocks; one the copies contradict is not written; nothing is written\n"
        "  beside the recording before the verdict. A recording may hold several\n"
        "  programs: the second is written as BASE-2.csx, the third as BASE-3.csx,\n"
        "  unless that name is another recording's tape file or holds another image.\n"
        "\n"
        "  --exact                the library's verdict alone, without the reader, and\n"
        "                         only the first program (the behaviour of cassix 1)\n"
        "  --accept-unconfirmed   write the library's image when the reader can\n"
        "                         neither confirm nor contradict it\n"
        "  --first                only the first program of the recording\n"
        "\n"
        "%s"
        "Output and running:\n"
        "  --split                also write BASE_head.dat and BASE_body.dat\n"
        "  -o, --output FILE      the tape image's name, for one recording; the split\n"
        "                         files take FILE without its extension as BASE, later\n"
        "                         programs BASE-2.csx on; not a folder\n"
        "  -d, --output-dir DIR   write the tape files into the folder DIR\n"
        "  -n, --no-clobber       keep tape files that exist (by default they are\n"
        "                         replaced, each once the new one is complete)\n"
        "  -r, --recursive        walk folders given as recordings, and their\n"
        "                         subfolders, for recordings (.wav, .flac, .aiff, ...)\n"
        "  -q, --quiet            say nothing but errors\n"
        "  -v, --verbose          print the tape reader's account of every recording\n"
        "  --report FILE          write the account of every recording to FILE as the\n"
        "                         JSON document of analyze --json; it replaces only a\n"
        "                         missing file or a cassix report\n"
        "  -j, --jobs N           convert up to N recordings at once, each in a worker\n"
        "                         process of its own (default 1, at most 256)\n"
        "  -h, --help             show this help and exit\n"
        "  -V, --version          show the version and exit\n"
        "\n"
        "Search grid: skip %s;\n"
        "for each skip, threshold %s; at each point the six\n"
        "settings of --auto. At most %zu passes; the first success ends the search.\n"
        "Without --exact, the skips nearest the one the tape reader's pulse lengths\n"
        "call for go first; the order above where it measured none.\n"
        "\n"
        "%s"
        "For each recording cassix prints the files it wrote with their sizes, or the\n"
        "error code and its text on standard error with the reader's account of what\n"
        "failed, where, and what to try. With more than one recording the last line\n"
        "on standard error sums up and names the recordings that failed; on a\n"
        "terminal a progress line shows how far a long batch has come.\n"
        "\n"
        "Exit status: 0 when every recording (every program of each) was decoded and\n"
        "written, 1 when one or more failed or were not confirmed, 2 for a usage\n"
        "error.\n"
        "%s",
        FormatConversionAvailable() ? kFormatHelp : kNoFormatHelp,
        SearchSkipList().c_str(), SearchThresholdList().c_str(), SearchPassLimit(), AnalyzeHelp(),
        FormatConversionAvailable() ? kFormatEnvironment : "");
}

}  // namespace cassix::host
