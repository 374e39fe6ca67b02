// One recorded copy of a block, from its pulses to soft bits: where the copy
// begins, how its bytes are framed when noise adds or loses pulses, and which
// bytes can be trusted to be framed right.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pulse_store.h"
#include "verdict.h"

namespace cassix::reader {

// The first start pulse of a copy at or after from: a long pulse whose
// following start pulses line up. Returns store.End() when none is found
// before limit (exclusive). afterShort: the candidate must follow a short
// pulse, where the search begins inside the copy before, whose end is in
// doubt; the best framed of the candidates before limit then wins.
// unexamined: from is the pulse the layout leaves unexamined before the copy.
uint64_t FindCopyStart(const PulseStore& store, uint64_t from, uint64_t limit, size_t blockBytes, bool afterShort,
                       bool unexamined = false);

// Reads the copy whose first start pulse is start: blockBytes bytes and the
// two checksum bytes. Bytes whose framing cannot be trusted are given as not
// read (negative x). end: the pulse after the last checksum pulse, as framed.
CopySoftBits ReadCopy(const PulseStore& store, uint64_t start, size_t blockBytes, uint64_t& end);

}  // namespace cassix::reader
