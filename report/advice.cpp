// What to do next, from one table: each kind of trouble an account shows,
// the remedy that fits it, and the options that may help, spelled as the
// place that shows the advice offers them (the program's command line, the
// package's arguments, the page's controls) or left out where that place has
// none. A remedy that fits one trouble is wrong for another: dropped
// sound-card buffers are not helped by a clean tape head, nor a whole
// recording by recording the tape to its end.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "cassix/report.h"
#include "words.h"

namespace cassix::report {
namespace {

// Below this peak (-20 dB) a recording is too quiet for the library's dead
// band at its default width (20 of 128, about -16 dB).
constexpr float kQuietPeak = 0.1f;
constexpr float kSilentPeak = 0.003f;  // about -50 dB: no signal at all
constexpr float kClippedShare = 0.01f;
constexpr double kSpeedTolerance = 0.03;
// A copy whose signal stops this close to the end of the recording was cut
// off by it: a whole pulse lasts about a millisecond, a byte ten. One that
// stops earlier was lost on a recording that goes on.
constexpr double kNearTheEnd = 0.05;
// Below this a lossy coder smears the pulses' edges (our MP3s at 64 kbit/s
// read clean, at 32 kbit/s not always).
constexpr double kLowKbps = 96;
// A sound card's lost or zeroed buffer: a stretch without signal this short,
// or pulses lost at once; two or more in a recording are its buffers, not
// the tape.
constexpr double kBufferSeconds = 0.1;
constexpr size_t kBufferFaults = 2;
constexpr size_t kListedTimes = 4;

enum class Trouble : uint8_t {
    kFileCut,      // a WAVE file holding less than its header announces
    kNoSignal,     // silence throughout
    kWrongChannel, // nothing on the channel picked from a recording of several
    kNoMark,       // signal, but no tape mark in it
    kQuiet,
    kClipped,
    kInverted,     // the library's pass reads the other polarity
    kOffSpeed,     // the library's pass reads the nominal speed
    kCutOff,       // a copy or block cut off by the end of the recording
    kBodyMissing,  // a header whose body is not on the tape before the next program
    kLostBuffers,  // the sound card lost or zeroed buffers
    kLowBitRate,   // a lossy recording at a low bit rate
    kTapeDamage,   // copies damaged on the tape: lost in noise, or both at the same bytes
};

// A step of a remedy: an option of the place that shows it, or the row's
// own remedy, which helps anywhere.
enum class Step : uint8_t { kNone, kRemedy, kSearch, kNormalize, kPolarity, kChannel };

struct Remedy {
    Trouble trouble;
    Step steps[3];       // in the order said, joined by "or"; those not offered where shown are left out
    const char* remedy;  // null: the row has only options
};

constexpr Remedy kRemedies[] = {
    {Trouble::kFileCut, {Step::kRemedy}, "copy or save it again"},
    {Trouble::kNoSignal, {Step::kRemedy}, "check the cable and the deck's output level"},
    {Trouble::kWrongChannel, {Step::kChannel}, nullptr},
    {Trouble::kNoMark, {Step::kSearch, Step::kChannel, Step::kRemedy}, "record again"},
    {Trouble::kQuiet, {Step::kRemedy, Step::kNormalize}, "record at a higher level"},
    {Trouble::kClipped, {Step::kRemedy}, "record at a lower level"},
    {Trouble::kInverted, {Step::kPolarity}, nullptr},
    {Trouble::kOffSpeed, {Step::kSearch}, nullptr},
    {Trouble::kCutOff, {Step::kRemedy}, "record the tape to its end"},
    {Trouble::kBodyMissing, {Step::kRemedy}, "look for another recording of the program on the tape"},
    {Trouble::kLostBuffers, {Step::kRemedy}, "record again with a larger sound-card buffer and nothing else running"},
    {Trouble::kLowBitRate, {Step::kRemedy}, "record or save it again as WAVE or FLAC, or at 128 kbit/s or more"},
    {Trouble::kTapeDamage, {Step::kSearch, Step::kRemedy},
     "clean the tape head and record again, or play the tape on another deck"},
};

const Remedy& RemedyFor(Trouble trouble) {
    for (const Remedy& remedy : kRemedies) {
        if (remedy.trouble == trouble) return remedy;
    }
    return kRemedies[0];  // every trouble has its row
}

// "left or right": the channels to try beside the one read.
std::string OtherChannels(const Recording& recording, const char* left, const char* right, const char* mix) {
    if (recording.channel == 0) return std::string(right) + ", or " + mix;
    if (recording.channel == 1) return std::string(left) + ", or " + mix;
    return std::string(left) + " or " + right + " alone";
}

// The option as the place spells it; empty where it has none, or it was
// already tried, or it cannot help this recording.
std::string Offer(Step step, const Recording& recording, const reader::Account& account) {
    const bool program = recording.shown == Shown::kProgram;
    switch (step) {
        case Step::kNone:
        case Step::kRemedy: return "";
        case Step::kSearch: return program && !recording.searched ? "try --search" : "";
        case Step::kNormalize:
            if (!program || recording.normalized) return "";
            return std::string("use --normalize") +
                   (recording.bits == 8 ? " (it scales a quiet 8-bit recording up before the library reads it)" : "");
        case Step::kPolarity:
            return program ? "use --polarity " + std::to_string(account.polarity) + " (or --auto)" : "";
        case Step::kChannel:
            if (account.channels < 2) return "";
            switch (recording.shown) {
                case Shown::kProgram: return "try " + OtherChannels(recording, "--channel left", "--channel right", "the mix");
                case Shown::kPackage:
                    return "try " + OtherChannels(recording, "channel=\"left\"", "channel=\"right\"", "channel=\"mix\"");
                case Shown::kPage:
                    return "choose " + OtherChannels(recording, "the left channel", "the right channel", "the mix");
            }
    }
    return "";
}

// A finding that holds a colon of its own takes what follows after a
// semicolon.
std::string Then(const std::string& finding, const std::string& next) {
    return finding + (finding.find(':') == std::string::npos ? ": " : "; ") + next;
}

// finding, then what to do about trouble where the advice is shown. Null
// when there is nothing to say: a finding that is only worth its options,
// where none of them exists.
std::optional<std::string> Say(const std::string& finding, Trouble trouble, const Recording& recording,
                               const reader::Account& account) {
    const Remedy& row = RemedyFor(trouble);
    std::vector<std::string> steps;
    for (Step step : row.steps) {
        const std::string offered =
            step == Step::kRemedy ? std::string(row.remedy != nullptr ? row.remedy : "") : Offer(step, recording, account);
        if (!offered.empty()) steps.push_back(offered);
    }
    if (steps.empty()) return std::nullopt;
    // "try" is said once for options tried in a row.
    std::string remedy;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string step = steps[i];
        if (i > 0 && steps[i - 1].starts_with("try ") && step.starts_with("try ")) step.erase(0, 4);
        remedy += (i == 0 ? "" : ", or ") + step;
    }
    return Then(finding, remedy);
}

// --- What the reader's damage events show, where it lists them.

// A copy's damage as what the copy has: "has 4.1 s without signal at 7.7 s".
std::string EventWords(const reader::Damage& damage) {
    switch (damage.kind) {
        case reader::DamageKind::kNoSignal:
        case reader::DamageKind::kSlip: return "has " + DamageWords(damage) + " at " + Seconds(damage.seconds);
        case reader::DamageKind::kUnreadable:
            return "is unreadable from " + Seconds(damage.seconds) + " to " + Seconds(damage.endSeconds);
        case reader::DamageKind::kCutOff: break;
    }
    return "breaks off at " + Seconds(damage.seconds);
}

// A sound card's faults: short stretches without signal and lost pulses in
// the copies. The front end's notes of silence are a quarter of a second or
// longer, a tape's dropout or a pause rather than a buffer, and do not count.
std::vector<double> BufferFaults(const reader::Account& account) {
    std::vector<double> times;
    for (const reader::Program& program : account.programs) {
        for (const reader::BlockAccount* block : {&program.header, &program.body}) {
            for (const reader::CopyAccount& copy : block->copies) {
                for (const reader::Damage& damage : copy.damage) {
                    const bool shortSilence = damage.kind == reader::DamageKind::kNoSignal &&
                                              damage.endSeconds - damage.seconds <= kBufferSeconds;
                    const bool lost = damage.kind == reader::DamageKind::kSlip && damage.pulses < 0;
                    if (shortSilence || lost) times.push_back(damage.seconds);
                }
            }
        }
    }
    std::sort(times.begin(), times.end());
    // One gap a place as the words give it: both copies' events at 1.5 s are one.
    const auto tenth = [](double seconds) { return std::lround(seconds * 10.0); };
    times.erase(std::unique(times.begin(), times.end(), [&](double a, double b) { return tenth(a) == tenth(b); }),
                times.end());
    return times;
}

// --- Where the account shows which copy is damaged, and how.

// Where the copy went wrong: its first damage event, or the first byte it
// did not read as the settled block.
double CopyDamageAt(const reader::BlockAccount& block, size_t c) {
    const reader::CopyAccount& copy = block.copies[c];
    if (!copy.damage.empty()) return copy.damage.front().seconds;
    const double at = DamageSeconds(block, c);
    return at >= 0 ? at : copy.startSeconds;
}

// "has 10 ms without signal at 28.0 s" from the copy's first event, or "is
// damaged at 28.0 s (its checksum fails)".
std::string CopyDamageWords(const reader::BlockAccount& block, size_t c) {
    const reader::CopyAccount& copy = block.copies[c];
    if (!copy.damage.empty()) return EventWords(copy.damage.front());
    const double at = DamageSeconds(block, c);
    return at >= 0 ? "is damaged at " + Seconds(at) + " (its checksum fails)" : "fails its checksum";
}

// Where the copy stopped, and whether the end of the recording stopped
// it: the copy's own end where it broke off, else where the copy before it
// (or the block's mark) left off.
double LastEvidence(const reader::BlockAccount& block, size_t c, double duration) {
    const reader::CopyAccount& copy = block.copies[c];
    for (const reader::Damage& damage : copy.damage) {
        if (damage.kind == reader::DamageKind::kCutOff) return damage.seconds;
    }
    if (copy.startSeconds >= 0) return copy.endSeconds >= 0 ? copy.endSeconds : duration;
    if (c == 1) return LastEvidence(block, 0, duration);
    return block.markSeconds >= 0 ? block.markSeconds : -1;
}

// The signal stops at seconds and not again before the end: a note of
// silence from about there to the end.
bool SilentToTheEnd(const reader::Account& account, double seconds) {
    return std::any_of(account.notes.begin(), account.notes.end(), [&](const reader::Note& note) {
        return note.text.starts_with("no signal") && note.seconds <= seconds + kNearTheEnd &&
               note.text.find("to " + Seconds(account.durationSeconds)) != std::string::npos;
    });
}

// The front end's note of a stretch without signal that begins inside the
// copy: where it was lost, rather than only that it was.
const reader::Note* SilenceIn(const reader::Account& account, const reader::CopyAccount& copy) {
    for (const reader::Note& note : account.notes) {
        if (note.text.starts_with("no signal") && copy.startSeconds >= 0 && note.seconds >= copy.startSeconds - kNearTheEnd &&
            (copy.endSeconds < 0 || note.seconds < copy.endSeconds)) {
            return &note;
        }
    }
    return nullptr;
}

bool CutOffByEnd(const reader::BlockAccount& block, size_t c, const reader::Account& account) {
    const reader::CopyAccount& copy = block.copies[c];
    if (copy.checksum != reader::CopyChecksum::kMissing) return false;
    const double last = LastEvidence(block, c, account.durationSeconds);
    if (last < 0) return false;
    return last >= account.durationSeconds - kNearTheEnd || SilentToTheEnd(account, last);
}

// What damaged a block that failed, where the recording shows it beyond the
// tape: its buffers, its coding, its level; and the words that say so.
struct Cause {
    Trouble trouble;
    std::string words;  // " (...)" after the finding; empty for the tape's own damage
};

Cause CauseOf(const Recording& recording, const reader::Account& account) {
    if (BufferFaults(account).size() >= kBufferFaults) {
        return {Trouble::kLostBuffers, " (the sound card lost buffers)"};
    }
    if (recording.kbps > 0 && recording.kbps < kLowKbps) {
        return {Trouble::kLowBitRate, " (its lossy coding at " + Format("%.0f", recording.kbps) +
                                          " kbit/s blurs the pulses)"};
    }
    if (account.levels.clippedFraction >= kClippedShare) return {Trouble::kClipped, " (the signal is clipped)"};
    return {Trouble::kTapeDamage, ""};
}

// The block's bytes that neither copy read: damage at the same place of
// both, which no repair can mend.
std::vector<size_t> ReadByNeither(const reader::BlockAccount& block) {
    std::vector<size_t> offsets;
    const std::vector<reader::ByteReading>& first = block.copies[0].bytes;
    const std::vector<reader::ByteReading>& second = block.copies[1].bytes;
    for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
        if (!first[i].read && !second[i].read) offsets.push_back(i);
    }
    return offsets;
}

