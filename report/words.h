// What the text, the JSON and the picture share beyond the public header.
#pragma once

#include <cstddef>

#include "cassix/reader.h"

namespace cassix::report {

// About where in the recording a copy of block went wrong: its first byte
// that disagrees with the settled block or was not read, timed by its place
// in the copy; -1 when the copy was not found.
double DamageSeconds(const reader::BlockAccount& block, size_t copy);

}  // namespace cassix::report
