// What the text, the JSON and the picture share beyond the public header.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cassix/reader.h"

namespace cassix::report {

// About where in the recording a copy of block went wrong: its first byte
// that disagrees with the settled block or was not read, timed by its place
// in the copy; -1 when the copy was not found.
double DamageSeconds(const reader::BlockAccount& block, size_t copy);

// "12, 40, 41 and 5 more": offsets less base, the first few of them.
std::string JoinOffsets(const std::vector<size_t>& offsets, size_t base);

// One number through a printf format: Format("%.1f", 2.25) is "2.2".
std::string Format(const char* format, double value);

const char* CopyName(size_t copy);  // "first", "second"

// What a damage did to a copy, in words: "10 ms without signal", "3 pulses
// lost", "bytes 12 to 40 not read clearly".
std::string DamageWords(const reader::Damage& damage);

}  // namespace cassix::report