struct BlockPlace {
    const char* name;
    const reader::BlockAccount& block;
    const reader::Program* next;  // the program after this one; null for the last
    bool lostHeader;              // the header of a program found by its body alone
};

void BlockAdvice(const BlockPlace& place, const Recording& recording, const reader::Account& account,
                 std::vector<std::string>& advice) {
    const reader::BlockAccount& block = place.block;
    const std::string name(place.name);
    const double duration = account.durationSeconds;
    const bool fileCut = recording.missingBytes > 0;
    const std::string the = "the " + name + "'s ";
    const auto say = [&](const std::string& finding, Trouble trouble) {
        if (std::optional<std::string> sentence = Say(finding, trouble, recording, account)) advice.push_back(*sentence);
    };
    // Cut off by the end: the file's end when it holds less than it
    // announces, the recording's otherwise.
    const auto toTheEnd = [&](const std::string& finding, const std::string& also) {
        if (fileCut) {
            advice.push_back(Then(finding, "the file was cut short"));
        } else {
            advice.push_back(*Say(finding, Trouble::kCutOff, recording, account) + also);
        }
    };
    std::vector<size_t> damaged;
    for (size_t c = 0; c < 2; ++c) {
        if (block.copies[c].checksum == reader::CopyChecksum::kBad) damaged.push_back(c);
    }
    switch (block.status) {
        case reader::BlockStatus::kConfirmed: return;
        case reader::BlockStatus::kRepaired:
            if (damaged.size() == 2) {
                advice.push_back("damage at " + Seconds(CopyDamageAt(block, 0)) + " and " + Seconds(CopyDamageAt(block, 1)) +
                                 " hits both copies of the " + name + ", at different bytes: repaired");
            } else if (damaged.size() == 1) {
                advice.push_back(the + CopyName(damaged[0]) + " copy " + CopyDamageWords(block, damaged[0]) +
                                 ": repaired from both copies");
            } else if (block.copies[0].checksum == reader::CopyChecksum::kMissing ||
                       block.copies[1].checksum == reader::CopyChecksum::kMissing) {
                const size_t lost = block.copies[0].checksum == reader::CopyChecksum::kMissing ? 0 : 1;
                const std::string finding =
                    the + CopyName(lost) + " copy breaks off at " + Seconds(LastEvidence(block, lost, duration));
                if (CutOffByEnd(block, lost, account)) {
                    toTheEnd(finding + ": the recording ends; repaired from what both copies read", " to have both");
                } else {
                    advice.push_back(finding + ": repaired from what both copies read");
                }
            } else if (!block.differences.empty()) {
                advice.push_back(the + "copies differ at bytes " + JoinOffsets(block.differences, 0) +
                                 ": repaired from both copies");
            } else {
                advice.push_back(the + "copies were read unclearly in places: repaired from both copies");
            }
            return;
        case reader::BlockStatus::kOneCopy: {
            const size_t lost = block.copies[0].checksum == reader::CopyChecksum::kOk ? 1 : 0;
            if (CutOffByEnd(block, lost, account)) {
                toTheEnd(the + CopyName(lost) + " copy breaks off at " + Seconds(LastEvidence(block, lost, duration)) +
                             ": the recording ends; read from the other copy alone",
                         " to have both");
            } else if (!block.copies[lost].damage.empty()) {
                advice.push_back(the + CopyName(lost) + " copy " + CopyDamageWords(block, lost) +
                                 ": read from the other copy alone");
            } else if (const reader::Note* silence = SilenceIn(account, block.copies[lost])) {
                advice.push_back(the + CopyName(lost) + " copy: " + silence->text + "; read from the other copy alone");
            } else {
                advice.push_back(the + CopyName(lost) + " copy is unreadable from " + Seconds(CopyDamageAt(block, lost)) +
                                 ": read from the other copy alone");
            }
            return;
        }
        case reader::BlockStatus::kFailed: break;
    }
    if (block.markSeconds < 0 && block.copies[0].startSeconds < 0) {
        if (place.lostHeader) {
            const Cause cause = CauseOf(recording, account);
            say("no header was found before this body (its header is lost)" + cause.words, cause.trouble);
        } else if (place.next != nullptr) {
            say("no tape mark of the " + name + " was found before the next program at " +
                    Seconds(place.next->startSeconds) + " (the tape holds the header without it)",
                Trouble::kBodyMissing);
        } else {
            toTheEnd("no tape mark of the " + name + " was found" +
                         (duration > 0 ? " before the recording ends at " + Seconds(duration) : ""),
                     name == "body" ? ", with the body's gap" : "");
        }
        return;
    }
    for (size_t c = 0; c < 2; ++c) {
        if (CutOffByEnd(block, c, account)) {
            toTheEnd("the " + name + " failed" + (block.cause.empty() ? "" : ": " + block.cause), "");
            return;
        }
    }
    // Where the account tells which copy the damage is in, only that copy is
    // named; else every copy whose checksum fails, at its first bad byte.
    std::vector<size_t> named;
    for (size_t c : damaged) {
        if (!block.copies[c].damage.empty()) named.push_back(c);
    }
    if (named.empty()) named = damaged;
    std::string finding;
    const std::vector<size_t> both = ReadByNeither(block);
    if (named.size() == 2 && !both.empty()) {
        // How many the reader's cause says; here where they begin.
        finding = "both copies of the " + name + " are damaged at the same bytes (from byte " +
                  std::to_string(both.front()) + "; first copy at " + Seconds(CopyDamageAt(block, 0)) + ", second at " +
                  Seconds(CopyDamageAt(block, 1)) + ")";
    } else if (named.size() == 2) {
        finding = "both copies of the " + name + " fail their checksum (first at " + Seconds(CopyDamageAt(block, 0)) +
                  ", second at " + Seconds(CopyDamageAt(block, 1)) + ")";
    } else if (named.size() == 1 && !block.copies[named[0]].damage.empty()) {
        finding = the + CopyName(named[0]) + " copy " + CopyDamageWords(block, named[0]) + "; the " + name + " failed" +
                  (block.cause.empty() ? "" : ": " + block.cause);
    } else {
        finding = "the " + name + " failed" + (block.cause.empty() ? "" : ": " + block.cause);
    }
    const Cause cause = CauseOf(recording, account);
    say(finding + cause.words, cause.trouble);
}

