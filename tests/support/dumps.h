// Damaged dumps of our own tapes: an image goes through the tape-signal
// writer's pulses, an analogue-like playback (band-limited edges at any rate
// and channel count), a seeded chain of the damage that tapes, decks and
// recording setups do, and out through libsndfile in the format a user's
// dump would have. The same case always gives the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"

namespace cassix::dumps {

// Which part of a block a spot names.
enum class Part : uint8_t {
    kByte,  // the start pulse of a byte of a copy (the checksum bytes follow the last)
    kGap,   // the first pulse of the block's gap
    kMark,  // the first pulse of its tape mark
};

// A place on the tape, by the tape's own structure: byte `byte` of copy
// `copy` (0 or 1) of the header (block 0) or the body (block 1) of program
// `program` (on a side of several), `pulse` pulses into that byte (0 to 8);
// or the block's gap or mark.
struct Spot {
    int block = 1;
    int copy = 0;
    size_t byte = 0;
    int program = 0;
    int pulse = 0;
    Part part = Part::kByte;
};

inline Spot GapOf(int program, int block) { return {block, 0, 0, program, 0, Part::kGap}; }
inline Spot MarkOf(int program, int block) { return {block, 0, 0, program, 0, Part::kMark}; }

enum class DamageKind : uint8_t {
    // Timing: applied where the pulses are laid out in time.
    kWow,           // a: depth in percent, b: rate in Hz (flutter is the same at a higher rate)
    kDrift,         // a: speed at the start, b: at the end (1.0 is nominal)
    kSpeed,         // a: constant speed factor (1.4 is 40 % fast)
    kStretch,       // spot, a: seconds, b: slow-down as a fraction (0.1: 10 % slower at its deepest)
    kAzimuth,       // a: delay of the second channel against the first, in microseconds
    kInvert,        // the signal upside down: pulses lead with the low level
    kOppositeChannel,  // the second channel upside down (a lead wired the wrong way round): the mix cancels
    // Samples: applied in the order listed.
    kDropout,       // spot, a: length in ms, b: depth in dB (negative)
    kClicks,        // a: per minute, b: height against the signal's peak
    kHum,           // a: mains frequency in Hz, b: level against the signal in dB (RMS, harmonics included)
    kBuzz,          // the same with every harmonic to the 7th as strong as the fundamental (a ground loop)
    kPinkNoise,     // a: signal-to-noise in dB (RMS over the whole band)
    kWhiteNoise,    // a: signal-to-noise in dB (RMS over the whole band), independent in each channel
    kAllPass,       // a: second-order all-pass sections, b: their frequency in Hz
    kSaturation,    // a: drive (tanh; 1 is mild, 4 is hard)
    kClipping,      // a: clip level as a fraction of the signal's peak
    kAsymmetry,     // a: gain of the negative half-waves (1: none)
    kDcWander,      // a: offset swing against the signal's peak, b: rate in Hz
    kGainPumping,   // a: swing in dB (peak), b: rate in Hz
    kPrintThrough,  // a: echo level in dB, b: how many seconds early
    kHighPass,      // a: corner in Hz (second order, as an analogue filter: its phase shifts)
    kLowPass,       // a: corner in Hz (second order, as an analogue filter)
    kBandPass,      // a: low corner, b: high corner in Hz: linear phase, -6 dB at the corners,
                    // as a user's band-limiting before the program (sox sinc) does
    kLevel,         // a: the signal's peak against full scale in dB, from here on
    kMute,          // a: a channel (0 the first) that carries nothing: a cable in the wrong socket
    kTruncate,      // spot: the recording ends there, as a tape that runs out or a dump stopped early
    // Losses of a stretch of signal, at a spot, over a: ms or up to `until`.
    kSilence,       // complete silence: samples at zero, no ramps
    kBurst,         // the signal replaced by noise in the pulses' band, b: its level against the signal's peak in dB
    // A sound card's buffer faults, repeated through the recording: the first
    // within b seconds of the start, each next 1 to 1.6 times b later (seeded).
    kBuffersDropped,   // a: buffer in ms (0: one sample), b: seconds; the buffer's samples are gone
    kBuffersRepeated,  // the buffer before is played twice
    kBuffersZeroed,    // the buffer's samples are zero
    // One such fault, at a spot: a: ms (0: one sample).
    kSamplesDropped,
    kSamplesRepeated,
    // A pause of the recorder in a block's gap, before its tape mark: a:
    // seconds inserted at the gap's middle, b: the hiss's level against the
    // signal's peak in dB (kSilent or below: exact zeros).
    kPause,
    kPauseLifted,   // the same, its hiss raised by the recorder's automatic gain towards the signal's level
    // Pulses: applied to the tape's pulses before anything else.
    kSlip,          // spot, a: pulses added (positive) or lost (negative), b: the added ones' kind (0 short, 1 long, 2 drawn)
};

// A pause's level that records no hiss at all.
inline constexpr double kSilent = -200;

struct Damage {
    DamageKind kind{};
    double a = 0;
    double b = 0;
    Spot spot{};
    // The end of a stretch that runs from spot to a later spot, for the
    // losses; unused when `toSpot` is false.
    Spot until{};
    bool toSpot = false;
};

Damage Wow(double depthPercent, double hz);
Damage Drift(double startSpeed, double endSpeed);
Damage Speed(double factor);
Damage Stretch(Spot at, double seconds, double slowdown);
Damage Azimuth(double microseconds);
Damage Invert();
Damage OppositeChannel();
Damage Dropout(Spot at, double ms, double depthDb);
Damage Clicks(double perMinute, double height);
Damage Hum(double hz, double levelDb);
Damage Buzz(double hz, double levelDb);
Damage PinkNoise(double snrDb);
Damage WhiteNoise(double snrDb);
Damage AllPass(int sections, double hz);
Damage Saturation(double drive);
Damage Clipping(double level);
Damage Asymmetry(double negativeGain);
Damage DcWander(double swing, double hz);
Damage GainPumping(double swingDb, double hz);
Damage PrintThrough(double levelDb, double earlySeconds);
Damage HighPass(double hz);
Damage LowPass(double hz);
Damage BandPass(double lowHz, double highHz);
Damage Level(double peakDbfs);
Damage Mute(int channel);
Damage Truncate(Spot at);
Damage Silence(Spot at, double ms);
Damage Silence(Spot from, Spot to);
Damage Burst(Spot at, double ms, double levelDb);
Damage Burst(Spot from, Spot to, double levelDb);
Damage BuffersDropped(double ms, double seconds = 2.5);
Damage BuffersRepeated(double ms, double seconds = 2.5);
Damage BuffersZeroed(double ms, double seconds = 2.5);
Damage SamplesDropped(Spot at, double ms = 0);
Damage SamplesRepeated(Spot at, double ms = 0);
Damage Pause(Spot gap, double seconds, double levelDb);
Damage PauseLifted(Spot gap, double seconds, double levelDb);
Damage Slip(Spot at, int pulses, int kind = 2);

enum class Container : uint8_t { kWave8, kWave16, kWaveFloat, kFlac, kMp3, kVorbis, kOpus };

struct Format {
    Container container = Container::kWave16;
    int rate = 44100;
    int channels = 2;
    // libsndfile's compression level for the lossy containers, 0 (best) to
    // 1 (smallest); see Mp3, Vorbis and Opus.
    double compression = 0;
};

Format Wave8(int rate = 44100, int channels = 2);
Format Wave16(int rate = 44100, int channels = 2);
Format WaveFloat(int rate = 44100, int channels = 2);
Format Flac(int rate = 44100, int channels = 2);
Format Mp3(int kbps, int rate = 44100, int channels = 2);  // constant bit rate
Format Vorbis(double compression, int rate = 44100, int channels = 2);
Format Opus(int kbps, int channels = 2);                     // at 48,000 Hz, Opus's own rate

const char* ExtensionOf(Container container);  // ".wav", ".flac", ".mp3", ".ogg", ".opus"
std::string FormatName(const Format& format);  // "WAVE 16-bit 44100 Hz stereo"

// One program of a side: its image (header then body) and how its blocks
// are laid out.
struct SideProgram {
    tape::Bytes image;
    tape::TapeLayout layout{{2000, 40, 40}, {1000, 20, 20}};
    // The deck it was recorded on, against the side's others: its own
    // speed (1.025 is 2.5 % fast), polarity and level (dB against the rest).
    double speed = 1.0;
    bool inverted = false;
    double levelDb = 0;
};

struct Dump {
    std::vector<Damage> damage;
    uint32_t seed = 1;
    Format format{};
    uint16_t bodyBytes = 600;
    uint32_t imageSeed = 1;  // which image: header and body patterns
    // How the blocks are laid out: gaps far shorter than a real tape's keep
    // the files small; damage that needs the real ones can ask for them, and
    // any other choice the format allows can be made here.
    tape::TapeLayout layout{{2000, 40, 40}, {1000, 20, 20}};
    // The image to record, header then body; empty: a header and body made
    // from imageSeed, bodyBytes long.
    tape::Bytes image;
    // The tape-signal writer's own square wave at 22,050 Hz instead of a
    // deck's playback (the format's rate and channels are then ignored):
    // the recording the library's own tests use; damage to timing does not
    // apply to it.
    bool writerSamples = false;
    // A side of several programs one after another, each with a layout of
    // its own, instead of image and layout; spots name them by number.
    std::vector<SideProgram> side;
    // Seconds of the recording before the tape's first pulse: a dump
    // started early holds the deck's hum and hiss there.
    double leadInSeconds = 0.25;
};

// The image the dump encodes: header then body (of the side's first
// program, for a side).
tape::Bytes ImageOf(const Dump& dump);
// Every program's image, in order on the tape.
std::vector<tape::Bytes> ImagesOf(const Dump& dump);

// The recording as float frames at the dump's rate, interleaved, before the
// container: what the file would hold losslessly.
std::vector<float> RenderFrames(const Dump& dump);

// Writes the dump to path (the extension is the caller's), and its length
// in seconds to seconds when given. False, with a reason in error, when
// libsndfile cannot write it.
bool WriteDump(const Dump& dump, const std::string& path, std::string& error, double* seconds = nullptr);

// Words for a damage list, for tables: "dropout 40 ms -30 dB at body copy 1 byte 100; hiss 20 dB".
std::string Describe(const std::vector<Damage>& damage);

}  // namespace cassix::dumps
