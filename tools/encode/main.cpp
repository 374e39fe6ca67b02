// cassix-encode: writes the recording of a tape, the signal the library
// decodes, from a tape image or from a header file and a body file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cassix_version.h"
#include "common/command_line.h"
#include "common/files.h"
#include "common/paths.h"
#include "encode/recording_output.h"
#include "cassix/tape_signal.h"

namespace {

namespace cli = cassix::cli;
namespace tape = cassix::tape;
using cassix::encode::Container;
using cassix::encode::RecordingFormat;

// Also the name in front of each message on standard error and in the --version line.
constexpr const char* kProgram = "cassix-encode";

// What a block's layout options set, the same for the header and the body.
constexpr int kGap = 0;
// These values are offsets added to kHeaderOption or kBodyOption, so they have to run from 0
// without a gap, and kBlockFields has to stay one above the last.
constexpr int kAfterMark = 1;
constexpr int kLead = 2;
constexpr int kAfterCopy = 3;
constexpr int kCopyGap = 4;
constexpr int kBlockFields = 5;

// The header's fields take ids 1 to 5 and the body's 6 to 10, which puts kLong at 11. ParseOptions
// relies on both ranges lying directly below kLong.
enum OptionId {
    kOutput,
    kHeaderOption,  // kHeaderOption + a field above, and the same for the body
    kBodyOption = kHeaderOption + kBlockFields,
    kLong = kBodyOption + kBlockFields,
    kShort,
    kHigh,
    kLow,
    kPolarity,
    kRate,
    kBits,
    kFloat,
    kChannels,
    kHelp,
    kVersion,
};

// Each row holds the long name, the short one or nullptr, whether a value follows, and the id that
// ParseOptions switches on. An id without a case there would be accepted and ignored.
constexpr cli::OptionDefinition kOptions[] = {
    {"--output", "-o", true, kOutput},
    {"--header-gap", nullptr, true, kHeaderOption + kGap},
    {"--header-after-mark", nullptr, true, kHeaderOption + kAfterMark},
    {"--header-lead", nullptr, true, kHeaderOption + kLead},
    {"--header-after-copy", nullptr, true, kHeaderOption + kAfterCopy},
    {"--header-copy-gap", nullptr, true, kHeaderOption + kCopyGap},
    {"--body-gap", nullptr, true, kBodyOption + kGap},
    {"--body-after-mark", nullptr, true, kBodyOption + kAfterMark},
    {"--body-lead", nullptr, true, kBodyOption + kLead},
    {"--body-after-copy", nullptr, true, kBodyOption + kAfterCopy},
    {"--body-copy-gap", nullptr, true, kBodyOption + kCopyGap},
    {"--long", nullptr, true, kLong},
    {"--short", nullptr, true, kShort},
    {"--high", nullptr, true, kHigh},
    {"--low", nullptr, true, kLow},
    {"--polarity", nullptr, true, kPolarity},
    {"--rate", nullptr, true, kRate},
    {"--bits", nullptr, true, kBits},
    {"--float", nullptr, false, kFloat},
    {"--channels", nullptr, true, kChannels},
    {"--help", "-h", false, kHelp},
    {"--version", "-V", false, kVersion},
};

// A run of short pulses this long already lasts over an hour; more is a
// typing slip.
constexpr int64_t kMaxGap = 100000000;
// Limits the leading and the trailing run separately, so one pulse spans at most 20000 samples.
constexpr int64_t kMaxPulseSamples = 10000;

// Whatever the command line does not set keeps the default of its member's type. ParseOptions
// fills everything but format.container, which Run sets once it knows the output's name.
struct EncodeOptions {
    tape::TapeLayout layout;
    tape::SignalShape shape;
    RecordingFormat format;
    // format.bits has a value whether or not --bits was given, so only this flag lets --float be
    // refused beside an explicit --bits.
    bool bitsGiven = false;
    // Empty means that Run takes the name from DefaultOutput.
    std::string output;
    std::vector<std::string> inputs;
};

constexpr const char* kFormatHelp =
    "  --rate N            samples a second, 1000 to 768000 (default 22050); pulses\n"
    "                      keep their length in time\n"
    "  --bits 8|16|24      bits a sample (default 8)\n"
    "  --float             32-bit float samples instead\n"
    "  --channels 1|2      mono (default), or stereo with the signal in both\n"
    "\n"
    "  An output name ending in .flac writes FLAC, .aif or .aiff AIFF, .ogg\n"
    "  Ogg/Vorbis, .opus Ogg/Opus (at 48000 Hz), .mp3 MP3 (the lossy ones\n"
    "  ignore --bits and --float), any other WAVE; other formats than the\n"
    "  default are written through libsndfile.\n"
    "\n";

// Takes the place of kFormatHelp in PrintHelp when OtherFormatsAvailable says no; Run then refuses
// formats other than the library's own.
constexpr const char* kNoFormatHelp =
    "\n"
    "  This build writes only the default format (it was built without\n"
    "  libsndfile): no --rate, --bits, --float, --channels, FLAC or AIFF.\n"
    "\n";

// The whole text is a printf format whose single %s takes one of the two format paragraphs, so a
// percent sign added to the text has to be doubled. The defaults it quotes are plain text and have
// to be changed along with the real ones.
void PrintHelp() {
    std::printf(
        "usage: cassix-encode [options] IMAGE\n"
        "       cassix-encode [options] HEADER BODY\n"
        "\n"
        "Writes the cassette recording of a tape: IMAGE is a tape image (the 128 header\n"
        "bytes, then the body), as cassix writes it; or HEADER (128 bytes) and BODY are\n"
        "the two blocks as files of their own. The body's length must be the one the\n"
        "header gives in its bytes 18 and 19 (little-endian). The recording is a RIFF\n"
        "WAVE file, mono, 8-bit unsigned, 22,050 samples a second: for each block a gap\n"
        "of short pulses, a tape mark, a pulse the decoder does not examine and a run\n"
        "of short pulses, the block with its 1-bit count, another such pulse and run,\n"
        "and the block's second copy.\n"
        "\n"
        "  -o, --output FILE   the recording to write (default: IMAGE's name, or\n"
        "                      HEADER's without \"_head\", with the extension .wav);\n"
        "                      a character device, a pipe or a terminal is written\n"
        "                      to, never replaced; a block device, a socket or a\n"
        "                      folder is refused\n"
        "  --header-gap N      short pulses before the header's tape mark (default\n"
    "                      22000)\n"
        "  --body-gap N        short pulses before the body's tape mark (default 11000);\n"
        "                      the decoder needs 100, and never counts the first pulse\n"
        "                      of a recording: 101 at least before the header, and\n"
        "                      before the body when it reads the header's second copy\n"
        "  --header-after-mark long|short\n"
        "                      the pulse after the header's tape mark, which the\n"
        "                      decoder passes over unexamined (default short)\n"
        "  --header-lead N     short pulses after that pulse, before the header's first\n"
        "                      copy (default 0)\n"
        "  --header-after-copy long|short\n"
        "                      the unexamined pulse after the header's first copy\n"
        "                      (default short)\n"
        "  --header-copy-gap N\n"
        "                      short pulses after that pulse, before the second copy\n"
        "                      (default 8)\n"
        "  --body-after-mark, --body-lead, --body-after-copy, --body-copy-gap\n"
        "                      the same for the body (defaults short, 0, short, 8).\n"
        "                      The decoder reads every one of these layouts; a run of\n"
        "                      short pulses may be 0 to 100000000 long\n"
        "  --long LEAD,TRAIL   a long pulse (a 1 bit): LEAD samples at the leading\n"
        "                      level, then TRAIL at the trailing level (default 10,11)\n"
        "  --short LEAD,TRAIL  a short pulse (a 0 bit) (default 5,6); its leading run\n"
        "                      must be shorter than a long pulse's. cassix decides on\n"
        "                      sample SKIP+2 of a pulse (8 by default): a long pulse's\n"
        "                      leading run must reach it, a short one's must end\n"
        "                      before it, and a short pulse must last beyond it\n"
        "  --high N            sample value of the high level, 0 to 255 (default 200)\n"
        "  --low N             sample value of the low level, below --high (default 56)\n"
        "  --polarity 0|1      0: pulses begin with the high level (default); 1: with\n"
        "                      the low level\n"
        "%s"
        "  -h, --help          show this help and exit\n"
        "  -V, --version       show the version and exit\n"
        "\n"
        "Exit status: 0 when the recording was written, 1 when it could not be (an\n"
        "input missing or not a tape, the output not writable), 2 for a usage error.\n",
        cassix::encode::OtherFormatsAvailable() ? kFormatHelp : kNoFormatHelp);
}

// For "10,11" the comma is at 2, "10" becomes the leading run and "11" the trailing one. Without a
// comma, or with a count outside 1 to 10000, pulse keeps its old value and error names the option.
bool ParsePulse(const cli::ParsedOption& option, tape::PulseShape& pulse, std::string& error) {
    const size_t comma = option.value.find(',');
    int64_t leading = 0;
    int64_t trailing = 0;
    if (comma == std::string::npos || !cli::ParseInteger(option.value.substr(0, comma), 1, kMaxPulseSamples, leading) ||
        !cli::ParseInteger(option.value.substr(comma + 1), 1, kMaxPulseSamples, trailing)) {
        error = option.name + " takes two sample counts from 1 to " + std::to_string(kMaxPulseSamples) +
                " as LEAD,TRAIL, not '" + option.value + "'";
        return false;
    }
    pulse = {static_cast<size_t>(leading), static_cast<size_t>(trailing)};
    return true;
}

// Takes the two words exactly as spelled, and leaves isLong alone when it fails.
bool ParsePulseKind(const cli::ParsedOption& option, bool& isLong, std::string& error) {
    if (option.value == "long" || option.value == "short") {
        isLong = option.value == "long";
        return true;
    }
    error = option.name + " takes long or short, not '" + option.value + "'";
    return false;
}

// field is the option's id less its block's base, and block is the one the caller picked, so the
// same code serves the header and the body. The two pulse kinds are dealt with first because their
// values are words, not numbers.
bool ParseBlockOption(const cli::ParsedOption& option, int field, tape::BlockLayout& block, std::string& error) {
    if (field == kAfterMark) return ParsePulseKind(option, block.afterMarkLong, error);
    if (field == kAfterCopy) return ParsePulseKind(option, block.afterCopyLong, error);
    int64_t count = 0;
    if (!cli::OptionInteger(option, 0, kMaxGap, count, error)) return false;
    // Binds to the counter that the field names. The pulse kinds have already returned, so what is
    // neither kGap nor kLead is kCopyGap.
    size_t& shorts = field == kGap ? block.gap : field == kLead ? block.leadShorts : block.copyGap;
    shorts = static_cast<size_t>(count);
    return true;
}

// kRun goes on to the encoding, kDone means that the help or the version was printed and the
// program ends with success, and kUsage means that error holds the message.
enum class Parsed { kRun, kDone, kUsage };

// Applies the options in the order ParseCommandLine lists them, so a repeated one overrides the
// earlier. Rules that tie two options together wait until after the loop, since either may come
// first: with --high 50 --low 20, checking at once would set 50 against the default low of 56 and
// refuse a valid pair.
Parsed ParseOptions(int argc, char** argv, EncodeOptions& options, std::string& error) {
    cli::CommandLine line;
    if (!cli::ParseCommandLine(argc, argv, kOptions, line, error)) return Parsed::kUsage;
    tape::SignalShape& shape = options.shape;
    for (const cli::ParsedOption& option : line.options) {
        int64_t value = 0;
        bool ok = true;
        if (option.id >= kHeaderOption && option.id < kLong) {
            // --body-lead has id 8: not below kBodyOption (6), so it belongs to the body, and 8 -
            // 6 gives field 2, kLead.
            const bool header = option.id < kBodyOption;
            tape::BlockLayout& block = header ? options.layout.header : options.layout.body;
            if (!ParseBlockOption(option, option.id - (header ? kHeaderOption : kBodyOption), block, error)) {
                return Parsed::kUsage;
            }
            continue;
        }
        switch (option.id) {
            case kOutput: options.output = option.value; break;
            case kLong: ok = ParsePulse(option, shape.longPulse, error); break;
            case kShort: ok = ParsePulse(option, shape.shortPulse, error); break;
            case kHigh:
                ok = cli::OptionInteger(option, 0, 255, value, error);
                // Stored before ok is looked at, here and in the cases below; a value that failed
                // goes no further, because the check after the switch returns kUsage.
                shape.high = static_cast<uint8_t>(value);
                break;
            case kLow:
                ok = cli::OptionInteger(option, 0, 255, value, error);
                shape.low = static_cast<uint8_t>(value);
                break;
            case kPolarity:
                ok = cli::OptionInteger(option, 0, 1, value, error);
                shape.polarity = static_cast<int>(value);
                break;
            case kRate:
                ok = cli::OptionInteger(option, 1000, 768000, value, error);
                options.format.rate = static_cast<uint32_t>(value);
                break;
            case kBits:
                // The range lets 12 through, but 12 % 8 is 4, so only 8, 16 and 24 remain. The
                // remainder is taken only once the text has parsed as a number.
                ok = cli::ParseInteger(option.value, 8, 24, value) && value % 8 == 0;
                if (!ok) error = option.name + " takes 8, 16 or 24, not '" + option.value + "'";
                options.format.bits = static_cast<int>(value);
                options.bitsGiven = true;
                break;
            case kFloat: options.format.floating = true; break;
            case kChannels:
                ok = cli::OptionInteger(option, 1, 2, value, error);
                options.format.channels = static_cast<int>(value);
                break;
            // Returns at once, so options listed after it and the checks below the loop are not
            // looked at. A bad option listed before it has already ended in kUsage.
            case kHelp: PrintHelp(); return Parsed::kDone;
            case kVersion: std::printf("%s %s\n", kProgram, CASSIX_VERSION_STRING); return Parsed::kDone;
            default: break;
        }
        if (!ok) return Parsed::kUsage;
    }
    // Equal levels are refused too, since the signal would then be flat.
    if (shape.high <= shape.low) {
        error = "--high (" + std::to_string(shape.high) + ") must be above --low (" + std::to_string(shape.low) + ")";
        return Parsed::kUsage;
    }
    // Equal leading runs are refused as well: the leading run is what tells a 1 bit from a 0 bit.
    // The defaults are 5 and 10.
    if (shape.shortPulse.leading >= shape.longPulse.leading) {
        error = "a short pulse's leading run (" + std::to_string(shape.shortPulse.leading) +
                ") must be shorter than a long pulse's (" + std::to_string(shape.longPulse.leading) + ")";
        return Parsed::kUsage;
    }
    if (options.format.floating && options.bitsGiven) {
        error = "--float and --bits exclude each other";
        return Parsed::kUsage;
    }
    // The order of the operands matters from here on: the first is the image or the header, the
    // second the body.
    options.inputs = line.operands;
    if (options.inputs.empty() || options.inputs.size() > 2) {
        error = options.inputs.empty() ? "no tape image given" : "too many files: give IMAGE, or HEADER and BODY";
        return Parsed::kUsage;
    }
    for (const std::string& input : options.inputs) {
        if (input.empty()) {
            error = "an empty name is not a file";
            return Parsed::kUsage;
        }
    }
    return Parsed::kRun;
}

// Reads path whole when it is a plain file of at most most bytes; its size
// is checked before anything is read, and no more than most + 1 bytes are
// read should it grow meanwhile. False with a message otherwise.
bool ReadInput(const std::string& path, size_t most, const char* what, tape::Bytes& bytes, std::string& error) {
    // OpenRegularFile puts only the reason here; the file's name is added to it below.
    std::string why;
    std::FILE* file = cli::OpenRegularFile(path, why);
    if (file == nullptr) {
        error = path + ": cannot be read: " + why;
        return false;
    }
    // Stays -1 when the end cannot be reached, which the next test takes as unreadable.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // The sign is tested before the cast, which would turn -1 into a huge number. The last seek
    // goes back to the start; without it fread would begin at the end and find nothing.
    bool read = size >= 0 && static_cast<unsigned long>(size) <= most && std::fseek(file, 0, SEEK_SET) == 0;
    if (read) {
        // The one byte beyond most shows growth: it can be filled only if the file became larger
        // than the size just checked.
        bytes.resize(most + 1);
        // Cut down to what arrived. A file that shrank meanwhile simply yields fewer bytes, which
        // LoadTape's length checks then judge.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        // Asked before fclose, after which the stream may not be used.
        read = std::ferror(file) == 0;
        if (!read) error = path + ": cannot be read";
    } else if (size > 0) {
        error = path + ": " + std::to_string(size) + " bytes, more than " + what + " holds (" + std::to_string(most) +
                " at most)";
    } else {
        error = path + ": cannot be read";
    }
    std::fclose(file);
    // Tested after the close, so that this return does not leave the file open.
    if (read && bytes.size() > most) {
        error = path + ": it grew while it was read, past what " + std::string(what) + " holds";
        return false;
    }
    return read;
}

// The header and body from the inputs; false with a message when they are
// missing or do not make a tape.
bool LoadTape(const std::vector<std::string>& inputs, tape::Bytes& header, tape::Bytes& body, std::string& error) {
    // No input of a tape is larger than a whole image; the exact sizes are
    // checked once it is read, with both lengths in the message.
    constexpr size_t kLargestInput = tape::kHeaderBytes + tape::kLargestBody;
    // Holds the whole image when there is one input, or the header file when there are two.
    tape::Bytes first;
    const bool image = inputs.size() == 1;
    if (!ReadInput(inputs[0], kLargestInput, image ? "a tape image" : "any tape file", first, error)) return false;
    if (image) {
        // Must come before the split below, which would otherwise step past the end of first.
        if (first.size() < tape::kHeaderBytes) {
            error = inputs[0] + ": " + std::to_string(first.size()) +
                    " bytes, too short for a tape image (its header alone is 128 bytes)";
            return false;
        }
        // An image of 1128 bytes splits into 128 of header and 1000 of body. Its header then has
        // to hold 232 in byte 18 and 3 in byte 19, as 3 * 256 + 232 is 1000.
        header.assign(first.begin(), first.begin() + tape::kHeaderBytes);
        body.assign(first.begin() + tape::kHeaderBytes, first.end());
        const uint16_t length = tape::BodyLengthOf(header);
        // The length is a 16-bit number, so a body over 65535 bytes matches no header and is
        // refused here.
        if (length != body.size()) {
            error = inputs[0] + ": the header gives a body of " + std::to_string(length) +
                    " bytes (header bytes 18 and 19), but the image holds " + std::to_string(body.size()) +
                    " bytes after its header";
            return false;
        }
        return true;
    }
    // The header file has to be exactly this long, so an image given by mistake as the first of
    // two files is caught here if it holds any body.
    if (first.size() != tape::kHeaderBytes) {
        error = inputs[0] + ": " + std::to_string(first.size()) + " bytes, but a header file holds 128";
        return false;
    }
    header = first;
    // Read straight into the caller's body. When a later check fails, header and body keep what
    // was read, so the caller may use them only after true.
    if (!ReadInput(inputs[1], kLargestInput, "any tape file", body, error)) return false;
    const uint16_t length = tape::BodyLengthOf(header);
    if (length != body.size()) {
        error = inputs[1] + ": the header " + inputs[0] + " gives a body of " + std::to_string(length) +
                " bytes (its bytes 18 and 19), but the body file holds " + std::to_string(body.size());
        return false;
    }
    return true;
}

// game_head.bin with a body file gives game.wav. A single image called game_head.bin keeps its
// whole name and gives game_head.wav, because the suffix marks a header only where two files are
// given.
std::string DefaultOutput(const std::vector<std::string>& inputs) {
    // A tape file reached by its short name (Windows) gives a recording
    // named after its own name.
    std::string base = cli::SplitExtension(cli::LongFileName(inputs[0])).base;
    const std::string headSuffix = "_head";
    // The base has to be longer than the suffix, so a header called just _head.bin gives _head.wav
    // and not a bare extension. The size test also keeps the subtraction on the next line from
    // wrapping below zero.
    if (inputs.size() == 2 && base.size() > headSuffix.size() &&
        base.compare(base.size() - headSuffix.size(), headSuffix.size(), headSuffix) == 0) {
        base.resize(base.size() - headSuffix.size());
    }
    return base + ".wav";
}

// Settles everything that can be refused as a usage error, from the options through the format and
// the target to the inputs, before it reads the tape. Failures from there on return kExitFailed,
// and the output is opened for writing only once all the samples exist.
int Run(int argc, char** argv) {
    EncodeOptions options;
    std::string error;
    switch (ParseOptions(argc, argv, options, error)) {
        case Parsed::kDone: return cli::kExitSuccess;
        case Parsed::kUsage: return cli::UsageError(kProgram, error);
        case Parsed::kRun: break;
    }
    const std::string output = options.output.empty() ? DefaultOutput(options.inputs) : options.output;
    // The container follows from the name, so this needs the final name, and IsLibraryFormat below
    // needs the container.
    options.format.container = cassix::encode::ContainerFor(output);
    if (!cassix::encode::IsLibraryFormat(options.format)) {
        if (!cassix::encode::OtherFormatsAvailable()) {
            return cli::UsageError(kProgram, "--rate, --bits, --float, --channels and FLAC or AIFF output are not "
                                             "available: this build writes only the library's own format");
        }
        // Can be judged only here, since ParseOptions knows --float but not yet the container.
        if (options.format.container == Container::kFlac && options.format.floating) {
            return cli::UsageError(kProgram, "FLAC holds no float samples: use --bits");
        }
    }
    std::string why;
    // Kept until the end, where it decides how the size is found. An absent target goes on even if
    // why was filled; a real obstacle then shows when the file is written.
    const cli::TargetKind target = cli::ClassifyTarget(output, why);
    if (target == cli::TargetKind::kRefused) {
        return cli::UsageError(kProgram, "-o " + cli::ShownName(output) + ": " + why + "; not written");
    }
    for (const std::string& input : options.inputs) {
        std::error_code code;
        // Compares the files and not their spelling, so tape.img and ./tape.img, or a link to it,
        // count as the same. An output that does not exist yet gives false with code set, and code
        // is left unread because there is nothing to replace.
        if (std::filesystem::equivalent(cli::FilePath(input), cli::FilePath(output), code)) {
            return cli::UsageError(kProgram, "the recording " + output + " would replace its own input");
        }
    }

    tape::Bytes header;
    tape::Bytes body;
    if (!LoadTape(options.inputs, header, body, error)) {
        // The message contains names as the user gave them, so ShownName escapes control
        // characters before it reaches the terminal.
        std::fprintf(stderr, "%s: %s\n", kProgram, cli::ShownName(error).c_str());
        return cli::kExitFailed;
    }
    // The layout decides the order of the pulses, the shape their lengths and levels. Both kinds
    // of output start from these same 8-bit samples; the rate, bits and channels asked for go to
    // WriteOtherFormat in format.
    const std::vector<uint8_t> samples =
        tape::PulsesToSamples(tape::TapePulses(header, body, options.layout), options.shape);
    const RecordingFormat& format = options.format;
    // One sample is one frame in the library's own mono format.
    uint64_t frames = samples.size();
    bool written = false;
    uintmax_t bytes = 0;  // what went to a device or a pipe, which has no size of its own
    if (cassix::encode::IsLibraryFormat(format)) {
        // The whole WAVE file is built in memory first, so its size is known even when it goes to
        // a stream.
        const tape::Bytes file = tape::WaveFile(samples);
        bytes = file.size();
        written = cli::WriteFileReplacing(output, file.data(), file.size(), error);
    } else {
        written = cassix::encode::WriteOtherFormat(output, samples, format, frames, error);
    }
    if (!written) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return cli::kExitFailed;
    }
    std::error_code code;
    // The size on disk is asked for only when the target was not a stream. If that query fails,
    // code is set and 0 is printed, but the exit status is still success because the recording was
    // written.
    const uintmax_t size =
        target == cli::TargetKind::kStream ? bytes : std::filesystem::file_size(cli::FilePath(output), code);
    const std::string samplesKind = format.floating ? "float" : std::to_string(format.bits) + "-bit";
    // %ju takes a uintmax_t, hence the typed zero and the cast of frames. The division is done in
    // double to keep the fraction: 33075 frames at 22050 Hz print as 1.5 seconds.
    std::printf("wrote %s (%ju bytes: %ju frames of %s %s at %u Hz, %.1f seconds)\n", cli::ShownName(output).c_str(),
                code ? uintmax_t{0} : size, static_cast<uintmax_t>(frames), samplesKind.c_str(),
                format.channels == 1 ? "mono" : "stereo", static_cast<unsigned>(format.rate),
                static_cast<double>(frames) / format.rate);
    return cli::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) { return cli::RunMain(kProgram, Run, argc, argv); }
