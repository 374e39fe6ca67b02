// The tape reader: reads a recording's samples once, forward, at the
// recording's own rate and as floating point, and settles every block of
// every program on the tape from both of its recorded copies. It reports what
// it read and how sure it is; what to trust and what to write is the
// caller's policy.
//
//   frames -> front end (DC, hum and band limits, envelope) -> edges
//          -> pulses (short or long against estimates that follow the speed,
//             each with a margin) -> blocks (both copies of header and body)
//          -> verdict (confirmed, repaired, one copy or failed) and account
//
// Memory stays bounded by a short window of samples and pulses plus the
// blocks being read, whatever the recording's length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cassix::reader {

enum class BlockStatus : uint8_t {
    kConfirmed,  // both copies pass their checksum and agree byte for byte
    kRepaired,   // settled from both copies: agreeing bytes, the rest from the copy that read them clearly
    kOneCopy,    // one copy read clearly throughout; the other missing or unreadable
    kFailed,     // no image of this block that can be trusted
};

enum class CopyChecksum : uint8_t { kOk, kBad, kMissing };

// One byte of one copy as it was read.
struct ByteReading {
    uint8_t value = 0;
    // The smallest margin of its eight data pulses (0 at the decision
    // boundary, 0.5 at a pulse of exactly the estimated length); meaningless
    // unless read.
    float margin = 0;
    bool read = false;
    // The copy's framing makes the byte's place certain on its own: it
    // could be taken from this copy alone.
    bool placed = false;
    float seconds = 0;  // where its start pulse lies, as placed
};

// What damage did to a copy, found where its framing or its signal shows
// it; how the block came through it is the block's status and repairs.
enum class DamageKind : uint8_t {
    kNoSignal,    // a stretch without signal: a dropout to silence, a sound card's lost or zeroed buffer
    kSlip,        // the framing moved: pulses lost (pulses < 0) or gained (pulses > 0)
    kUnreadable,  // bytes no framing reads clearly: noise, clicks, a weak stretch
    kCutOff,      // the copy breaks off: the recording ends, or the signal does
};

struct Damage {
    DamageKind kind = DamageKind::kUnreadable;
    double seconds = 0;     // where it begins in the recording
    double endSeconds = 0;  // where it ends (the same for a slip)
    size_t firstByte = 0;   // the block's bytes it touches, first to last
    size_t lastByte = 0;
    int pulses = 0;         // kSlip: pulses gained (positive) or lost (negative)
};

struct CopyAccount {
    CopyChecksum checksum = CopyChecksum::kMissing;
    double startSeconds = -1;  // the copy's first start pulse; -1: not found
    double endSeconds = -1;    // the end of its last checksum pulse
    float smallestMargin = 0;  // over every pulse of the copy that was read
    // One entry per block byte (not the checksum bytes), when the copy was
    // found at all.
    std::vector<ByteReading> bytes;
    // In the order of their times.
    std::vector<Damage> damage;
};

struct BlockAccount {
    BlockStatus status = BlockStatus::kFailed;
    double markSeconds = -1;         // the tape mark's first long pulse; -1: not found
    std::array<CopyAccount, 2> copies;
    std::vector<uint8_t> bytes;      // the settled block; empty unless status is not kFailed
    std::vector<size_t> differences; // offsets at which the two copies read different values
    std::vector<size_t> repairs;     // offsets taken from one copy alone (kRepaired)
    std::string cause;               // in words, where and why it failed; empty otherwise
};

struct Program {
    double startSeconds = 0;  // the header's gap
    // Settled for each program from its own pulses, so that a side may hold
    // programs recorded on other decks: polarity 0 leads with the high
    // level; speed as Account::speed, 0 where no pulse was read clearly.
    int polarity = 0;
    double speed = 0;
    // -1: read from the channels mixed; n: from channel n alone, which read
    // it better than the mix (a channel dead, noisy or out of line).
    int channel = -1;
    // A body's gap, mark and copies with no header before them: a program
    // whose header was lost, found by its body alone.
    bool lost = false;
    BlockAccount header;
    BlockAccount body;

    bool Decoded() const { return header.status != BlockStatus::kFailed && body.status != BlockStatus::kFailed; }
    // The tape image, header then body; empty unless decoded.
    std::vector<uint8_t> Image() const;
};

