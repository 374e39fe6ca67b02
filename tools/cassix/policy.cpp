/*
 * Weighs the library's tape image against the reader's own account of the same recording, and
 * words the result for people. Judge returns a verdict with the image offsets in dispute, which
 * DescribeOffsets turns into header and body positions. The other functions phrase how the
 * reader's blocks were read or why they failed. No state is kept between calls.
 */
#include "cassix/policy.h"

#include <algorithm>
#include <cstdio>

namespace cassix::host {
namespace {

constexpr size_t kHeaderBytes = 128;
// Beyond this many offsets a list says how many more there are.
constexpr size_t kListedOffsets = 8;

// Base is subtracted from each listed offset, so none may be below it or the unsigned result
// wraps. Offsets 130 and 131 with base 128 give "2, 3"; ten offsets give eight numbers and "and 2
// more".
std::string JoinOffsets(const std::vector<size_t>& offsets, size_t base) {
    std::string text;
    const size_t shown = std::min(offsets.size(), kListedOffsets);
    for (size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : ", ") + std::to_string(offsets[i] - base);
    if (offsets.size() > shown) text += " and " + std::to_string(offsets.size() - shown) + " more";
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
            // When the first copy's checksum is not kOk, the second is taken as the one that was
            // read. The other copy counts as unreadable unless it is marked missing.
            const bool firstRead = block.copies[0].checksum == reader::CopyChecksum::kOk;
            const reader::CopyAccount& other = block.copies[firstRead ? 1 : 0];
            return what + " read from its " + (firstRead ? "first" : "second") + " copy alone (the other " +
                   (other.checksum == reader::CopyChecksum::kMissing ? "is missing)" : "is unreadable)");
        }
        case reader::BlockStatus::kFailed: break;
    }
    return what + " failed" + (block.cause.empty() ? "" : ": " + block.cause);
}

}  // namespace

// A program the reader decoded takes precedence, and the library's image then serves just for
// comparison. Without one, the library's image stands unless the reader's partial evidence
// contradicts it. With neither, the default Judgement is returned.
Judgement Judge(const std::optional<Image>& library, const reader::Program* program) {
    Judgement judgement;
    const bool settled = program != nullptr && program->Decoded();
    if (settled) {
        const Image image = program->Image();
        if (library && *library == image) {
            judgement.verdict = Verdict::kConfirmed;
            return judgement;
        }
        judgement.verdict = Verdict::kReadByReader;
        if (library) {
            const size_t common = std::min(library->size(), image.size());
            for (size_t i = 0; i < common; ++i) {
                if ((*library)[i] != image[i]) judgement.offsets.push_back(i);
            }
            // Positions that exist in just one image count as differences: sizes 130 and 132 add
            // offsets 130 and 131. Appending them after the common part keeps the list ascending.
            for (size_t i = common; i < std::max(library->size(), image.size()); ++i) judgement.offsets.push_back(i);
        }
        return judgement;
    }
    if (!library) return judgement;
    if (program != nullptr) judgement.offsets = reader::ClearContradictions(*program, *library);
    // A null program leaves offsets empty, so a library image with no reader evidence ends as
    // kUnconfirmed.
    judgement.verdict = judgement.offsets.empty() ? Verdict::kUnconfirmed : Verdict::kContradicted;
    return judgement;
}

// Body positions are counted from the end of the 128-byte header: offsets 5, 130 and 131 give
// "header byte 5; body bytes 2, 3". An empty list gives an empty string.
std::string DescribeOffsets(const std::vector<size_t>& offsets) {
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

// With several programs, just the first one is described.
std::string DescribeFailure(const reader::Account& account) {
    if (account.programs.empty()) {
        return "no tape mark found in " + Seconds(account.durationSeconds) + " of recording";
    }
    return DescribeProgramFailure(account.programs.front());
}

// A failed header is reported ahead of the body. Otherwise the body is described whatever its
// status, so call this for a program that did not decode.
std::string DescribeProgramFailure(const reader::Program& program) {
    if (program.header.status == reader::BlockStatus::kFailed) return DescribeBlock("header", program.header);
    return DescribeBlock("body", program.body);
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace cassix::host
