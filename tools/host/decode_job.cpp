#include "host/decode_job.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cassix.h"
#include "host/batch.h"
#include "host/file_identity.h"
#include "host/file_moves.h"
#include "host/input_conversion.h"
#include "host/policy.h"
#include "host/private_folder.h"
#include "host/probe.h"
#include "host/recording_path.h"
#include "cassix/report.h"
#include "cassix/rules/naming.h"
#include "host/search.h"
#include "host/standard_input.h"
#include "host/tape_reading.h"
#include "host/write_check.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/program_arguments.h"
#include "cassix/tape_signal.h"

namespace cassix::host {
namespace {

using OutputStamps = std::array<FileStamp, std::size(rules::kOutputSuffixes)>;

OutputStamps StampOutputs(const std::string& baseName) {
    OutputStamps stamps;
    for (size_t i = 0; i < stamps.size(); ++i) stamps[i] = StampFile(baseName + rules::kOutputSuffixes[i]);
    return stamps;
}

void AddWritten(const std::string& recording, const std::string& path, uint64_t size, Report& report) {
    report.out += recording + ": wrote " + path + " (" + std::to_string(size) + " bytes)\n";
}

// The system's code for a file in use, which the library gives for a
// recording that bears its own image's name.
constexpr uint32_t kInUse = 32;

// A target that is the recording itself (a link to it under a tape file's
// name, say) is refused before anything moves, with the code the library
// gives when it meets its own recording: nothing may replace the recording.
bool TargetIsTheRecording(const Job& job, size_t number, bool split, Report& report) {
    if (IsStandardInput(job)) return false;
    const std::string original = SplitRecordingPath(job.path).openPath;
    for (const char* suffix : rules::kOutputSuffixes) {
        if (!split && std::string(suffix) != rules::kImageSuffix) continue;
        const std::string target = TargetName(job, number, suffix);
        if (!SameFile(original, target)) continue;
        report.err += job.label + ": " + DescribeCode(kInUse) + "\n" + job.label + ": " + target +
                      " is the recording itself; nothing written\n";
        report.ok = false;
        return true;
    }
    return false;
}

// Why the library's pass (or its search) did not decode the recording.
void AddFailure(const std::string& recording, const DecodeOutcome& outcome, Report& report) {
    report.err += recording + ": " + DescribeCode(outcome.code) + "\n";
    if (outcome.interrupted) {
        report.err += recording + ": --search stopped by a signal\n";
    } else if (outcome.searched) {
        report.err += recording + ": --search: no setting of its grid decoded it (" +
                      std::to_string(outcome.passes) + " passes)\n";
    }
}

void AddOutcome(const std::string& recording, const DecodeOutcome& outcome, Report& report) {
    if (outcome.found) {
        report.out += recording + ": decoded with " + DescribeSettings(outcome.used) + " (found by --search in " +
                      std::to_string(outcome.passes) + (outcome.passes == 1 ? " pass)\n" : " passes)\n");
    }
    report.ok = outcome.code == CASSIX_ERROR_SUCCESS;
    if (!report.ok) AddFailure(recording, outcome, report);
}

// The recording as it stands, straight to the library.
Report DecodeInPlace(const HostOptions& options, const Job& job, const RecordingPath& names) {
    const std::string& recording = job.label;
    Report report;
    // Which tape files a pass wrote shows in their stamps: the library
    // replaces each file it writes with a new one.
    const OutputStamps before = StampOutputs(names.baseName);
    const DecodeOutcome outcome = DecodeRecording(job.path, options.decode, options.search);
    const OutputStamps after = StampOutputs(names.baseName);
    AddOutcome(recording, outcome, report);
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i].exists && !(after[i] == before[i])) {
            AddWritten(recording, names.baseName + rules::kOutputSuffixes[i], after[i].size, report);
        }
    }
    return report;
}

// A recording the library cannot read as it stands, or one whose
// conditioning was asked for, goes to the library converted.
bool NeedsConversion(const HostOptions& options, RecordingKind kind) {
    const bool conditioningAsked = options.dcBlock.value_or(false) || options.normalize.value_or(false);
    return FormatConversionAvailable() &&
           (kind == RecordingKind::kForeign || (kind == RecordingKind::kNative && conditioningAsked));
}