struct Levels {
    float peak = 0;             // of the raw samples, 1.0 is full scale
    float dcOffset = 0;         // mean of the raw samples
    float clippedFraction = 0;  // share of samples at or beyond 0.999 of full scale
    // The power in the pulses' band within the programs against that
    // between them (hiss, hum's harmonics, the noise of a silence), each the
    // median of 20 ms steps; 99 where the recording is digitally silent
    // between programs. Not measured without a stretch between programs.
    float snrDb = 0;
    bool snrMeasured = false;
};

struct PulseStats {
    double shortSeconds = 0;   // mean duration of a whole short pulse, both runs
    double longSeconds = 0;    // the same for a long pulse
    double shortSpread = 0;    // standard deviation of each
    double longSpread = 0;
    double boundarySeconds = 0;
};

// Something seen that is not part of a program: stray signal between
// programs, a stretch without signal, a tape mark that led nowhere.
struct Note {
    double seconds = 0;
    std::string text;
    double endSeconds = -1;  // where what it names ends; -1: at seconds
};

// What a picture of the recording needs beyond the account's figures; filled
// only when Options::series asks, as it grows with the recording's length.
struct Series {
    double envelopeStep = 0;       // seconds per envelope point
    std::vector<float> envelope;   // the largest magnitude of the raw samples (channels averaged) in each step
    double histogramStep = 0;      // seconds per bin
    std::vector<uint32_t> durations;  // whole-pulse durations: bin i counts [i, i + 1) steps; the last bin holds all longer
    double speedStep = 0;          // seconds per speed point
    std::vector<float> speed;      // 1.0 as Account::speed; 0 where no pulse was read clearly
};

struct Account {
    double rate = 0;
    int channels = 0;
    double durationSeconds = 0;
    Levels levels;
    PulseStats pulses;
    double speed = 1.0;  // 1.0: the pulse timing the tape-signal writer uses by default
    int polarity = 0;    // 0: pulses lead with the high level; 1: with the low one
    std::vector<Program> programs;
    std::vector<Note> notes;
    Series series;  // empty unless asked for
};

struct Options {
    int polarity = -1;       // -1: found from the signal; 0 or 1: as given
    int channel = -1;        // -1: all channels, lined up and averaged; n: channel n alone
    bool firstOnly = false;  // stop after the first program
    bool series = false;     // fill Account::series (for a picture)
};

// Streaming use: open with the recording's rate and channel count, feed
// interleaved frames in pieces of any size, finish once.
struct Reader;
struct ReaderDeleter {
    void operator()(Reader* reader) const;
};
using ReaderHandle = std::unique_ptr<Reader, ReaderDeleter>;

// Null when rate or channels are unusable (rate below 4,000 or above
// 768,000 a second, channels outside 1 to 64).
ReaderHandle OpenReader(double rate, int channels, const Options& options = {});
void FeedFrames(Reader& reader, const float* interleaved, size_t frames);
Account FinishReader(Reader& reader);

// The whole recording at once.
Account ReadSamples(std::span<const float> interleaved, int channels, double rate, const Options& options = {});

// One recording read in several ways (at each polarity, each channel
// alone): for each stretch of it, the program of the reading that reads it
// best; where two read it alike, the earlier reading's. The first reading
// gives everything else.
Account BestOfReadings(std::vector<Account> readings);

// The first program whose header was found: the one the library pairs
// with its image. programs.size() when there is none.
size_t FirstFound(const std::vector<Program>& programs);

// The bytes of image (header then body) that both copies of program read
// clearly as the same other value: evidence that image is wrong.
std::vector<size_t> ClearContradictions(const Program& program, std::span<const uint8_t> image);

// The bytes of image (header then body) that no copy of program confirms:
// confirmed is a byte that a copy read clearly as the image's value where
// either that copy's framing makes its place certain or the other copy read
// it clearly alike, and that no copy read clearly as another value.
std::vector<size_t> UnconfirmedBytes(const Program& program, std::span<const uint8_t> image);

const char* StatusName(BlockStatus status);      // "confirmed", "repaired", "one-copy", "failed"
const char* ChecksumName(CopyChecksum checksum); // "ok", "bad", "missing"
const char* DamageName(DamageKind kind);          // "no-signal", "slip", "unreadable", "cut-off"

}  // namespace cassix::reader