void LevelAdvice(const Recording& recording, const reader::Account& account, std::vector<std::string>& advice) {
    const reader::Levels& levels = account.levels;
    if (levels.peak <= 0) return;
    const double below = -20.0 * std::log10(static_cast<double>(levels.peak));
    if (levels.peak < kQuietPeak) {
        if (auto sentence = Say("the signal is " + Format("%.0f", below) + " dB below full scale", Trouble::kQuiet,
                                recording, account)) {
            advice.push_back(*sentence);
        }
    }
    if (levels.clippedFraction >= kClippedShare) {
        advice.push_back(*Say(Format("%.1f", 100.0 * static_cast<double>(levels.clippedFraction)) +
                                  " % of the samples are clipped",
                              Trouble::kClipped, recording, account));
    }
}

std::string ListedTimes(const std::vector<double>& times) {
    std::string text;
    const size_t shown = std::min(times.size(), kListedTimes);
    for (size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : ", ") + Seconds(times[i]);
    if (times.size() > shown) text += " and " + std::to_string(times.size() - shown) + " more";
    return text;
}

}  // namespace

std::vector<std::string> Advice(const Recording& recording, const reader::Account& account) {
    std::vector<std::string> advice;
    const auto add = [&advice](std::optional<std::string> sentence) {
        if (sentence) advice.push_back(std::move(*sentence));
    };
    if (!recording.unreadable.empty()) {
        advice.push_back(recording.unreadable);
        return advice;
    }
    if (recording.missingBytes > 0) {
        add(Say("the file ends early (the WAVE header announces " + std::to_string(recording.missingBytes) +
                    " bytes more data than it holds): the file was cut short",
                Trouble::kFileCut, recording, account));
    }
    if (account.programs.empty()) {
        const char* side = recording.channel == 0 ? "left" : "right";
        if (account.channels >= 2 && recording.channel >= 0) {
            add(Say("no tape mark found on the " + std::string(side) + " channel in " + Seconds(account.durationSeconds) +
                        " of recording (the tape may be on the other)",
                    Trouble::kWrongChannel, recording, account));
        } else if (account.levels.peak < kSilentPeak) {
            add(Say("no signal: the recording is silent", Trouble::kNoSignal, recording, account));
        } else {
            add(Say("no tape mark found in " + Seconds(account.durationSeconds) +
                        " of recording: not a tape recording of this kind, or its pulses are unreadable",
                    Trouble::kNoMark, recording, account));
        }
        LevelAdvice(recording, account, advice);
        return advice;
    }
    LevelAdvice(recording, account, advice);
    if (account.polarity == 1 && !recording.bothPolarities) {
        add(Say("polarity is inverted", Trouble::kInverted, recording, account));
    }
    if (std::fabs(account.speed - 1.0) > kSpeedTolerance) {
        add(Say("the tape runs " + Format("%.1f", 100.0 * std::fabs(account.speed - 1.0)) + " % " +
                    (account.speed > 1.0 ? "fast" : "slow") + ": the reader follows it, the library's pass may not",
                Trouble::kOffSpeed, recording, account));
    }
    const std::vector<double> faults = BufferFaults(account);
    if (faults.size() >= kBufferFaults) {
        add(Say("the sound card lost buffers while recording (" + std::to_string(faults.size()) + " gaps, at " +
                    ListedTimes(faults) + ")",
                Trouble::kLostBuffers, recording, account));
    }
    const bool several = account.programs.size() > 1;
    for (size_t i = 0; i < account.programs.size(); ++i) {
        const reader::Program& program = account.programs[i];
        const reader::Program* next = i + 1 < account.programs.size() ? &account.programs[i + 1] : nullptr;
        std::vector<std::string> sentences;
        BlockAdvice({"header", program.header, next, program.lost}, recording, account, sentences);
        if (program.header.status != reader::BlockStatus::kFailed) {
            BlockAdvice({"body", program.body, next, false}, recording, account, sentences);
        }
        for (std::string& sentence : sentences) {
            advice.push_back(several ? "program " + std::to_string(i + 1) + " at " + Seconds(program.startSeconds) +
                                           ": " + sentence
                                     : sentence);
        }
    }
    return advice;
}

}  // namespace cassix::report
