#include "dump_cases.h"

#include <tuple>
#include <vector>

namespace cassix::dumps {
namespace {

// Each case's outcome is what the cassix program gives with no options, as
// bench/dump_table measures it: a change in how the program reads shows as a
// case that moves, and the table is then recalibrated on purpose.
constexpr Outcome D = Outcome::kDecoded;
constexpr Outcome F = Outcome::kFailed;

// Different bytes of the two copies of a block: together they still hold
// every byte.
constexpr Spot kBody1{1, 0, 100};
constexpr Spot kBody2{1, 1, 400};
constexpr Spot kHeader1{0, 0, 20};
constexpr Spot kHeader2{0, 1, 90};
// A cassette's own hiss, which a dropout does not take away: a dropout 40 dB
// deep sinks the signal below it, one 20 dB deep leaves it above.
constexpr double kFloorSnr = 35;

DumpCase Case(const char* name, const char* kind, const char* severity, std::vector<Damage> damage, Format format,
              uint32_t seed, Outcome expected) {
    Dump dump;
    dump.damage = std::move(damage);
    dump.format = format;
    dump.seed = seed;
    dump.imageSeed = seed;
    return DumpCase{name, kind, severity, std::move(dump), expected};
}

// A deck past its best: wow and flutter, hiss, mains hum and a weak bass.
std::vector<Damage> WornDeck(double wow, double hissSnr, double humDb, double highPassHz) {
    return {Wow(wow, 0.7), Wow(wow / 2, 9), HighPass(highPassHz), WhiteNoise(hissSnr), Hum(50, humDb)};
}

std::vector<DumpCase> MakeCases() {
    const Format wav = Wave16();
    std::vector<DumpCase> cases = {
        Case("clean", "clean", "-", {}, wav, 1, D),
        Case("clean-native", "clean", "-", {}, Wave8(22050, 1), 2, D),
        Case("clean-float-48k", "clean", "-", {}, WaveFloat(48000, 1), 3, D),
        Case("clean-flac", "clean", "-", {}, Flac(), 4, D),

        Case("dropout-12ms", "dropout", "mild", {Dropout(kBody1, 12, -20), Dropout(kBody2, 12, -20), WhiteNoise(kFloorSnr)}, wav, 10, D),
        Case("dropout-40ms", "dropout", "medium", {Dropout(kBody1, 40, -30), Dropout(kBody2, 40, -30), WhiteNoise(kFloorSnr)}, wav, 11, D),
        Case("dropout-80ms", "dropout", "severe", {Dropout(kBody1, 80, -40), Dropout(kBody2, 80, -40), WhiteNoise(kFloorSnr)}, wav, 12, D),
        Case("dropout-header", "dropout", "medium", {Dropout(kHeader1, 40, -30), Dropout(kHeader2, 40, -30), WhiteNoise(kFloorSnr)}, wav, 13, D),

        Case("clicks-30", "clicks", "mild", {Clicks(30, 2)}, wav, 20, D),
        Case("clicks-120", "clicks", "medium", {Clicks(120, 3)}, wav, 21, D),
        Case("clicks-120-x4", "clicks", "severe", {Clicks(120, 4)}, wav, 22, D),

        Case("hum-50-10", "hum", "mild", {Hum(50, -10)}, wav, 30, D),
        Case("hum-50-4", "hum", "medium", {Hum(50, -4)}, wav, 31, D),
        Case("hum-60-0", "hum", "severe", {Hum(60, 0)}, wav, 32, D),

        Case("pink-12", "pink noise", "mild", {PinkNoise(12)}, wav, 40, D),
        Case("pink-6", "pink noise", "medium", {PinkNoise(6)}, wav, 41, D),
        Case("pink-3", "pink noise", "severe", {PinkNoise(3)}, wav, 42, D),

        Case("hiss-15", "hiss", "mild", {WhiteNoise(15)}, wav, 50, D),
        Case("hiss-7", "hiss", "medium", {WhiteNoise(7)}, wav, 51, D),
        Case("hiss-4", "hiss", "severe", {WhiteNoise(4)}, wav, 52, D),

        Case("wow-0.5", "wow", "mild", {Wow(0.5, 0.5)}, wav, 60, D),
        Case("wow-1.5", "wow", "medium", {Wow(1.5, 1)}, wav, 61, D),
        Case("wow-3", "wow", "severe", {Wow(3, 2)}, wav, 62, D),
        Case("flutter-0.5", "flutter", "mild", {Wow(0.5, 8)}, wav, 63, D),
        Case("flutter-1.5", "flutter", "severe", {Wow(1.5, 12)}, wav, 64, D),

        Case("drift-up", "drift", "medium", {Drift(0.97, 1.03)}, wav, 70, D),
        Case("drift-down", "drift", "medium", {Drift(1.03, 0.97)}, wav, 71, D),

        Case("speed-0.6", "speed", "severe", {Speed(0.6)}, wav, 80, D),
        Case("speed-0.8", "speed", "medium", {Speed(0.8)}, wav, 81, D),
        Case("speed-1.2", "speed", "medium", {Speed(1.2)}, wav, 82, D),
        Case("speed-1.4", "speed", "severe", {Speed(1.4)}, wav, 83, D),

        Case("azimuth-50", "azimuth", "mild", {Azimuth(50)}, wav, 90, D),
        Case("azimuth-150", "azimuth", "medium", {Azimuth(150)}, wav, 91, D),
        Case("azimuth-250", "azimuth", "severe", {Azimuth(250)}, wav, 92, D),

        // Graded by how much more the all-pass sections delay the long
        // pulse's fundamental (1 kHz) than the short one's (2 kHz), or the
        // other way round: about 80, 340, 760, 650 and 3,000 us, against a
        // short pulse of 500 us.
        Case("phase-1-3k", "phase distortion", "mild", {AllPass(1, 3000)}, wav, 103, D),
        Case("phase-1-1.5k", "phase distortion", "medium", {AllPass(1, 1500)}, wav, 104, D),
        Case("phase-2", "phase distortion", "severe", {AllPass(2, 1000)}, wav, 100, F),
        Case("phase-4", "phase distortion", "severe", {AllPass(4, 1500)}, wav, 101, D),
        Case("phase-8", "phase distortion", "severe", {AllPass(8, 1000)}, wav, 102, F),

        Case("stretch-5", "tape stretch", "mild", {Stretch(kBody1, 1.0, 0.05)}, wav, 110, D),
        Case("stretch-15", "tape stretch", "severe", {Stretch(kBody1, 0.5, 0.15)}, wav, 111, D),

        Case("saturation-2", "saturation", "mild", {Saturation(2)}, wav, 120, D),
        Case("saturation-5", "saturation", "severe", {Saturation(5), WhiteNoise(20)}, wav, 121, D),
        Case("clipping-50", "clipping", "mild", {Clipping(0.5)}, wav, 122, D),
        Case("clipping-20", "clipping", "severe", {WhiteNoise(14), Clipping(0.2)}, wav, 123, D),

        Case("asymmetry-0.6", "asymmetry", "mild", {Asymmetry(0.6)}, wav, 130, D),
        Case("asymmetry-0.3", "asymmetry", "severe", {Asymmetry(0.3), WhiteNoise(20)}, wav, 131, D),
        Case("dc-wander-0.3", "DC wander", "mild", {DcWander(0.3, 0.5)}, wav, 132, D),
        Case("dc-wander-0.8", "DC wander", "severe", {DcWander(0.8, 2)}, wav, 133, D),

        Case("pumping-6", "gain pumping", "mild", {GainPumping(6, 1)}, wav, 140, D),
        Case("pumping-15", "gain pumping", "severe", {GainPumping(15, 3)}, wav, 141, D),

        Case("print-through-25", "print-through", "mild", {PrintThrough(-25, 1.0)}, wav, 150, D),
        Case("print-through-15", "print-through", "severe", {PrintThrough(-15, 0.5)}, wav, 151, D),

        Case("quiet-8bit-20", "quiet 8-bit", "mild", {Level(-20)}, Wave8(), 160, D),
        Case("quiet-8bit-30", "quiet 8-bit", "severe", {Level(-30)}, Wave8(), 161, D),
        Case("quiet-8bit-native-26", "quiet 8-bit", "medium", {Level(-26)}, Wave8(22050, 1), 162, D),

        Case("rate-11k", "low rate", "medium", {}, Wave16(11025, 1), 170, D),
        Case("rate-8k", "low rate", "severe", {}, Wave16(8000, 1), 171, D),
        Case("rate-11k-hiss", "low rate", "severe", {WhiteNoise(15)}, Wave8(11025, 1), 172, D),

        Case("mp3-128", "MP3", "mild", {}, Mp3(128), 180, D),
        Case("mp3-64", "MP3", "medium", {}, Mp3(64), 181, D),
        Case("mp3-32", "MP3", "severe", {}, Mp3(32), 182, D),
        Case("vorbis-mid", "Ogg/Vorbis", "mild", {}, Vorbis(0.5), 183, D),
        Case("vorbis-low", "Ogg/Vorbis", "severe", {}, Vorbis(1.0), 184, D),
        Case("opus-64", "Opus", "mild", {}, Opus(64), 185, D),
        Case("opus-24", "Opus", "medium", {}, Opus(24), 186, F),
        Case("opus-12", "Opus", "severe", {}, Opus(12), 187, F),

        Case("worn-deck", "worn deck", "medium", WornDeck(0.6, 15, -15, 300), wav, 190, D),
        Case("worn-deck-bad", "worn deck", "severe", WornDeck(1.2, 9, -8, 500), wav, 191, D),

        Case("noise-3", "heavy white noise", "medium", {WhiteNoise(3)}, wav, 200, D),
        Case("noise-0", "heavy white noise", "severe", {WhiteNoise(0)}, wav, 201, D),
        Case("noise-3-band", "heavy white noise", "medium", {WhiteNoise(3), BandPass(400, 3500)}, wav, 202, D),
        Case("noise-0-band", "heavy white noise", "severe", {WhiteNoise(0), BandPass(400, 3500)}, wav, 203, D),
        // The same band through analogue filters, whose phase shifts.
        Case("noise-3-analogue-band", "heavy white noise", "medium", {WhiteNoise(3), HighPass(400), LowPass(3500)}, wav, 204, D),

        // The tape ends in the body's second copy: what is left of it and the
        // first copy, which alone holds the rest. Ended in the header's second
        // copy, there is no body to read.
        Case("ends-clean", "one copy", "mild", {Truncate(kBody2)}, wav, 220, D),
        Case("ends-hiss-10", "one copy", "medium", {WhiteNoise(10), Truncate(kBody2)}, wav, 221, D),
        Case("ends-noise-3", "one copy", "severe", {WhiteNoise(3), Truncate(kBody2)}, wav, 222, D),
        Case("ends-clicks", "one copy", "severe", {Clicks(120, 3), Truncate(kBody2)}, wav, 223, D),
        Case("ends-in-header", "one copy", "severe", {Truncate(kHeader2)}, wav, 224, F),

        Case("inverted", "inverted", "mild", {Invert()}, wav, 210, D),
        Case("inverted-hiss", "inverted", "medium", {Invert(), WhiteNoise(10)}, wav, 211, D),

        // Another deck's program: upside down, quieter and fast.
        Case("other-deck", "other deck", "medium", {Invert(), Speed(1.025), Level(-18)}, wav, 230, D),
        // Stereo heads out of line by more than half a short pulse, and a
        // channel wired upside down, whose mix cancels.
        Case("azimuth-12-samples", "azimuth", "severe", {Azimuth(12e6 / 44100)}, wav, 231, D),
        Case("azimuth-18-samples", "azimuth", "severe", {Azimuth(18e6 / 44100), WhiteNoise(25)}, wav, 232, D),
        Case("opposite-channel", "opposite channel", "medium", {OppositeChannel()}, wav, 233, D),
        Case("opposite-channel-hiss", "opposite channel", "severe", {OppositeChannel(), WhiteNoise(15)}, wav, 234, D),
    };
    // A ground loop's buzz, every harmonic to the 7th at full strength,
    // 8 dB below the signal and over seconds of the recording before the
    // tape starts.
    for (auto [name, format, seed] : {std::tuple{"buzz-60-8-native", Wave8(22050, 1), 235u},
                                      std::tuple{"buzz-50-8", wav, 236u}}) {
        DumpCase buzz = Case(name, "hum", "severe", {Buzz(seed % 2 == 0 ? 50 : 60, -8)}, format, seed, D);
        buzz.dump.bodyBytes = 300;
        buzz.dump.leadInSeconds = 2.0;
        cases.push_back(std::move(buzz));
    }
    return cases;
}

}  // namespace

std::span<const DumpCase> DumpCases() {
    static const std::vector<DumpCase> cases = MakeCases();
    return cases;
}

const DumpCase* FindDumpCase(const std::string& name) { return FindByName(DumpCases(), name); }

const char* OutcomeName(Outcome outcome) { return outcome == Outcome::kDecoded ? "decoded" : "failed"; }

}  // namespace cassix::dumps