// Conditioning is on for a converted recording unless turned off; a native
// one gets only what was asked for.
ConversionSettings SettingsFor(const HostOptions& options, RecordingKind kind) {
    const bool byDefault = kind != RecordingKind::kNative;
    ConversionSettings settings;
    settings.channel = options.channel;
    settings.dcBlock = options.dcBlock.value_or(byDefault);
    settings.normalize = options.normalize.value_or(byDefault);
    settings.peakPercent = options.peakPercent;
    return settings;
}

// The library's verdict alone, as cassix 1 gave it.
Report DecodeExactly(const HostOptions& options, const Job& job, const RecordingPath& names, RecordingKind kind);

Report DecodeWithReader(const HostOptions& options, const Job& job, const RecordingPath& names, RecordingKind kind,
                         uint64_t samplesAt, const std::vector<Job>& jobs, TapeReading& reading);

// The library's pass on passInput in the folder, judged with the reader's
// reading, and the later programs the reader found.
Report ReaderInFolder(const HostOptions& options, const Job& job, const PrivateFolder& folder,
                      const std::string& passInput, const std::string& conversionNote, const TapeReading& reading,
                      const std::vector<Job>& jobs);

// A recording from standard input, read once as it comes.
Report DecodeStandardInput(const HostOptions& options, const Job& job, const std::vector<Job>& jobs,
                           TapeReading& reading);

// Whether the library's pass already meets the polarity the reader found.
bool PolarityHandled(const HostOptions& options, const TapeReading& reading) {
    return options.decode.autoMode == 1 || options.search || options.decode.polarity == reading.account.polarity;
}

// What the advice must know of this run: what it tried already.
report::Recording ProgramFacts(const HostOptions& options, const std::string& recording, const TapeReading& reading) {
    report::Recording facts = RecordingFacts(recording, reading);
    facts.bothPolarities = PolarityHandled(options, reading);
    facts.searched = options.search;
    // A recording in the library's format goes to it as it stands unless
    // conditioning is asked for; any other is converted, normalised unless
    // --no-normalize (SettingsFor).
    facts.normalized = options.normalize.value_or(!reading.native);
    return facts;
}

// Puts a finished tape file from the private folder at target, unless
// --no-clobber keeps a file there. False when the move failed.
bool PlaceOutput(const HostOptions& options, const std::string& recording, const std::string& from,
                 const std::string& target, Report& report) {
    const FileStamp stamp = StampFile(from);
    if (options.noClobber && StampFile(target).exists) {
        report.out += recording + ": kept " + target + " as it was (--no-clobber)\n";
        return true;
    }
    std::string message;
    if (!MoveReplacing(from, target, message)) {
        report.err += recording + ": " + message + "\n";
        return false;
    }
    AddWritten(recording, target, stamp.size, report);
    return true;
}

}  // namespace

std::string OutputKey(const std::string& base) {
    std::error_code code;
    const std::filesystem::path key =
        std::filesystem::weakly_canonical(std::filesystem::absolute(cli::FilePath(base), code), code);
    return code ? base : cli::NameOf(key);
}

std::string DescribeCode(uint32_t code) {
    char text[512];
    const char* line = GetMessageString(code, text, static_cast<int32_t>(sizeof text));
    return "error " + std::to_string(code) + ": " + (line != nullptr ? line : "(no text for this code)");
}

Report DecodeJob(const HostOptions& options, const Job& job, const std::vector<Job>& jobs) {
    const RecordingPath names = SplitRecordingPath(job.path);
    TapeReading reading;
    Report report;
    if (!job.problem.empty()) {
        report.err = job.label + ": " + job.problem + "\n";
        reading.error = job.problem;
    } else if (IsStandardInput(job)) {
        report = DecodeStandardInput(options, job, jobs, reading);
    } else if (TargetIsTheRecording(job, 1, options.decode.splitOutput == 1, report)) {
        // -o naming the recording: none of its programs is written.
        reading.error = "its tape file would replace it";
    } else {
        uint64_t samplesAt = 0;
        const RecordingKind kind = ProbeRecording(names.openPath, &samplesAt);
        report = options.exact ? DecodeExactly(options, job, names, kind)
                               : DecodeWithReader(options, job, names, kind, samplesAt, jobs, reading);
    }
    if (options.verbose || !options.reportFile.empty()) {
        // The account of a recording the conversion did not read itself
        // (standard input, read once, always is).
        if (!reading.read && reading.error.empty() && !IsStandardInput(job)) reading = ReadRecording(job.path, options);
        const report::Recording facts = ProgramFacts(options, job.label, reading);
        if (!options.reportFile.empty()) {
            report::Recording named = facts;
            named.path = cli::NameAsUtf8(job.label);
            report.document = report::Json(named, reading.account);
        }
        if (options.verbose) report.out += report::Text(facts, reading.account);
    }
    return report;
}

