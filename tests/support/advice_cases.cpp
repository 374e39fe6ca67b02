/*
 * Builds a fixed table of named recordings, each described by a base image, a list of damage, an
 * output format and a seed, and writes any one of them to a file. The table is made once, on first
 * use, and both the listing and the lookup by name work on it. Writing hands the description on to
 * WriteDump, except for the case flagged empty, which becomes a file of no bytes.
 */
#include "advice_cases.h"

#include <cstdio>

#include "dump_cases.h"

namespace cassix::dumps {
namespace {

// The last byte of the body's second copy, where a stretch of damage that
// covers the whole tape ends.
constexpr Spot kTapeEnd{1, 1, 600};

tape::Bytes SeededImage(uint32_t seed) {
    Dump dump;
    dump.imageSeed = seed;
    return ImageOf(dump);
}

// One seed sets both the dump's own and its image's, so a case is fixed by its number. A channel
// of -1 is the default; only the dead-channel case passes another.
AdviceCase Case(const char* name, std::vector<Damage> damage, Format format, uint32_t seed, int channel = -1) {
    Dump dump;
    dump.damage = std::move(damage);
    dump.format = format;
    dump.seed = seed;
    dump.imageSeed = seed;
    return AdviceCase{name, std::move(dump), false, channel};
}

// A side of two programs, the first with damage.
AdviceCase SideCase(const char* name, tape::Bytes first, std::vector<Damage> damage, uint32_t seed) {
    AdviceCase c = Case(name, std::move(damage), Wave16(), seed);
    // The second program takes seed + 1, so its image is seeded apart from the case's own.
    c.dump.side = {SideProgram{std::move(first)}, SideProgram{SeededImage(seed + 1)}};
    return c;
}

// A header that announces no body at all.
tape::Bytes EmptyBodyImage(uint32_t seed) {
    tape::Bytes image = SeededImage(seed);
    image.resize(tape::kHeaderBytes);
    image[18] = 0;
    image[19] = 0;
    return image;
}

std::vector<AdviceCase> MakeCases() {
    const Format wav = Wave16();
    std::vector<AdviceCase> cases = {
        Case("empty", {}, wav, 300),
        Case("silent", {Level(-150)}, wav, 301),
        Case("no-mark", {Burst(GapOf(0, 0), kTapeEnd, 0)}, wav, 302),
        Case("dead-channel", {Mute(0)}, wav, 303, 0),
        Case("ends-in-body", {Truncate(Spot{1, 0, 300})}, wav, 304),
        Case("ends-in-second-copy", {Truncate(Spot{1, 1, 300})}, wav, 305),
        Case("copy-in-noise", {Burst(Spot{1, 1, 100}, Spot{1, 1, 300}, -6)}, wav, 306),
        Case("same-bytes", {Burst(Spot{1, 0, 200}, 80, -6), Burst(Spot{1, 1, 200}, 80, -6)}, wav, 307),
        Case("buffers-dropped", {BuffersDropped(20, 0.5)}, wav, 308),
        Case("buffers-zeroed", {BuffersZeroed(20, 0.5)}, wav, 309),
        Case("clipping", {Clipping(0.3), Level(0), WhiteNoise(6)}, wav, 310),
        Case("mp3-32-hiss", {WhiteNoise(10)}, Mp3(32), 311),
        Case("quiet", {Level(-30)}, wav, 313),
        SideCase("empty-body", EmptyBodyImage(314), {Silence(GapOf(0, 1), GapOf(1, 0))}, 314),
        Case("fast", {Speed(1.2)}, wav, 316),
        Case("upside-down", {Invert()}, wav, 317),
        SideCase("second-copy-lost", SeededImage(315), {Silence(Spot{1, 1, 0}, Spot{1, 1, 600})}, 315),
    };
    // The flag goes by position, so the case named empty must stay first in the list.
    cases.front().empty = true;
    return cases;
}

}  // namespace

std::span<const AdviceCase> AdviceCases() {
    // Static, because the span returned does not own the cases and must stay valid after the call.
    static const std::vector<AdviceCase> cases = MakeCases();
    return cases;
}

const AdviceCase* FindAdviceCase(const std::string& name) { return FindByName(AdviceCases(), name); }

bool WriteAdviceCase(const AdviceCase& c, const std::string& path, std::string& error) {
    if (!c.empty) return WriteDump(c.dump, path, error);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The null test comes first, so fclose never gets a null file. Opening with wb has already cut
    // an existing file to nothing.
    if (file == nullptr || std::fclose(file) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace cassix::dumps
