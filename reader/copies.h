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
// passedOver, when given: whether the start is not simply the first long
// pulse after the lead, so that its place is in doubt.
uint64_t FindCopyStart(const PulseStore& store, uint64_t from, uint64_t limit, size_t blockBytes, bool afterShort,
                       bool unexamined = false, bool* passedOver = nullptr);

// Reads the copy whose first start pulse is start: blockBytes bytes and the
// two checksum bytes. Bytes whose framing cannot be trusted are given as not
// read (negative x). end: the pulse after the last checksum pulse, as framed.
// The copy's bytes are framed past its own end too, with the framing's
// stretches in segment; AnchorCopies then puts them in place.
CopySoftBits ReadCopy(const PulseStore& store, uint64_t start, size_t blockBytes, uint64_t& end);

// After a change of framing inside a copy (a dropout, a lost or repeated
// buffer), where its bytes belong is not known from its first start pulse:
// each stretch after one is placed where it agrees with the other copy's
// placed bytes, clearly and nowhere else; a stretch placed nowhere is not
// read. Leaves each copy with exactly its block's bytes.
// A copy's last stretch is placed where its end is, when that is found
// once and only once, and not where its bytes agree if that contradicts it.
void AnchorCopies(const PulseStore& store, CopySoftBits& first, CopySoftBits& second, size_t blockBytes);

// Whether a copy may end at pulse end: the pulse of any kind there, then
// more short pulses in a row than data holds after its last long one
// (counted from end itself when it is short), or the recording or its
// signal ends among them.
bool EndsAt(const PulseStore& store, uint64_t end);

// x beyond this distance outside the estimates: not a pulse of the tape.
// Jitter of 0.15 (heavy noise) reaches it about once in 30,000 pulses; a
// burst of noise, a split or a merged pulse often.
inline constexpr float kWildX = 0.6f;

// A pulse far longer than a long one after a copy's end: the signal ends
// there (it fades into the silence after a recording).
inline constexpr float kEndedX = 1.6f;

}  // namespace cassix::reader
