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

// A place on the tape, by the tape's own structure: byte `byte` of copy
// `copy` (0 or 1) of the header (block 0) or the body (block 1).
struct Spot {
    int block = 1;
    int copy = 0;
    size_t byte = 0;
};

enum class DamageKind : uint8_t {
    // Timing: applied where the pulses are laid out in time.
    kWow,           // a: depth in percent, b: rate in Hz (flutter is the same at a higher rate)
    kDrift,         // a: speed at the start, b: at the end (1.0 is nominal)
    kSpeed,         // a: constant speed factor (1.4 is 40 % fast)
    kStretch,       // spot, a: seconds, b: slow-down as a fraction (0.1: 10 % slower at its deepest)
    kAzimuth,       // a: delay of the second channel against the first, in microseconds
    kInvert,        // the signal upside down: pulses lead with the low level
    // Samples: applied in the order listed.
    kDropout,       // spot, a: length in ms, b: depth in dB (negative)
    kClicks,        // a: per minute, b: height against the signal's peak
    kHum,           // a: mains frequency in Hz, b: level against the signal in dB (RMS, harmonics included)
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
    kTruncate,      // spot: the recording ends there, as a tape that runs out or a dump stopped early
};

struct Damage {
    DamageKind kind{};
    double a = 0;
    double b = 0;
    Spot spot{};
};

Damage Wow(double depthPercent, double hz);
Damage Drift(double startSpeed, double endSpeed);
Damage Speed(double factor);
Damage Stretch(Spot at, double seconds, double slowdown);
Damage Azimuth(double microseconds);
Damage Invert();
Damage Dropout(Spot at, double ms, double depthDb);
Damage Clicks(double perMinute, double height);
Damage Hum(double hz, double levelDb);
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
Damage Truncate(Spot at);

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

struct Dump {
    std::vector<Damage> damage;
    uint32_t seed = 1;
    Format format{};
    uint16_t bodyBytes = 600;
    uint32_t imageSeed = 1;  // which image: header and body patterns
    // Gaps far shorter than a real tape's keep the files small; damage that
    // needs the real ones can ask for them.
    size_t headerGap = 2000;
    size_t bodyGap = 1000;
};

// The image the dump encodes: header then body.
tape::Bytes ImageOf(const Dump& dump);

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
