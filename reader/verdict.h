// A block settled from its two copies: confirmed, repaired, one copy or
// failed. The rules that keep a wrong block from passing live here alone.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cassix/reader.h"
#include "cassix/rules/tape_header.h"

namespace cassix::reader {

// One copy as the block stage read it: for every byte (checksum bytes last,
// high first) nine values, the start pulse's x and then the eight data
// pulses' x (0 short, 1 long, clamped to that range), most significant first,
// in steps of 1/kScale so that both copies of the longest body take 2.4 MB; a
// negative value where no pulse was read.
struct CopySoftBits {
    static constexpr float kScale = 4096.0f;
    static constexpr int16_t kNotRead = -1;

    bool found = false;
    double startSeconds = -1;
    double endSeconds = -1;
    std::vector<int16_t> x;  // 9 per byte, (length + 2) bytes
    // Every byte as framed, trusted or not (long where x > 0.5), when the
    // whole copy lies in the recording: two copies that agree on these and
    // pass the checksum are the tape, however unsure each pulse was.
    std::vector<uint8_t> framed;
    // Where each byte's start pulse lies, for the account; may be empty.
    std::vector<float> byteSeconds;
    // Per byte, the stretch of unchanged framing it was read in: a byte and
    // its neighbours in one stretch have no pulse lost or gained between
    // them. segments: how many stretches the copy's own bytes span.
    std::vector<uint16_t> segment;
    size_t segments = 0;
    // Framed from its first start pulse to an end where the layout puts one,
    // exactly its block's length, with no change of framing between: every
    // byte's place is certain.
    bool whole = false;
    // The recording ended inside the copy: bytes from cutByte on are missing.
    bool cutOff = false;
    size_t cutByte = 0;
    double cutSeconds = -1;
};

using rules::kHeaderBytes;

inline int16_t SoftValue(float x) {
    return static_cast<int16_t>(std::lround((x < 0 ? 0.0f : x > 1 ? 1.0f : x) * CopySoftBits::kScale));
}
inline float SoftX(int16_t value) { return static_cast<float>(value) / CopySoftBits::kScale; }

// The margins below which a reading is not clear, measured on seeded damage
// (see verdict.cpp for the figures).
// A bit is clear when its soft values from both copies (x - 0.5 each, 0 for a
// copy that did not read it) add to at least this, either way.
inline constexpr float kClearMargin = 0.2f;
inline constexpr float kOneCopyMargin = 0.2f;  // every pulse of a copy that is read alone

// A time in the recording as the account's words give it: "14.2 s".
std::string SecondsText(double seconds);

// name: "header" or "body", for the cause.
void SettleBlock(size_t length, const CopySoftBits& first, const CopySoftBits& second, BlockAccount& block,
                 const char* name = "block");

// Byte k of a copy as read (all nine pulses read): false when not read.
bool ByteOf(const CopySoftBits& copy, size_t k, uint8_t& value);

// Whether a copy read a byte clearly: every data pulse clear by kClearMargin.
bool ClearlyRead(const ByteReading& reading);

}  // namespace cassix::reader
