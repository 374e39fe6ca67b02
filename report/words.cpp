// The account in sentences: how each block was read, why one failed, and
// what to try next.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "cassix/report.h"
#include "cassix/rules/tape_header.h"
#include "words.h"

namespace cassix::report {
namespace {

// Beyond this many offsets a list says how many more there are.
constexpr size_t kListedOffsets = 8;

// Below this peak (-20 dB) a recording is too quiet for the library's dead
// band at its default width (20 of 128, about -16 dB).
constexpr float kQuietPeak = 0.1f;
constexpr float kSilentPeak = 0.003f;  // about -50 dB: no signal at all
constexpr float kClippedShare = 0.01f;
constexpr double kSpeedTolerance = 0.03;
// A byte read with no pulse nearer the boundary than this was read clearly.
constexpr float kUnclearMargin = 0.15f;
// A copy that stops this close to the end of the recording was cut off by it.
constexpr double kNearTheEnd = 0.5;

std::string JoinOffsets(const std::vector<size_t>& offsets, size_t base) {
    std::string text;
    const size_t shown = std::min(offsets.size(), kListedOffsets);
    for (size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : ", ") + std::to_string(offsets[i] - base);
    if (offsets.size() > shown) text += " and " + std::to_string(offsets.size() - shown) + " more";
    return text;
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string DescribeBlock(const char* name, const reader::BlockAccount& block) {
    const std::string what(name);
    switch (block.status) {
        case reader::BlockStatus::kConfirmed: return what + " confirmed by both copies";
        case reader::BlockStatus::kRepaired:
            return what + " repaired from both copies" +
                   (block.repairs.empty() ? "" : " at bytes " + JoinOffsets(block.repairs, 0));
        case reader::BlockStatus::kOneCopy: {
            const bool firstRead = block.copies[0].checksum == reader::CopyChecksum::kOk;
            const reader::CopyAccount& other = block.copies[firstRead ? 1 : 0];
            return what + " read from its " + (firstRead ? "first" : "second") + " copy alone (the other " +
                   (other.checksum == reader::CopyChecksum::kMissing ? "is missing)" : "is unreadable)");
        }
        case reader::BlockStatus::kFailed: break;
    }
    return what + " failed" + (block.cause.empty() ? "" : ": " + block.cause);
}

const char* CopyName(size_t copy) { return copy == 0 ? "first" : "second"; }

// A missing copy that the end of the recording cut off, rather than one
// lost in the middle of it.
bool CutOffByEnd(const reader::CopyAccount& copy, double duration) {
    return copy.checksum == reader::CopyChecksum::kMissing && (copy.startSeconds >= 0 || duration > 0);
}

// Where a copy broke off, or the end of the recording.
double BreakOff(const reader::CopyAccount& copy, double duration) {
    if (copy.startSeconds >= 0 && copy.endSeconds < 0) return duration;
    return copy.endSeconds >= 0 ? copy.endSeconds : duration;
}

// fileCut: the file holds less than its header announces, so what the end
// of the recording cut off was lost with the file, not at the recording.
void BlockAdvice(const char* name, const reader::BlockAccount& block, double duration, bool fileCut,
                 std::vector<std::string>& advice) {
    const std::string toTheEnd = fileCut ? "the file was cut short" : "record the tape to its end";
    const std::string the = std::string("the ") + name + "'s ";
    std::vector<std::string> damaged;
    std::vector<double> times;
    for (size_t c = 0; c < 2; ++c) {
        const reader::CopyAccount& copy = block.copies[c];
        if (copy.checksum == reader::CopyChecksum::kBad) {
            damaged.push_back(CopyName(c));
            const double at = DamageSeconds(block, c);
            times.push_back(at >= 0 ? at : copy.startSeconds);
        }
    }
    switch (block.status) {
        case reader::BlockStatus::kConfirmed: return;
        case reader::BlockStatus::kRepaired:
            if (damaged.size() == 2) {
                advice.push_back("damage at " + Seconds(times[0]) + " and " + Seconds(times[1]) + " hits both copies of the " +
                                 name + ", at different bytes: repaired");
            } else if (damaged.size() == 1) {
                const size_t bad = damaged[0] == std::string("first") ? 0 : 1;
                const double at = DamageSeconds(block, bad);
                advice.push_back(at >= 0 ? the + damaged[0] + " copy is damaged at " + Seconds(at) +
                                               " (its checksum fails): repaired from both copies"
                                         : the + damaged[0] + " copy fails its checksum: repaired from both copies");
            } else if (block.copies[0].checksum == reader::CopyChecksum::kMissing ||
                       block.copies[1].checksum == reader::CopyChecksum::kMissing) {
                const size_t lost = block.copies[0].checksum == reader::CopyChecksum::kMissing ? 0 : 1;
                const reader::CopyAccount& copy = block.copies[lost];
                advice.push_back(the + CopyName(lost) + " copy breaks off at " + Seconds(BreakOff(copy, duration)) +
                                 (CutOffByEnd(copy, duration) && BreakOff(copy, duration) >= duration - kNearTheEnd
                                      ? ": the recording ends; repaired from what both copies read; " + toTheEnd +
                                            (fileCut ? "" : " to have both")
                                      : ": repaired from what both copies read"));
            } else if (!block.differences.empty()) {
                advice.push_back(the + "copies differ at bytes " + JoinOffsets(block.differences, 0) +
                                 ": repaired from both copies");
            } else {
                advice.push_back(the + "copies were read unclearly in places: repaired from both copies");
            }
            return;
        case reader::BlockStatus::kOneCopy: {
            const size_t lost = block.copies[0].checksum == reader::CopyChecksum::kOk ? 1 : 0;
            const reader::CopyAccount& copy = block.copies[lost];
            if (CutOffByEnd(copy, duration) && BreakOff(copy, duration) >= duration - kNearTheEnd) {
                advice.push_back(the + CopyName(lost) + " copy breaks off at " + Seconds(BreakOff(copy, duration)) +
                                 ": the recording ends; read from the other copy alone; " + toTheEnd +
                                 (fileCut ? "" : " to have both"));
            } else {
                advice.push_back(the + CopyName(lost) + " copy is unreadable from " +
                                 Seconds(DamageSeconds(block, lost) >= 0 ? DamageSeconds(block, lost) : copy.startSeconds) +
                                 ": read from the other copy alone");
            }
            return;
        }
        case reader::BlockStatus::kFailed: break;
    }
    if (block.markSeconds < 0 && block.copies[0].startSeconds < 0) {
        advice.push_back(std::string("no tape mark of the ") + name + " was found" +
                         (duration > 0 ? " before the recording ends at " + Seconds(duration) : "") +
                         ": " + toTheEnd +
                         (!fileCut && std::string(name) == "body" ? ", with the body's gap" : ""));
        return;
    }
    if (damaged.size() == 2) {
        advice.push_back("both copies of the " + std::string(name) + " fail their checksum (first at " +
                         Seconds(times[0]) + ", second at " + Seconds(times[1]) +
                         "): try --search, or clean the tape head and record again");
        return;
    }
    // The reader's own cause says where and why; the next step follows
    // from whether the recording stopped inside the block.
    std::string next = "; try --search, or clean the tape head and record again";
    for (size_t c = 0; c < 2; ++c) {
        const reader::CopyAccount& copy = block.copies[c];
        if (CutOffByEnd(copy, duration) && BreakOff(copy, duration) >= duration - kNearTheEnd) {
            next = "; " + toTheEnd;
        }
    }
    advice.push_back(std::string("the ") + name + " failed" + (block.cause.empty() ? "" : ": " + block.cause) + next);
}

void LevelAdvice(const Recording& recording, const reader::Account& account, std::vector<std::string>& advice) {
    const reader::Levels& levels = account.levels;
    if (levels.peak <= 0) return;
    const double below = -20.0 * std::log10(static_cast<double>(levels.peak));
    if (levels.peak < kQuietPeak) {
        advice.push_back("the signal is " + Format("%.0f", below) +
                         " dB below full scale: record at a higher level, or use --normalize" +
                         (recording.bits == 8 ? " (it scales a quiet 8-bit recording up before the library reads it)"
                                              : ""));
    }
    if (levels.clippedFraction >= kClippedShare) {
        advice.push_back(Format("%.1f", 100.0 * static_cast<double>(levels.clippedFraction)) +
                         " % of the samples are clipped: record at a lower level");
    }
}

}  // namespace

double DamageSeconds(const reader::BlockAccount& block, size_t copyIndex) {
    const reader::CopyAccount& copy = block.copies[copyIndex];
    if (copy.startSeconds < 0) return -1;
    const size_t count = copy.bytes.size();
    // The first byte this copy did not read, or read as another value than
    // the settled block (or, unsettled, than the other copy); failing that,
    // its least clear byte if it was unclear at all.
    size_t at = count;
    for (size_t i = 0; i < count && at == count; ++i) {
        const reader::ByteReading& byte = copy.bytes[i];
        if (!byte.read || (i < block.bytes.size() && byte.value != block.bytes[i])) at = i;
    }
    if (at == count && block.bytes.empty()) {
        for (size_t i = 0; i < count && at == count; ++i) {
            if (std::find(block.differences.begin(), block.differences.end(), i) != block.differences.end()) at = i;
        }
    }
    if (at == count && count > 0) {
        at = 0;
        for (size_t i = 1; i < count; ++i) {
            if (copy.bytes[i].margin < copy.bytes[at].margin) at = i;
        }
        // Every byte clear and none in doubt: only the checksum disagrees,
        // and nothing says where.
        if (copy.bytes[at].margin >= kUnclearMargin) return -1;
    }
    const double end = copy.endSeconds > copy.startSeconds ? copy.endSeconds : -1;
    if (end < 0 || count == 0) return copy.startSeconds;
    // A byte lasts as long as its pulses: a long start pulse, then a long
    // pulse for each 1 bit and a short one for each 0 (21 and 11 samples at
    // the nominal speed). The copy's measured span scales them to the tape.
    const auto weight = [&](size_t i) {
        const int ones = std::popcount(static_cast<unsigned>(copy.bytes[i].value));
        return 21.0 * (1 + ones) + 11.0 * (8 - ones);
    };
    double before = 0;
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i < at) before += weight(i);
        total += weight(i);
    }
    // The two checksum bytes, whose values the account does not keep.
    total += 2.0 * total / static_cast<double>(count);
    const double middle = before + weight(at) / 2.0;
    return copy.startSeconds + (end - copy.startSeconds) * middle / total;
}

