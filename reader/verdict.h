// A block settled from its two copies: confirmed, repaired, one copy or
// failed. The rules that keep a wrong block from passing live here alone.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cassix/reader.h"

namespace cassix::reader {

// One copy as the block stage read it: for every byte (checksum bytes last,
// high first) nine values, the start pulse's x and then the eight data
// pulses' x (0 short, 1 long), most significant first; a negative value where
// no pulse was read.
struct CopySoftBits {
    bool found = false;
    double startSeconds = -1;
    double endSeconds = -1;
    std::vector<float> x;  // 9 per byte, (length + 2) bytes
    // Where each byte's start pulse lies, for the account; may be empty.
    std::vector<float> byteSeconds;
    // The recording ended inside the copy: bytes from cutByte on are missing.
    bool cutOff = false;
    size_t cutByte = 0;
    double cutSeconds = -1;
};

inline constexpr size_t kHeaderBytes = 128;

// The margins below which a reading is not clear, measured on seeded damage
// (see verdict.cpp for the figures).
inline constexpr float kClearMargin = 0.2f;    // a bit one copy read clearly: it decides alone
inline constexpr float kAgreeMargin = 0.1f;    // a bit both copies read the same way at least this clearly
inline constexpr float kOneCopyMargin = 0.2f;  // every pulse of a copy that is read alone
// At most this many unclear bits are settled by the checksum, and only when
// exactly one choice of them passes it.
inline constexpr size_t kMaxGuessBits = 2;

// name: "header" or "body", for the cause.
void SettleBlock(size_t length, const CopySoftBits& first, const CopySoftBits& second, BlockAccount& block,
                 const char* name = "block");

// Whether a copy read a byte clearly: every data pulse clear by kClearMargin.
bool ClearlyRead(const ByteReading& reading);

}  // namespace cassix::reader