namespace {

// A recording's report that says only why it was not decoded.
Report Refused(const std::string& recording, const std::string& reason) {
    Report report;
    report.err = recording + ": " + reason + "\n";
    return report;
}

// Runs work in a private folder of its own. A failure in a folder whose file
// system is full says so: "There is not enough space on the disk" alone
// would point at the tape files' folder, not at the temporary one.
Report InPrivateFolder(const std::string& recording, const std::function<Report(const PrivateFolder&)>& work) {
    const PrivateFolder folder;
    std::error_code code;
    Report report = folder.path().empty() ? Refused(recording, folder.error()) : work(folder);
    if (!report.ok) {
        const std::string full = FullTemporaryFolder(
            folder.path().empty() ? cli::NameOf(std::filesystem::temp_directory_path(code)) : folder.path());
        if (!full.empty()) report.err += recording + ": " + full + "\n";
    }
    return report;
}

// The library's pass on what stands at converted + ".wav" in folder, its
// files placed as a direct conversion would have left them. unreadable:
// what to add when the pass fails.
Report ExactlyInFolder(const HostOptions& options, const Job& job, const std::string& converted,
                       const std::string& unreadable) {
    const std::string& recording = job.label;
    Report report;
    const DecodeOutcome outcome = DecodeRecording(converted + rules::kRecordingExtension, options.decode, options.search);
    AddOutcome(recording, outcome, report);
    if (!report.ok) report.err += unreadable;
    if (TargetIsTheRecording(job, 1, true, report)) return report;
    // Whatever the pass wrote goes beside the original, as a direct
    // conversion would have left it, a header file of a failed pass included.
    for (const char* suffix : rules::kOutputSuffixes) {
        if (!StampFile(converted + suffix).exists) continue;
        if (!PlaceOutput(options, recording, converted + suffix, TargetName(job, 1, suffix), report)) report.ok = false;
    }
    return report;
}

// A recording the library cannot be handed by its own name, and that is not
// there: the library is handed a name in the folder that is missing as the
// recording is (a file, or its folder too), so that its own answer says why.
bool MissingInFolder(const std::string& recording, const PrivateFolder& folder, std::string& converted) {
    if (StampFile(recording).exists) return false;
    std::error_code code;
    const bool folderThere = std::filesystem::is_directory(cli::FilePath(recording).parent_path(), code) ||
                             cli::FilePath(recording).parent_path().empty();
    converted = folder.path() + (folderThere ? "/recording" : "/missing/recording");
    return true;
}

Report DecodeExactly(const HostOptions& options, const Job& job, const RecordingPath& names, RecordingKind kind) {
    const std::string& recording = job.label;
    const bool convert = NeedsConversion(options, kind);
    // The library writes beside the recording itself only where the tape
    // files belong there and may replace what stands there.
    // A recording that cannot be opened gets no files: the library says why.
    bool inPlace = !options.noClobber || kind == RecordingKind::kUnopenable;
    for (const char* suffix : rules::kOutputSuffixes) {
        inPlace = inPlace && (kind == RecordingKind::kUnopenable || TargetName(job, 1, suffix) == names.baseName + suffix);
    }
    inPlace = inPlace && LibraryTakesName(names.openPath);
    const std::string noConversion =
        kind == RecordingKind::kForeign && !FormatConversionAvailable()
            ? recording + ": not mono 8-bit 22,050 Hz WAVE, and this build converts no other format\n"
            : "";
    if (!convert && inPlace) {
        Report report = DecodeInPlace(options, job, names);
        if (!report.ok) report.err += noConversion;
        return report;
    }

    // The tape files get the names the library would give them, so a path
    // it would refuse is refused the same way.
    if (!names.fits) return Refused(recording, DescribeCode(CASSIX_ERROR_INVALID_PARAMETER));
    return InPrivateFolder(recording, [&](const PrivateFolder& folder) {
        Report report;
        std::string converted = folder.path() + "/recording";
        std::string message;
        const ConversionStatus status =
            convert ? ConvertToLibraryFormat(names.openPath, converted + rules::kRecordingExtension,
                                             SettingsFor(options, kind), message)
                    : ConversionStatus::kUnreadable;
        // Neither a recording the library takes nor one libsndfile reads: the
        // library's own verdict on it as it stands, with libsndfile's reason.
        std::string unreadable = noConversion;
        switch (status) {
            case ConversionStatus::kWritten: break;
            case ConversionStatus::kUnreadable: {
                if (convert) unreadable = recording + ": " + message + "\n";
                // The recording as it stands, under a second name in the folder.
                if (!LinkIntoFolder(names.openPath, converted + rules::kRecordingExtension, message) &&
                    !(kind == RecordingKind::kUnopenable && MissingInFolder(names.openPath, folder, converted))) {
                    report.err += recording + ": " + message + "\n";
                    return report;
                }
                break;
            }
            case ConversionStatus::kFailed:
                report.err += recording + ": " + message + "\n";
                return report;
        }
        return ExactlyInFolder(options, job, converted, unreadable);
    });
}

// Library settings of the pass that turns a canonical recording, written by
// the tape-signal writer from the reader's blocks, into tape files: the
// defaults decode what the writer writes by default.
constexpr DecodeSettings kCanonicalSettings{};

// The image a successful pass left in the folder: the tape image, or the
// header file alone when the body is empty (the pass then writes no image).
std::optional<Image> LibraryImage(const std::string& base) {
    Image image;
    if (tape::ReadBytes(base + rules::kImageSuffix, image)) return image;
    if (tape::ReadBytes(base + rules::kHeadSuffix, image)) return image;
    return std::nullopt;
}

// Moves what a pass wrote at fromBase to the names of the job's program
// number: the tape image, and the header and body files in split mode.
// False when a move failed (the report says which).
bool MoveOutputs(const HostOptions& options, const Job& job, const std::string& fromBase, size_t number,
                 Report& report) {
    if (TargetIsTheRecording(job, number, options.decode.splitOutput == 1, report)) return false;
    bool moved = true;
    for (const char* suffix : rules::kOutputSuffixes) {
        if (options.decode.splitOutput != 1 && std::string(suffix) != rules::kImageSuffix) continue;
        if (!StampFile(fromBase + suffix).exists) continue;
        moved = PlaceOutput(options, job.label, fromBase + suffix, TargetName(job, number, suffix), report) && moved;
    }
    return moved;
}

// The reader's program written through the library, so that the library
// stays the one writer of tape files: the writer's canonical recording of
// its blocks, converted by one pass, moved to toBase's names.
bool WriteThroughLibrary(const HostOptions& options, const Job& job, const std::string& folder, size_t index,
                         const reader::Program& program, Report& report) {
    const std::string& recording = job.label;
    const bool split = options.decode.splitOutput == 1;
    const std::string base = folder + "/canonical-" + std::to_string(index);
    const Image wave = tape::EncodeTape(program.header.bytes, program.body.bytes);
    if (!tape::WriteBytes(base + rules::kRecordingExtension, wave)) {
        report.err += recording + ": cannot write a temporary recording in " + folder + "\n";
        return false;
    }
    // Each program's recording goes once its pass is over, so that a side
    // of many programs never holds all their recordings at once.
    struct Removed {
        std::string path;
        ~Removed() { std::remove(path.c_str()); }
    } removed{base + rules::kRecordingExtension};
    DecodeSettings settings = kCanonicalSettings;
    settings.splitOutput = split ? 1 : 0;
    const DecodeOutcome outcome = DecodeRecording(base + rules::kRecordingExtension, settings, false);
    if (outcome.code != CASSIX_ERROR_SUCCESS) {
        report.err += recording + ": " + DescribeCode(outcome.code) + "\n";
        return false;
    }
    return MoveOutputs(options, job, base, index, report);
}

// Why a later program's tape files may not be written, as the rest of the
// sentence "program N ...": the names are another recording's (one of the
// run, or one beside them), or a file there holds another image. Empty
// when they may be written.
std::string LaterProgramClash(const HostOptions& options, const Job& job, size_t number,
                              const reader::Program& program, const std::vector<Job>& jobs) {
    std::string why;
    if (!options.output.empty() && cli::ClassifyTarget(job.image, why) == cli::TargetKind::kStream) {
        return " not written: -o " + cli::ShownName(job.image) + " is a device or a pipe, which takes one image";
    }
    const std::string image = TargetName(job, number, rules::kImageSuffix);
    const std::string as = " would be written as " + cli::ShownName(image) + ", ";
    const Spot spot = SpotOf(image);
    for (const Job& other : jobs) {
        if (&other == &job || !other.problem.empty()) continue;
        if (SameSpot(spot, SpotOf(TargetName(other, 1, rules::kImageSuffix)))) {
            return as + "the tape file of " + cli::ShownName(other.label);
        }
    }
    const std::string neighbour = RecordingNamedLike(job.base + "-" + std::to_string(number));
    if (!neighbour.empty()) return as + "the tape file of " + cli::ShownName(neighbour);
    if (options.noClobber) return {};
    // A run again writes the same files; any other file stays.
    const std::vector<uint8_t> whole = program.Image();
    for (const char* suffix : rules::kOutputSuffixes) {
        const std::string suffixName = suffix;
        if (options.decode.splitOutput != 1 && suffixName != rules::kImageSuffix) continue;
        const std::string target = TargetName(job, number, suffix);
        if (cli::ClassifyTarget(target, why) != cli::TargetKind::kFile) continue;
        const std::vector<uint8_t>& expected = suffixName == rules::kImageSuffix ? whole
                                               : suffixName == rules::kHeadSuffix ? program.header.bytes
                                                                                  : program.body.bytes;
        Image standing;
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(cli::OpenFile(target, "rb"), std::fclose);
        if (file == nullptr || !tape::ReadBytes(file.get(), standing) || standing != expected) {
            return " would be written as " + cli::ShownName(target) + ", which holds another image";
        }
    }
    return {};
}

std::string ProgramLine(const std::string& recording, size_t number, const reader::Program& program) {
    std::string line = recording + ": program " + std::to_string(number) + " at " + report::Seconds(program.startSeconds);
    if (program.header.status != reader::BlockStatus::kFailed) {
        line += ", body " + std::to_string(tape::BodyLengthOf(program.header.bytes)) + " bytes";
    }
    return line + ": " + report::DescribeBlocks(program) + "\n";
}

bool FitsLibraryNames(const std::string& base) { return rules::BaseFits(base.size()); }

// The first program: the library's reading and the reader's, judged
// together. True when it was decoded and its files are in place.
bool SettleFirstProgram(const HostOptions& options, const Job& job, const std::string& folder,
                        const DecodeOutcome& outcome, const std::optional<Image>& library, const TapeReading& reading,
                        Report& report) {
    const std::string& recording = job.label;
    const reader::Program* first =
        reading.read && reader::FirstFound(reading.account.programs) < reading.account.programs.size()
            ? &reading.account.programs[reader::FirstFound(reading.account.programs)]
            : nullptr;
    const Judgement judgement = Judge(library, first);
    if (first != nullptr) report.out += ProgramLine(recording, 1, *first);
    switch (judgement.verdict) {
        case Verdict::kConfirmed:
            return MoveOutputs(options, job, folder + "/recording", 1, report);
        case Verdict::kReadByReader:
            if (library) {
                report.out += recording + ": read by the reader; the library's reading differed at " +
                              report::DescribeOffsets(judgement.offsets) + "\n";
            } else {
                report.out += recording + ": read by the reader; the library alone gave " +
                              DescribeCode(outcome.code) + "\n";
            }
            return WriteThroughLibrary(options, job, folder, 1, *first, report);
        case Verdict::kConfirmedByBytes:
            report.out += recording + ": every byte of the library's image confirmed by a copy (" +
                          report::DescribeFailure(reading.account) + ")\n";
            return MoveOutputs(options, job, folder + "/recording", 1, report);
        case Verdict::kUnconfirmed: {
            std::string why = reading.read ? report::DescribeFailure(reading.account) : reading.error;
            if (reading.read && !judgement.offsets.empty()) {
                why += "; no copy confirms " + report::DescribeOffsets(judgement.offsets);
            }
            if (options.acceptUnconfirmed) {
                report.out += recording + ": not confirmed by the copies (" + why +
                              "); written as the library read it (--accept-unconfirmed)\n";
                return MoveOutputs(options, job, folder + "/recording", 1, report);
            }
            report.err += recording + ": not confirmed: the library decoded an image, but the tape reader " +
                          "could not confirm it from the copies (" + why +
                          "); nothing written. --accept-unconfirmed writes the library's image\n";
            return false;
        }
        case Verdict::kContradicted:
            report.err += recording + ": not decoded: the copies disagree with the first reading at " +
                          report::DescribeOffsets(judgement.offsets) + "; nothing written\n";
            return false;
        case Verdict::kFailed: break;
    }
    AddFailure(recording, outcome, report);
    const report::Recording facts = ProgramFacts(options, recording, reading);
    for (const std::string& sentence : report::Advice(facts, reading.account)) {
        report.err += recording + ": " + sentence + "\n";
    }
    return false;
}

Report DecodeWithReader(const HostOptions& options, const Job& job, const RecordingPath& names, RecordingKind kind,
                         uint64_t samplesAt, const std::vector<Job>& jobs, TapeReading& reading) {
    const std::string& recording = job.label;
    // A path the library refuses, or a file it cannot open: its own answer
    // (too long, not found, too short) says it all.
    if (!names.fits || kind == RecordingKind::kUnopenable) return DecodeExactly(options, job, names, kind);
    return InPrivateFolder(recording, [&](const PrivateFolder& folder) {
        // The library's pass runs on a recording in the private folder, so
        // that nothing is written beside the original before the verdict:
        // the original itself under a second name, or its conversion.
        const std::string passInput = folder.path() + "/recording.wav";
        const bool convert = NeedsConversion(options, kind);
        std::string message;
        std::string conversionNote;
        bool linked = !convert;
        if (convert) {
            switch (ConvertToLibraryFormat(names.openPath, passInput, SettingsFor(options, kind), message)) {
                case ConversionStatus::kWritten: break;
                case ConversionStatus::kUnreadable:
                    conversionNote = message;
                    linked = true;
                    break;
                case ConversionStatus::kFailed: return Refused(recording, message);
            }
        }
        if (linked && !LinkIntoFolder(names.openPath, passInput, message)) return Refused(recording, message);
        reading = ReadTape(names.openPath, kind, samplesAt, options);
        return ReaderInFolder(options, job, folder, passInput, conversionNote, reading, jobs);
    });
}

Report DecodeStandardInput(const HostOptions& options, const Job& job, const std::vector<Job>& jobs,
                           TapeReading& reading) {
    const std::string& recording = job.label;
    return InPrivateFolder(recording, [&](const PrivateFolder& folder) {
        const std::string converted = folder.path() + "/recording";
        const auto conversionFor = [&](RecordingKind kind) -> std::optional<ConversionSettings> {
            if (!NeedsConversion(options, kind)) return std::nullopt;
            return SettingsFor(options, kind);
        };
        const StreamPass pass =
            ReadStandardInputOnce(options, converted + rules::kRecordingExtension, conversionFor, false);
        reading = pass.reading;
        if (!pass.error.empty()) return Refused(recording, pass.error);
        std::string unreadable = pass.unreadable.empty() ? "" : recording + ": " + pass.unreadable + "\n";
        if (pass.kind == RecordingKind::kForeign && !FormatConversionAvailable()) {
            unreadable = recording + ": not mono 8-bit 22,050 Hz WAVE, and this build converts no other format\n";
        }
        // Too short to tell: the library's own answer says it all.
        if (options.exact || pass.kind == RecordingKind::kUnopenable) {
            return ExactlyInFolder(options, job, converted, unreadable);
        }
        return ReaderInFolder(options, job, folder, converted + rules::kRecordingExtension, pass.unreadable, reading,
                              jobs);
    });
}

Report ReaderInFolder(const HostOptions& options, const Job& job, const PrivateFolder& folder,
                      const std::string& passInput, const std::string& conversionNote, const TapeReading& reading,
                      const std::vector<Job>& jobs) {
    const std::string& recording = job.label;
    Report report;
    const reader::Program* first =
        reading.read && reader::FirstFound(reading.account.programs) < reading.account.programs.size()
            ? &reading.account.programs[reader::FirstFound(reading.account.programs)]
            : nullptr;
    std::optional<Image> settled;
    if (first != nullptr && first->Decoded()) settled = first->Image();

    // Every pass writes all three files into the folder, so that its image
    // can be compared even when its body is empty; only those asked for move.
    DecodeSettings settings = options.decode;
    settings.splitOutput = 1;
    const std::string passBase = folder.path() + "/recording";
    std::optional<Image> library;
    // The pulses the reader measured put the search's likely skips first.
    const reader::PulseStats measured = reading.read ? reading.account.pulses : reader::PulseStats{};
    const DecodeOutcome outcome = DecodeRecording(
        passInput, settings, options.search,
        [&] {
            std::optional<Image> image = LibraryImage(passBase);
            if (!library) library = image;
            if (settled) return image == settled;
            // With nothing settled, the first image nothing contradicts stands.
            return image && (first == nullptr || reader::ClearContradictions(*first, *image).empty());
        },
        measured);
    if (outcome.code == CASSIX_ERROR_SUCCESS && outcome.accepted) library = LibraryImage(passBase);
    if (outcome.found && outcome.accepted) {
        report.out += recording + ": decoded with " + DescribeSettings(outcome.used) + " (found by --search in " +
                      std::to_string(outcome.passes) + (outcome.passes == 1 ? " pass)\n" : " passes)\n");
    }
    // A failure no reading can mend (the folder cannot be written, say).
    const bool content = outcome.code == CASSIX_ERROR_SUCCESS || outcome.code == CASSIX_ERROR_INVALID_DATA ||
                         outcome.code == CASSIX_ERROR_NO_MORE_ITEMS;
    if (!content) {
        report.err += recording + ": " + DescribeCode(outcome.code) + "\n";
        return report;
    }

    bool all = SettleFirstProgram(options, job, folder.path(), outcome, library, reading, report);
    if (!reading.read && !conversionNote.empty() && reading.error.find(conversionNote) == std::string::npos) {
        report.err += recording + ": " + conversionNote + "\n";
    }
    if (reading.read && !options.first) {
        const std::vector<reader::Program>& programs = reading.account.programs;
        const size_t found = reader::FirstFound(programs);
        // Programs found by their body alone before the first: the library
        // passes over them; they are named, never written.
        for (size_t i = 0; i < found && i < programs.size(); ++i) {
            report.err += recording + ": a program at " + report::Seconds(programs[i].startSeconds) +
                          ", before the first, is lost: " + report::DescribeProgramFailure(programs[i]) + "\n";
            all = false;
        }
        for (size_t i = found + 1; i < programs.size(); ++i) {
            const size_t number = i - found + 1;
            report.out += ProgramLine(recording, number, programs[i]);
            if (!programs[i].Decoded()) {
                report.err += recording + ": program " + std::to_string(number) + " at " +
                              report::Seconds(programs[i].startSeconds) + " failed: " +
                              report::DescribeProgramFailure(programs[i]) + "\n";
                all = false;
                continue;
            }
            const std::string base = job.base + "-" + std::to_string(number);
            if (!FitsLibraryNames(base)) {
                report.err += recording + ": program " + std::to_string(number) + ": " +
                              DescribeCode(CASSIX_ERROR_INVALID_PARAMETER) + "\n";
                all = false;
                continue;
            }
            const std::string clash = LaterProgramClash(options, job, number, programs[i], jobs);
            if (!clash.empty()) {
                report.err += recording + ": program " + std::to_string(number) + clash + "; not written; give -d\n";
                all = false;
                continue;
            }
            all = WriteThroughLibrary(options, job, folder.path(), number, programs[i], report) && all;
        }
    }
    report.ok = all;
    return report;
}

}  // namespace

}  // namespace cassix::host