std::string Seconds(double seconds) { return Format("%.1f s", seconds); }

std::string DescribeOffsets(const std::vector<size_t>& offsets) {
    using rules::kHeaderBytes;
    std::vector<size_t> header;
    std::vector<size_t> body;
    for (size_t offset : offsets) (offset < kHeaderBytes ? header : body).push_back(offset);
    std::string text;
    if (!header.empty()) text += (header.size() == 1 ? "header byte " : "header bytes ") + JoinOffsets(header, 0);
    if (!body.empty()) {
        text += (text.empty() ? "" : "; ") + std::string(body.size() == 1 ? "body byte " : "body bytes ") +
                JoinOffsets(body, kHeaderBytes);
    }
    return text;
}

std::string DescribeBlocks(const reader::Program& program) {
    return DescribeBlock("header", program.header) + ", " + DescribeBlock("body", program.body);
}

std::string DescribeFailure(const reader::Account& account) {
    if (account.programs.empty()) {
        return "no tape mark found in " + Seconds(account.durationSeconds) + " of recording";
    }
    const size_t first = reader::FirstFound(account.programs);
    return DescribeProgramFailure(account.programs[first < account.programs.size() ? first : 0]);
}

std::string DescribeProgramFailure(const reader::Program& program) {
    if (program.header.status == reader::BlockStatus::kFailed) return DescribeBlock("header", program.header);
    return DescribeBlock("body", program.body);
}

