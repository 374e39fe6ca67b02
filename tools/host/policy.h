// When to trust which reading: the library's image beside the tape reader's
// account of both copies. The reader says what it read and how sure it is;
// this decides what counts as decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cassix/reader.h"

namespace cassix::host {

using Image = std::vector<uint8_t>;

enum class Verdict {
    kConfirmed,     // the library's image is the one the reader settled
    kReadByReader,  // the reader settled an image the library did not read: written from the reader's blocks
    kConfirmedByBytes,  // the reader settled no block, but its copies confirm every byte of the library's image
    kUnconfirmed,   // only the library has an image, nothing contradicts it, but the copies leave bytes unconfirmed
    kContradicted,  // bytes the reader read clearly contradict the library's image
    kFailed,        // neither has an image
};

struct Judgement {
    Verdict verdict = Verdict::kFailed;
    // Image offsets: where the library's image differs from the reader's
    // (kReadByReader), where bytes both copies read clearly and alike
    // contradict it (kContradicted), or the bytes no copy confirms
    // (kUnconfirmed).
    std::vector<size_t> offsets;
};

// program: the reader's first program, or null when it found none.
Judgement Judge(const std::optional<Image>& library, const reader::Program* program);

}  // namespace cassix::host
