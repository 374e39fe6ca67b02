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

// A byte read with no pulse nearer the boundary than this was read clearly.
constexpr float kUnclearMargin = 0.15f;
}  // namespace

// Offsets are unsigned, so each must be at least base or the subtraction wraps round to a huge
// number. Ten offsets give eight and "and 2 more"; an empty list gives an empty string.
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

// BlockAdvice compares these words by content to get back to the copy's index, so changing them
// here means changing that comparison too.
const char* CopyName(size_t copy) { return copy == 0 ? "first" : "second"; }

namespace {

// Gives one phrase per block status. The one-copy case indexes both copies, so the block must hold
// two entries even when one was never found.
std::string DescribeBlock(const char* name, const reader::BlockAccount& block) {
    const std::string what(name);
    switch (block.status) {
        case reader::BlockStatus::kConfirmed: return what + " confirmed by both copies";
        case reader::BlockStatus::kRepaired:
            return what + " repaired from both copies" +
                   (block.repairs.empty() ? "" : " at bytes " + JoinOffsets(block.repairs, 0));
        // The copy whose checksum passed is the one that was read. If the first did not pass, the
        // second is taken to be it.
        case reader::BlockStatus::kOneCopy: {
            const bool firstRead = block.copies[0].checksum == reader::CopyChecksum::kOk;
            const reader::CopyAccount& other = block.copies[firstRead ? 1 : 0];
            return what + " read from its " + (firstRead ? "first" : "second") + " copy alone (the other " +
                   (other.checksum == reader::CopyChecksum::kMissing ? "is missing)" : "is unreadable)");
        }
        // No default case, so a compiler that checks enum switches can point out a status added
        // later.
        case reader::BlockStatus::kFailed: break;
    }
    return what + " failed" + (block.cause.empty() ? "" : ": " + block.cause);
}

}  // namespace

// Estimates when in the recording a copy was damaged, in two steps: pick the byte most likely at
// fault, then turn its index into a time by sharing the copy's span among its bytes. Returns -1 if
// the copy was not found or no byte stands out. If a byte stands out but the span is unknown, the
// copy's start is returned. copyIndex must be a valid index into the block's copies.
double DamageSeconds(const reader::BlockAccount& block, size_t copyIndex) {
    const reader::CopyAccount& copy = block.copies[copyIndex];
    if (copy.startSeconds < 0) return -1;
    const size_t count = copy.bytes.size();
    // The first byte this copy did not read, or read as another value than
    // the settled block (or, unsettled, than the other copy); failing that,
    // its least clear byte if it was unclear at all.
    size_t at = count;
    // at equal to count means "none found yet", which also stops the loop at the first hit. Bytes
    // past the end of the settled block are tested only for having been read.
    for (size_t i = 0; i < count && at == count; ++i) {
        const reader::ByteReading& byte = copy.bytes[i];
        if (!byte.read || (i < block.bytes.size() && byte.value != block.bytes[i])) at = i;
    }
    // With no settled bytes to compare against, a difference does not say which copy is wrong, so
    // both copies report the same offset.
    if (at == count && block.bytes.empty()) {
        for (size_t i = 0; i < count && at == count; ++i) {
            if (std::find(block.differences.begin(), block.differences.end(), i) != block.differences.end()) at = i;
        }
    }
    // On equal margins the earliest byte is kept, because the comparison is strict.
    if (at == count && count > 0) {
        at = 0;
        for (size_t i = 1; i < count; ++i) {
            if (copy.bytes[i].margin < copy.bytes[at].margin) at = i;
        }
        // Every byte clear and none in doubt: only the checksum disagrees,
        // and nothing says where.
        if (copy.bytes[at].margin >= kUnclearMargin) return -1;
    }
    // An end that is absent or not after the start gives no span to scale, so the start is the
    // best available answer. The same goes for a copy with no bytes, which also keeps the division
    // by count below from being by zero.
    const double end = copy.endSeconds > copy.startSeconds ? copy.endSeconds : -1;
    if (end < 0 || count == 0) return copy.startSeconds;
    // A byte lasts as long as its pulses: a long start pulse, then a long
    // pulse for each 1 bit and a short one for each 0 (21 and 11 samples at
    // the nominal speed). The copy's measured span scales them to the tape.
    const auto weight = [&](size_t i) {
        // The value 0x41 has two 1 bits, so it weighs 21 * 3 + 11 * 6 = 129, while a zero byte
        // weighs 109. Bytes thus differ in length, and counting them alone would misplace the
        // damage.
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
    // Aims at the middle of the byte rather than its first pulse.
    const double middle = before + weight(at) / 2.0;
    // Take four zero bytes from 10.0 s to 12.0 s with the second at fault. The bytes weigh 436,
    // the checksum estimate adds 218, making 654. The middle is 109 + 54.5 = 163.5, a quarter of
    // the total, so the result is 10.5 s.
    return copy.startSeconds + (end - copy.startSeconds) * middle / total;
}

std::string Seconds(double seconds) { return Format("%.1f s", seconds); }

// Takes offsets that count through header and body as one run and splits them at kHeaderBytes.
// Body offsets are then shown from zero, so an offset equal to kHeaderBytes reads "body byte 0".
// An empty list gives an empty string.
std::string DescribeOffsets(const std::vector<size_t>& offsets) {
    using rules::kHeaderBytes;
    std::vector<size_t> header;
    std::vector<size_t> body;
    // The condition picks one of the two vectors, and the offset goes into that one. This
    // guarantees that no body offset is below the base subtracted later.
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

// A failed header is named before the body. With a readable header the body is described whatever
// its status, so this is meant for a program already known to have failed.
std::string DescribeProgramFailure(const reader::Program& program) {
    if (program.header.status == reader::BlockStatus::kFailed) return DescribeBlock("header", program.header);
    return DescribeBlock("body", program.body);
}

bool Decoded(const reader::Account& account) {
    // all_of is true for an empty list, so without this test a recording with no programs would
    // count as decoded.
    if (account.programs.empty()) return false;
    return std::all_of(account.programs.begin(), account.programs.end(),
                       [](const reader::Program& program) { return program.Decoded(); });
}

}  // namespace cassix::report