bool Decoded(const reader::Account& account) {
    if (account.programs.empty()) return false;
    return std::all_of(account.programs.begin(), account.programs.end(),
                       [](const reader::Program& program) { return program.Decoded(); });
}

std::vector<std::string> Advice(const Recording& recording, const reader::Account& account) {
    std::vector<std::string> advice;
    if (!recording.unreadable.empty()) {
        advice.push_back(recording.unreadable);
        return advice;
    }
    if (recording.missingBytes > 0) {
        advice.push_back("the file ends early (the WAVE header announces " + std::to_string(recording.missingBytes) +
                         " bytes more data than it holds): the file was cut short; copy or save it again");
    }
    if (account.programs.empty()) {
        if (account.levels.peak < kSilentPeak) {
            advice.push_back("no signal: the recording is silent; check the cable and the deck's output level");
        } else {
            advice.push_back("no tape mark found in " + Seconds(account.durationSeconds) +
                             " of recording: not a tape recording of this kind, or its pulses are unreadable; try "
                             "--search, or record again");
        }
        LevelAdvice(recording, account, advice);
        return advice;
    }
    LevelAdvice(recording, account, advice);
    if (account.polarity == 1 && !recording.bothPolarities) advice.push_back("polarity is inverted: use --polarity 1 (or --auto)");
    if (std::fabs(account.speed - 1.0) > kSpeedTolerance) {
        advice.push_back("the tape runs " + Format("%.1f", 100.0 * std::fabs(account.speed - 1.0)) + " % " +
                         (account.speed > 1.0 ? "fast" : "slow") +
                         ": the reader follows it; for the library's pass try --search");
    }
    const bool several = account.programs.size() > 1;
    const bool fileCut = recording.missingBytes > 0;
    for (size_t i = 0; i < account.programs.size(); ++i) {
        const reader::Program& program = account.programs[i];
        std::vector<std::string> sentences;
        BlockAdvice("header", program.header, account.durationSeconds, fileCut, sentences);
        if (program.header.status != reader::BlockStatus::kFailed) {
            BlockAdvice("body", program.body, account.durationSeconds, fileCut, sentences);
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
