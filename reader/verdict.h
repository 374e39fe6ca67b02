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
    // Per stretch: whether the framing moved into it by a pulse or two
    // only (a click, a few samples lost), which keeps the bytes' places.
    std::vector<uint8_t> smallStep;
    // Damage lies just before the copy's first start pulse as found, or
    // the start is not the first long pulse after the lead: its place is in
    // doubt, for as many reasons as startDoubts counts.
    bool startInDoubt = false;
    int startDoubts = 0;
    // Where each framed byte's start pulse lies (and the end of the last),
    // for placing the copy's end; and once placed, the pulse after its last
    // byte (-1: not known), the stretch that byte is in, and whether the
    // layout has an end there (only short pulses follow, after one pulse of
    // any kind, up to the next copy or for a byte's worth).
    std::vector<int64_t> position;
    // Per byte: no other framing than this one keeps every start pulse
    // from the byte to the copy's end long.
    std::vector<uint8_t> uniqueAfter;
    // And from the copy's first start pulse to the byte.
    std::vector<uint8_t> uniqueBefore;
    // Per byte: a framing that slipped in the copy's last bytes reads it
    // otherwise and passes the checksum too.
    std::vector<uint8_t> tailAlternative;
    // Once placed: the pulse each byte's start pulse is (-1: none), for the
    // account of pulses lost or gained where the framing moved.
    std::vector<int64_t> placedPosition;
    int64_t endAt = -1;
    uint16_t lastSegment = 0;
    bool endFits = false;
    // The end found in the pulses places the copy's last stretch elsewhere
    // than its start or its agreement with the other copy does.
    bool endContradicted = false;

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
// The same for byte k of a copy's soft bits.
bool ClearAt(const CopySoftBits& soft, size_t k);

}  // namespace cassix::reader
