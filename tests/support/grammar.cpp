/*
 * Turns a seed into a tape layout, or into a header and body, and puts either into words. The
 * numbers come from Draw, whose state moves on with each one taken, so adding, dropping or
 * swapping a draw changes what the same seed gives from there on.
 */
#include "grammar.h"

#include <algorithm>
#include <cmath>

namespace cassix::grammar {
namespace {

struct Draw {
    uint64_t state;
    // Without the XOR, seed s + 1 would begin one step along the stream of seed s, since Next adds
    // the same constant that multiplies the seed here.
    explicit Draw(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull ^ 0xD1B54A32D192ED03ull) { Next(); }
    uint64_t Next() {
        // splitmix64: every seed gives its own stream.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
    bool Coin() { return (Next() & 1) != 0; }
    // 0 to most, log-uniform over 1 to most + 1, so that small counts come
    // up as often as large ones.
    size_t LogUniform(size_t most) {
        const double top = std::log(static_cast<double>(most) + 1.0);
        // The power is at least 1, so taking 1 off cannot wrap below zero, and a most of 0 gives
        // 0. With most 4000 and a Uniform of 0.5 the power is the root of 4001, about 63.2, which
        // gives 62.
        return std::min(most, static_cast<size_t>(std::exp(Uniform() * top)) - 1);
    }
};

// Short pulses after an unexamined pulse: none, a handful, or many.
size_t DrawLead(Draw& draw, size_t longest) {
    switch (draw.Below(4)) {
        case 0: return 0;
        case 1: return draw.Below(std::min<size_t>(longest, 9) + 1);
        default: return draw.LogUniform(longest);
    }
}

size_t DrawGap(Draw& draw, size_t least) { return least + draw.LogUniform(4000); }

void DrawBlock(Draw& draw, tape::BlockLayout& block, size_t leastGap, size_t longestLead) {
    block.gap = DrawGap(draw, leastGap);
    block.afterMarkLong = draw.Coin();
    block.leadShorts = DrawLead(draw, longestLead);
    block.afterCopyLong = draw.Coin();
    block.copyGap = DrawLead(draw, longestLead);
}

void Fill(Draw& draw, Content content, tape::Bytes& bytes) {
    switch (content) {
        case Content::kRandom:
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(draw.Next());
            break;
        case Content::kOnes:
        case Content::kZeros: {
            // A run of the value somewhere, random bytes around it; a
            // third of the time the whole block.
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(draw.Next());
            const uint8_t value = content == Content::kOnes ? 0xFF : 0x00;
            const bool whole = draw.Below(3) == 0;
            const size_t run = whole ? bytes.size() : draw.LogUniform(bytes.size());
            // The run is never longer than the block: with 100 bytes and a run of 30 the start is
            // 0 to 70, so the fill ends inside. An empty block gives a run of 0 at 0.
            const size_t at = whole ? 0 : draw.Below(bytes.size() - run + 1);
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), run, value);
            break;
        }
        case Content::kEveryValue: {
            const size_t offset = draw.Below(256);
            // The cast wraps at 256: from offset 250, byte 5 is 255 and byte 6 is 0. A block under
            // 256 bytes holds only some of the values.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + offset);
            break;
        }
        case Content::kPattern: {
            tape::Bytes unit(1 + draw.Below(12));
            for (uint8_t& b : unit) b = static_cast<uint8_t>(draw.Next());
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = unit[i % unit.size()];
            break;
        }
        case Content::kOnesWithBreaks: {
            // FF x n then one other value: long runs of long pulses broken
            // by a single short one.
            const size_t period = 2 + draw.Below(16);
            // All bits set but one: a draw of 3 gives 0xF7, and with a period of 4 the bytes
            // repeat FF FF FF F7.
            const uint8_t breaker = static_cast<uint8_t>(0xFF ^ (1u << draw.Below(8)));
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (i % period == period - 1) ? breaker : 0xFF;
            break;
        }
    }
}

}  // namespace

tape::TapeLayout DrawLayout(uint64_t seed, size_t longestLead) {
    Draw draw(seed);
    tape::TapeLayout layout;
    DrawBlock(draw, layout.header, kLeastFirstGap, longestLead);
    DrawBlock(draw, layout.body, kLeastGap, longestLead);
    layout.tail = 8 + draw.Below(200);
    return layout;
}

Drawn DrawProgram(uint64_t seed, size_t longest, bool exact) {
    // The seed is altered so that a layout and a program drawn from one seed, as MakeTrial does,
    // do not run on the same numbers.
    Draw draw(seed ^ 0x5A5A5A5A5A5A5A5Aull);
    Drawn drawn;
    drawn.content = static_cast<Content>(draw.Below(6));
    // Keeps the length within the 16 bits passed to MakeHeader; a larger one would be cut there
    // and no longer match the body.
    longest = std::min<size_t>(longest, tape::kLargestBody);
    const size_t length = exact ? longest : draw.LogUniform(longest);
    drawn.body.resize(length);
    Fill(draw, drawn.content, drawn.body);
    drawn.header = tape::MakeHeader(static_cast<uint16_t>(length), static_cast<uint32_t>(draw.Next()));
    // The header's content varies too: a header of one value but its length.
    if (draw.Below(4) == 0) {
        tape::Bytes run(tape::kHeaderBytes);
        Fill(draw, drawn.content, run);
        for (size_t i = 0; i < tape::kHeaderBytes; ++i) {
            // The two length bytes stay as MakeHeader wrote them, so the header still agrees with
            // the body.
            if (i != rules::kBodyLengthOffset && i != rules::kBodyLengthOffset + 1) drawn.header[i] = run[i];
        }
    }
    return drawn;
}

const char* ContentName(Content content) {
    switch (content) {
        case Content::kRandom: return "random";
        case Content::kOnes: return "0xFF run";
        case Content::kZeros: return "0x00 run";
        case Content::kEveryValue: return "every value";
        case Content::kPattern: return "pattern";
        case Content::kOnesWithBreaks: return "0xFF broken";
    }
    return "?";
}

namespace {
std::string BlockText(const tape::BlockLayout& block) {
    return "gap " + std::to_string(block.gap) + ", after mark " + (block.afterMarkLong ? "long" : "short") + " + " +
           std::to_string(block.leadShorts) + ", after copy " + (block.afterCopyLong ? "long" : "short") + " + " +
           std::to_string(block.copyGap);
}
}  // namespace

// The tail is not in the text, so layouts that differ only there read the same.
std::string Describe(const tape::TapeLayout& layout) {
    return "header: " + BlockText(layout.header) + "; body: " + BlockText(layout.body);
}

}  // namespace cassix::grammar
