// Tapes drawn at random from everything the format allows, not from what
// our writer does by default: the kind of each unexamined pulse, any number
// of short pulses before a copy, gaps from the least the format takes, and
// contents that real programs hold (runs of one value, every value,
// patterns) at lengths drawn across the whole range.
#pragma once

#include <cstdint>
#include <string>

#include "cassix/tape_signal.h"

namespace cassix::grammar {

// The least gap the format allows: 100 short pulses; the first header needs
// one more, as the library never sees the recording's first leading edge.
inline constexpr size_t kLeastGap = 100;
inline constexpr size_t kLeastFirstGap = 101;

// A layout of both blocks drawn from seed. longestLead bounds the short
// pulses drawn after each unexamined pulse.
tape::TapeLayout DrawLayout(uint64_t seed, size_t longestLead = 3000);

enum class Content : uint8_t { kRandom, kOnes, kZeros, kEveryValue, kPattern, kOnesWithBreaks };

struct Drawn {
    Content content = Content::kRandom;
    tape::Bytes header;
    tape::Bytes body;
};

// A header and a body of a drawn kind and length: log-uniform from 0 to
// longest (at most 65,535); exactly longest when exact.
Drawn DrawProgram(uint64_t seed, size_t longest = 2000, bool exact = false);

const char* ContentName(Content content);
// "gaps 140/2213, after mark long + 3 shorts, after copy short + 1712 shorts / ..."
std::string Describe(const tape::TapeLayout& layout);

}  // namespace cassix::grammar
