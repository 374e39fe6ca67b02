// The reader's block stage and verdict, on pulse streams made from our own
// tapes with seeded jitter and damage at pulse level: every block is read
// exactly or fails with its cause, never settled wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pulse_store.h"
#include "reader_tape.h"
#include "verdict.h"

namespace {

using cassix::reader::BlockAccount;
using cassix::reader::BlockStatus;
using cassix::reader::CopyChecksum;
using cassix::reader::Program;
using cassix::reader::Pulse;
using cassix::tape::Bytes;
using namespace cassix::testing;

// Spread handed to AppendKinds for each tape built below. Even the undamaged cases carry it, so a
// confirmed block shows the reader coping with uneven pulses and not with ideal ones.
constexpr double kJitter = 0.06;

// Holds what was written and the pulses that carry it. Damage changes only pulses, so header and
// body remain the expected result. The places come from the layout at construction and are not
// updated: once a pulse is inserted or erased, At is wrong for all positions behind it.
struct Tape {
    Bytes header;
    Bytes body;
    cassix::tape::TapeLayout layout;
    std::vector<Pulse> pulses;
    CopyPlaces places{};

    // The seed fixes everything random here: header, body pattern (seed + 7) and jitter, so equal
    // arguments give the same tape. Lead and copy gap are applied to both blocks alike.
    Tape(uint16_t bodyLength, uint32_t seed, size_t headerGap = 1000, size_t bodyGap = 500, size_t lead = 0,
         size_t copyGap = 8) {
        header = cassix::tape::MakeHeader(bodyLength, seed);
        body = cassix::tape::PatternBytes(bodyLength, seed + 7);
        layout.header.gap = headerGap;
        layout.body.gap = bodyGap;
        layout.header.leadShorts = layout.body.leadShorts = lead;
        layout.header.copyGap = layout.body.copyGap = copyGap;
        Random random(seed);
        AppendKinds(pulses, cassix::tape::TapePulses(header, body, layout), random, kJitter);
        places = PlacesOf(layout, bodyLength);
    }
    // Index of the pulse of a byte's bit in a copy of the header (block 0)
    // or the body (block 1).
    size_t At(int block, int copy, size_t byte, size_t bit = 0) const {
        // Bit 0 is the pulse ahead of the eight data pulses. Byte may run past the block's
        // content: in a 300-byte body, 300 and 301 are the checksum that follows the data, and 302
        // names the pulse just behind the copy.
        const size_t start = block == 0 ? places.header[copy] : places.body[copy];
        return PulseOf(start, byte, bit);
    }
    const Bytes& Block(int block) const { return block == 0 ? header : body; }
    // The data pulse (1 to 8) of byte that carries a bit of the given value.
    size_t BitWith(int block, size_t byte, int value) const {
        // Data pulses carry the top bit first, so pulse 1 is tested with a shift of 7 and pulse 8
        // with a shift of 0. For byte 0x05 and value 1 the result is 6, the pulse of the bit worth
        // 4.
        for (size_t bit = 1; bit <= 8; ++bit) {
            if (((Block(block)[byte] >> (8 - bit)) & 1) == value) return bit;
        }
        // No bit has the value: 0x00 asked for a 1, or 0xFF asked for a 0. Passed on to At, this 0
        // names the start pulse and no data pulse, so a caller must choose a byte that holds the
        // value.
        return 0;
    }
};

// Damage at pulse level.
void Blur(std::vector<Pulse>& pulses, size_t i, Random& random) {
    // The side is drawn without regard to the pulse's real kind, and x ends 0.005 to 0.035 from
    // the boundary at 0.5. The pulse may therefore read right or wrong, but only ever with a tiny
    // margin.
    const float side = random.Uniform() < 0.5 ? -1.0f : 1.0f;
    pulses[i].x = 0.5f + side * static_cast<float>(0.005 + 0.03 * random.Uniform());
}
// Puts a pulse on the other side of 0.5 at the given distance: x = 0.95 with margin 0.05 becomes
// 0.45. A negative margin keeps it on its own side, so 0.95 with -0.15 becomes 0.65, still right
// but less clear.
void Across(std::vector<Pulse>& pulses, size_t i, float margin) {
    pulses[i].x = pulses[i].x > 0.5f ? 0.5f - margin : 0.5f + margin;
}
// A click inside a long pulse: two short ones.
void Split(std::vector<Pulse>& pulses, size_t i) {
    // On the x scale a short pulse is 0 and a long one 1, so half the duration is converted back
    // to that scale. Total time is kept, but the stream gains a pulse and each index behind i
    // moves up by one.
    const float half = pulses[i].duration / 2;
    const float x = static_cast<float>((half - kShortSeconds) / (kLongSeconds - kShortSeconds));
    Pulse first = MakePulse(pulses[i].start, x);
    Pulse second = MakePulse(pulses[i].start + half, x);
    pulses[i] = first;
    pulses.insert(pulses.begin() + static_cast<std::ptrdiff_t>(i) + 1, second);
}
// A dropout that loses the edge between two pulses.
void Merge(std::vector<Pulse>& pulses, size_t i) {
    // The joined pulse lasts as long as both together, so two shorts come out near a long one.
    // Pulse i + 1 must exist, and each index behind it moves down by one.
    const double duration = pulses[i].duration + pulses[i + 1].duration;
    pulses[i] = MakePulse(pulses[i].start,
                          static_cast<float>((duration - kShortSeconds) / (kLongSeconds - kShortSeconds)));
    pulses.erase(pulses.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}
// Only the eight data pulses are blurred. The start pulse stays, so the position of the byte can
// still be followed and just its value is lost.
void BlurBytes(std::vector<Pulse>& pulses, const Tape& tape, int block, int copy, std::vector<size_t> bytes,
               Random& random) {
    for (size_t byte : bytes) {
        for (size_t bit = 1; bit <= 8; ++bit) Blur(pulses, tape.At(block, copy, byte, bit), random);
    }
}
// The first long data pulse of a byte (there is one in every byte but 0x00).
size_t LongPulseOf(const Tape& tape, int block, int copy, size_t byte) {
    // The value is looked up in the header or body itself, so byte must lie inside it: 0 to 299
    // for a 300-byte body. Checksum bytes can't be asked for here.
    return tape.At(block, copy, byte, tape.BitWith(block, byte, 1));
}

// A failed block must hand out no bytes at all, not even a partial reading, and must name its
// cause. A block with any other status must match exactly and carry no cause. Statuses are
// compared by name so that a mismatch prints readably.
void ExpectBlock(const BlockAccount& block, const Bytes& expected, BlockStatus status, const char* cause) {
    EXPECT_EQ(cassix::reader::StatusName(block.status), std::string(cassix::reader::StatusName(status)))
        << block.cause;
    if (status == BlockStatus::kFailed) {
        EXPECT_TRUE(block.bytes.empty());
        EXPECT_NE(block.cause.find(cause != nullptr ? cause : ""), std::string::npos) << block.cause;
    } else {
        EXPECT_EQ(block.bytes, expected);
        EXPECT_TRUE(block.cause.empty()) << block.cause;
    }
}

// One kind of damage and the verdict expected for each block. The damage runs on a fresh tape
// before its pulses are retimed. The listed repairs concern the body only; damage to the header
// shows in its status alone.
struct Case {
    const char* name;
    uint16_t bodyLength;
    std::function<void(Tape&, Random&)> damage;
    BlockStatus header;
    BlockStatus body;
    const char* cause;              // in the failing block's cause
    std::vector<size_t> repairs;    // body offsets that must be among the repairs
};

TEST(ReaderBlocks, DamagedTapesReadExactlyOrFailWithTheirCause) {
    const std::vector<Case> cases = {
        {"clean", 300, [](Tape&, Random&) {}, BlockStatus::kConfirmed, BlockStatus::kConfirmed, nullptr, {}},
        {"long unexamined pulses after the marks and the first copies", 300,
         [](Tape& t, Random&) {
             for (int block = 0; block < 2; ++block) {
                 t.pulses[t.At(block, 0, 0) - 1].x = 1.0f;
                 t.pulses[t.At(block, 1, 0) - 1 - t.layout.body.copyGap].x = 1.0f;
             }
         },
         BlockStatus::kConfirmed, BlockStatus::kConfirmed, nullptr, {}},
        // All one way: the other copy's readings would change the count
        // of 1 bits, so the checksum shows which copy is right.
        {"bits of one copy pushed just across, all one way", 300,
         [](Tape& t, Random&) {
             for (size_t byte : {3u, 50u, 299u}) Across(t.pulses, LongPulseOf(t, 1, 0, byte), 0.05f);
         },
         BlockStatus::kConfirmed, BlockStatus::kRepaired, nullptr, {3, 50, 299}},
        // Each blurred byte is read, unclearly, as some value: where those
        // values differ from the other copy's both ways, the checksum could
        // not tell a misreading in either copy, so nothing is settled.
        {"different bytes of each copy blurred", 300,
         [](Tape& t, Random& r) {
             BlurBytes(t.pulses, t, 1, 0, {10, 11, 200}, r);
             BlurBytes(t.pulses, t, 1, 1, {12, 150}, r);
         },
         BlockStatus::kConfirmed, BlockStatus::kFailed, "in ways the checksum cannot tell apart", {}},
        {"both copies damaged at the same byte", 300,
         [](Tape& t, Random& r) {
             BlurBytes(t.pulses, t, 1, 0, {77}, r);
             BlurBytes(t.pulses, t, 1, 1, {77}, r);
         },
         BlockStatus::kConfirmed, BlockStatus::kFailed, "byte 77", {}},
        {"a click splits a long pulse of each copy", 300,
         [](Tape& t, Random&) {
             const size_t second = LongPulseOf(t, 1, 1, 40);
             const size_t first = LongPulseOf(t, 1, 0, 120);
             Split(t.pulses, second);
             Split(t.pulses, first);
         },
         BlockStatus::kConfirmed, BlockStatus::kRepaired, nullptr, {40, 120}},
        {"a dropout merges pulses, a click splits one", 300,
         [](Tape& t, Random&) {
             const size_t late = t.At(1, 1, 260, 3);
             const size_t split = LongPulseOf(t, 1, 1, 90);
             const size_t early = t.At(1, 0, 5, 4);
             Merge(t.pulses, late);
             Split(t.pulses, split);
             Merge(t.pulses, early);
         },
         BlockStatus::kConfirmed, BlockStatus::kRepaired, nullptr, {5, 90, 260}},
        {"clicks every few bytes in both copies", 300,
         [](Tape& t, Random&) {
             std::vector<size_t> at;
             for (size_t byte = 3; byte < 300; byte += 29) at.push_back(LongPulseOf(t, 1, 0, byte));
             for (size_t byte = 17; byte < 300; byte += 29) at.push_back(LongPulseOf(t, 1, 1, byte));
             std::sort(at.rbegin(), at.rend());
             for (size_t i : at) Split(t.pulses, i);
         },
         BlockStatus::kConfirmed, BlockStatus::kRepaired, nullptr, {3, 17, 32, 46, 264, 278}},
        {"a click in the first copy's last byte, where no start pulse follows", 300,
         [](Tape& t, Random&) {
             for (size_t bit = 1; bit <= 8; ++bit) {
                 if (t.pulses[t.At(1, 0, 301, bit)].x > 0.5f) {
                     Split(t.pulses, t.At(1, 0, 301, bit));
                     break;
                 }
             }
         },
         BlockStatus::kConfirmed, BlockStatus::kRepaired, nullptr, {}},
        {"the recording ends in the body's second copy", 300,
         [](Tape& t, Random&) { t.pulses.resize(t.At(1, 1, 100)); }, BlockStatus::kConfirmed,
         BlockStatus::kRepaired, nullptr, {100, 299}},
        {"the recording ends before the body's second copy", 300,
         [](Tape& t, Random&) { t.pulses.resize(t.At(1, 1, 0) - 3); }, BlockStatus::kConfirmed,
         BlockStatus::kOneCopy, nullptr, {}},
        {"the recording ends in the body's first copy", 300,
         [](Tape& t, Random&) { t.pulses.resize(t.At(1, 0, 100)); }, BlockStatus::kConfirmed,
         BlockStatus::kFailed, "the body's first copy breaks off at", {}},
        {"the recording ends after the header", 300,
         [](Tape& t, Random&) { t.pulses.resize(t.At(0, 1, 130) + 50); }, BlockStatus::kConfirmed,
         BlockStatus::kFailed, "the body's tape mark is not found: the recording ends", {}},
        {"the body's second copy unreadable throughout", 300,
         [](Tape& t, Random& r) {
             for (size_t i = t.At(1, 1, 0); i < t.At(1, 1, 302); ++i) t.pulses[i].x = static_cast<float>(2 * r.Uniform() - 0.5);
         },
         BlockStatus::kConfirmed, BlockStatus::kOneCopy, nullptr, {}},
        {"the header's first copy blurred throughout", 300,
         [](Tape& t, Random& r) {
             for (size_t i = t.At(0, 0, 0); i < t.At(0, 0, 130); ++i) Blur(t.pulses, i, r);
         },
         BlockStatus::kOneCopy, BlockStatus::kConfirmed, nullptr, {}},
        {"a lone copy with an unclear pulse is not trusted", 300,
         [](Tape& t, Random&) {
             t.pulses.resize(t.At(1, 1, 0) - 3);
             Across(t.pulses, t.At(1, 0, 150, 5), -0.15f);  // right side, margin 0.15
         },
         BlockStatus::kConfirmed, BlockStatus::kFailed, "not read clearly throughout", {}},
        {"two opposite errors in one copy cancel in the count", 300,
         [](Tape& t, Random&) {
             Across(t.pulses, t.At(1, 0, 30, t.BitWith(1, 30, 1)), 0.4f);
             Across(t.pulses, t.At(1, 0, 31, t.BitWith(1, 31, 0)), 0.4f);
         },
         BlockStatus::kConfirmed, BlockStatus::kFailed, "disagree", {}},
        {"opposite errors where the other copy is unreadable", 300,
         [](Tape& t, Random& r) {
             Across(t.pulses, t.At(1, 0, 30, t.BitWith(1, 30, 1)), 0.15f);
             Across(t.pulses, t.At(1, 0, 31, t.BitWith(1, 31, 0)), 0.15f);
             BlurBytes(t.pulses, t, 1, 1, {30, 31}, r);
         },
         BlockStatus::kConfirmed, BlockStatus::kFailed, "neither read clearly", {}},
        {"an empty body", 0, [](Tape&, Random&) {}, BlockStatus::kConfirmed, BlockStatus::kConfirmed, nullptr, {}},
        {"an empty body with its first copy cut short", 0,
         [](Tape& t, Random& r) { BlurBytes(t.pulses, t, 1, 0, {0, 1}, r); }, BlockStatus::kConfirmed,
         BlockStatus::kRepaired, nullptr, {}},
        // A 1 and a 0 pushed across: the other copy's readings would pass
        // the count as well, so a clear misreading in one copy where the
        // other read weakly could not be told from this; nothing is settled.
        // Weakened all one way in each copy, at different bytes: the other
        // copy's readings would change the count, so each byte is settled
        // by the copy that read it clearly.
        {"different bytes of each copy damaged", 300,
         [](Tape& t, Random&) {
             for (size_t byte : {10u, 11u, 200u}) Across(t.pulses, LongPulseOf(t, 1, 0, byte), 0.05f);
             for (size_t byte : {12u, 150u}) Across(t.pulses, LongPulseOf(t, 1, 1, byte), 0.05f);
             for (size_t byte : {18u, 19u}) Across(t.pulses, LongPulseOf(t, 0, 1, byte), 0.05f);
         },
         BlockStatus::kRepaired, BlockStatus::kRepaired, nullptr, {10, 11, 12, 150, 200}},
        {"bits of one copy pushed just across both ways", 300,
         [](Tape& t, Random&) {
             Across(t.pulses, LongPulseOf(t, 1, 0, 3), 0.05f);
             Across(t.pulses, t.At(1, 0, 50, t.BitWith(1, 50, 0)), 0.05f);
         },
         BlockStatus::kConfirmed, BlockStatus::kFailed, "in ways the checksum cannot tell apart", {}},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tape tape(c.bodyLength, ++seed);
        Random random(seed * 31);
        c.damage(tape, random);
        Retime(tape.pulses);
        const ReadResult result = ReadPulses(tape.pulses);
        ASSERT_EQ(result.programs.size(), 1u);
        const Program& program = result.programs[0];
        ExpectBlock(program.header, tape.header, c.header, c.cause);
        ExpectBlock(program.body, tape.body, c.body, c.cause);
        for (size_t offset : c.repairs) {
            EXPECT_TRUE(std::find(program.body.repairs.begin(), program.body.repairs.end(), offset) !=
                        program.body.repairs.end())
                << "byte " << offset << " not among the repairs";
        }
        EXPECT_EQ(program.Decoded(), c.header != BlockStatus::kFailed && c.body != BlockStatus::kFailed);
    }
}

TEST(ReaderBlocks, LayoutsTheLibraryAccepts) {
    struct Shape {
        uint16_t bodyLength;
        size_t headerGap;
        size_t bodyGap;
        size_t lead = 0;      // short pulses before each first copy
        size_t copyGap = 8;   // and between the copies
    };
    // The extremes are an empty body, the largest length 16 bits can hold, 300 short pulses before
    // and between the copies, and none at all, where the second copy follows with no gap.
    for (const Shape& shape : {Shape{300, 100, 100}, Shape{0, 100, 100}, Shape{65535, 1000, 500},
                               Shape{200, 1000, 500, 300, 300}, Shape{200, 1000, 500, 0, 0}}) {
        SCOPED_TRACE(shape.bodyLength);
        SCOPED_TRACE(shape.lead);
        Tape tape(shape.bodyLength, 5, shape.headerGap, shape.bodyGap, shape.lead, shape.copyGap);
        const ReadResult result = ReadPulses(tape.pulses);
        ASSERT_EQ(result.programs.size(), 1u);
        ExpectBlock(result.programs[0].header, tape.header, BlockStatus::kConfirmed, nullptr);
        ExpectBlock(result.programs[0].body, tape.body, BlockStatus::kConfirmed, nullptr);
    }
}

// Stray signal between programs: a few pulses of noise and a voice.
void AppendStray(std::vector<Pulse>& pulses, size_t count, Random& random) {
    // With x between -1 and 3 the pulses range from shorter than a short one to well beyond a long
    // one. Their start of 0 is a placeholder until Retime runs over the whole side.
    for (size_t i = 0; i < count; ++i) {
        pulses.push_back(MakePulse(0, static_cast<float>(4 * random.Uniform() - 1)));
    }
}

// Positions from a tape's At count from that tape's own first pulse, so its entry in offsets must
// be added to index the joined pulses. Damage has to go into the joined pulses, which are copies
// of the tapes' own.
struct Side {
    std::vector<Tape> tapes;
    std::vector<size_t> offsets;  // where each tape's pulses begin
    std::vector<Pulse> pulses;
};

// Three tapes one after another, with silence, noise and a voice between.
Side ThreeTapes() {
    Side side;
    Random random(77);
    const uint16_t lengths[] = {50, 400, 1};
    for (size_t i = 0; i < 3; ++i) {
        side.tapes.emplace_back(lengths[i], static_cast<uint32_t>(20 + i));
        if (i == 1) side.pulses.push_back(MakePulse(0, 2000));  // a second without signal
        if (i > 0) AppendStray(side.pulses, i == 1 ? 12 : 600, random);
        // Taken after the silence and stray pulses are in place, so it marks the tape's own first
        // gap pulse, against which the start times are checked.
        side.offsets.push_back(side.pulses.size());
        side.pulses.insert(side.pulses.end(), side.tapes[i].pulses.begin(), side.tapes[i].pulses.end());
    }
    Retime(side.pulses);
    return side;
}

TEST(ReaderBlocks, EveryProgramOnASideInTheOrderOfTheTape) {
    Side side = ThreeTapes();
    const ReadResult result = ReadPulses(side.pulses);
    ASSERT_EQ(result.programs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectBlock(result.programs[i].header, side.tapes[i].header, BlockStatus::kConfirmed, nullptr);
        ExpectBlock(result.programs[i].body, side.tapes[i].body, BlockStatus::kConfirmed, nullptr);
        EXPECT_NEAR(result.programs[i].startSeconds, side.pulses[side.offsets[i]].start, 0.01);
    }
    std::string notes;
    for (const auto& note : result.notes) notes += note.text + "\n";
    EXPECT_NE(notes.find("no signal from"), std::string::npos) << notes;
    EXPECT_NE(notes.find("stray signal from"), std::string::npos) << notes;

    // With the second argument set, reading ends with the first program although two more follow.
    const ReadResult first = ReadPulses(side.pulses, true);
    ASSERT_EQ(first.programs.size(), 1u);
    ExpectBlock(first.programs[0].body, side.tapes[0].body, BlockStatus::kConfirmed, nullptr);
}

TEST(ReaderBlocks, AProgramWhoseHeaderFailsInBothCopiesDoesNotStopTheRest) {
    Side side = ThreeTapes();
    Random random(5);
    const Tape& middle = side.tapes[1];
    for (int copy = 0; copy < 2; ++copy) {
        // Only the copies are scrambled. Gap and tape mark stay intact, so the program is still
        // found and must be listed as failed instead of vanishing from the result.
        for (size_t i = middle.At(0, copy, 0); i < middle.At(0, copy, 130); ++i) {
            side.pulses[side.offsets[1] + i].x = static_cast<float>(2 * random.Uniform() - 0.5);
        }
    }
    const ReadResult result = ReadPulses(side.pulses);
    ASSERT_EQ(result.programs.size(), 3u);
    ExpectBlock(result.programs[0].body, side.tapes[0].body, BlockStatus::kConfirmed, nullptr);
    ExpectBlock(result.programs[1].header, {}, BlockStatus::kFailed, "the header's");
    ExpectBlock(result.programs[1].body, {}, BlockStatus::kFailed, "the header failed");
    EXPECT_NEAR(result.programs[1].startSeconds, side.pulses[side.offsets[1]].start, 0.01);
    // The mark begins right after the gap, so adding the gap's length to the tape's offset gives
    // its first pulse. Its time is reported even though the header can't be read.
    EXPECT_NEAR(result.programs[1].header.markSeconds,
                side.pulses[side.offsets[1] + middle.layout.header.gap].start, 0.01);
    ExpectBlock(result.programs[2].header, side.tapes[2].header, BlockStatus::kConfirmed, nullptr);
    ExpectBlock(result.programs[2].body, side.tapes[2].body, BlockStatus::kConfirmed, nullptr);
    // The failed program's body is passed over, not taken for a program.
    std::string notes;
    for (const auto& note : result.notes) notes += note.text + "\n";
    EXPECT_NE(notes.find("stray signal"), std::string::npos) << notes;
}

TEST(ReaderBlocks, ClearlyReadBytesContradictAnotherImage) {
    Tape tape(200, 9);
    Random random(9);
    BlurBytes(tape.pulses, tape, 1, 0, {60}, random);
    BlurBytes(tape.pulses, tape, 1, 1, {60}, random);
    BlurBytes(tape.pulses, tape, 1, 0, {90}, random);
    const ReadResult result = ReadPulses(tape.pulses);
    ASSERT_EQ(result.programs.size(), 1u);
    const Program& program = result.programs[0];
    ASSERT_EQ(program.body.status, BlockStatus::kFailed);

    Bytes image = tape.header;
    image.insert(image.end(), tape.body.begin(), tape.body.end());
    EXPECT_TRUE(cassix::reader::ClearContradictions(program, image).empty());
    // What no copy confirms: the byte both copies blurred; the one the
    // second copy alone read clearly, framed from its start to its end, is.
    EXPECT_EQ(cassix::reader::UnconfirmedBytes(program, image), (std::vector<size_t>{128 + 60}));
    image[5] ^= 0x10;
    image[128 + 7] ^= 0x01;
    image[128 + 60] ^= 0xFF;  // read clearly by neither copy: no evidence
    image[128 + 90] ^= 0x40;  // by one copy only: that copy may be misframed
    EXPECT_EQ(cassix::reader::ClearContradictions(program, image), (std::vector<size_t>{5, 135}));
    EXPECT_EQ(cassix::reader::UnconfirmedBytes(program, image), (std::vector<size_t>{5, 135, 128 + 60, 128 + 90}));
}

}  // namespace

// A body belongs to the header before it only when nothing like another
// program lies between them. Here the first program's body was never
// recorded (a save stopped after its header) and the second program's
// header mark is lost in a dropout: the second program's body, of the same
// length, follows the first header with the second header's copies between.
TEST(ReaderBlocks, ABodyAfterAnotherProgramsHeaderCopiesIsNotTakenForThisOne) {
    Random random(91);
    const Tape first(300, 31);
    const Tape second(300, 32);
    // Keeps the first tape up to and including the pulse that closes its second header copy, so
    // nothing of its body is present.
    std::vector<Pulse> pulses(first.pulses.begin(),
                              first.pulses.begin() + static_cast<std::ptrdiff_t>(first.At(0, 1, 130) + 1));
    const size_t offset = pulses.size();
    pulses.insert(pulses.end(), second.pulses.begin(), second.pulses.end());
    // Scrambling starts at the first pulse behind the second header's gap, where its mark begins.
    // The header copies after it are what shows that the next body belongs to another program.
    const size_t markBegin = offset + second.layout.header.gap;
    for (size_t i = markBegin; i < markBegin + 80; ++i) pulses[i].x = static_cast<float>(2 * random.Uniform() - 0.5);
    Retime(pulses);
    const ReadResult result = ReadPulses(pulses);
    ASSERT_FALSE(result.programs.empty());
    ExpectBlock(result.programs[0].header, first.header, BlockStatus::kConfirmed, nullptr);
    EXPECT_EQ(result.programs[0].body.status, BlockStatus::kFailed) << "settled another program's body";
    // Whether the second program is also listed is left open. If any body is settled, it must be
    // the second's, since both are 300 bytes long and the length alone can't tell them apart.
    for (const Program& program : result.programs) {
        if (program.body.status != BlockStatus::kFailed) {
            EXPECT_EQ(program.body.bytes, second.body);
        }
    }
}

// A header whose body was never recorded, then silence where the next
// program's header was: the next body is not this header's. This one, of
// zeros, reads clean at the first header's length (its first byte and two
// zero checksum bytes), so only the silence parts them, and it must be seen
// where it is hard to: pulses lost near the end of the header's second copy
// let its framing run on past its end and over the silence; hiss in the
// gap after the silence leaves no run of clear pulses before the mark.
TEST(ReaderBlocks, ABodyAfterASilenceThatCouldHoldAHeaderIsNotJoined) {
    const Bytes header = cassix::tape::MakeHeader(1, 51);
    const Bytes zeros(3, 0);
    const cassix::tape::BlockLayout layout{300, 40, 40};
    const CopyPlaces places = PlacesOf({layout, {}}, 1);
    const size_t end = places.header[1] + 9 * 130;
    for (const bool hiss : {false, true}) {
        size_t settled = 0;
        for (size_t lost = 0; lost < (hiss ? 1 : 36); ++lost) {
            SCOPED_TRACE(testing::Message() << (hiss ? "hiss" : "lost ") << lost);
            Random random(lost);
            cassix::tape::Pulses kinds;
            cassix::tape::AppendBlock(kinds, header, layout);
            std::vector<Pulse> block;
            AppendKinds(block, kinds, random, kJitter);
            std::vector<Pulse> pulses;
            for (size_t i = 0; i < block.size(); ++i) {
                if (i < end - 50 || i >= end - 50 + lost) pulses.push_back(block[i]);
            }
            pulses.push_back(MakePulse(0, 4000));  // 1.8 s, room for a header's copies
            const size_t gap = pulses.size();
            kinds.clear();
            cassix::tape::AppendBlock(kinds, zeros, {500, 20, 20});
            cassix::tape::AppendPulses(kinds, 0, 8);
            AppendKinds(pulses, kinds, random, kJitter);
            // Short pulses all, none of them clear.
            for (size_t i = gap; hiss && i < gap + 500; ++i) pulses[i].x = i % 2 == 0 ? 0.35f : -0.35f;
            Retime(pulses);
            const ReadResult result = ReadPulses(pulses);
            ASSERT_FALSE(result.programs.empty());
            const Program& program = result.programs[0];
            // Where the lost pulses make the copies disagree, the header fails.
            if (program.header.status == BlockStatus::kFailed) continue;
            ExpectBlock(program.body, {}, BlockStatus::kFailed, "not joined to this header");
            ++settled;
        }
        EXPECT_GE(settled, hiss ? 1u : 20u);
    }
}

// After a stretch without signal, wherever it falls between the times the
// block stage keeps, a program's start is timed from the silence's end.
TEST(ReaderBlocks, AProgramAfterASilenceIsTimedExactly) {
    const Tape tape(20, 61);
    for (size_t before = 0; before < cassix::reader::PulseStore::kStride; ++before) {
        SCOPED_TRACE(before);
        Random random(before);
        std::vector<Pulse> pulses;
        for (size_t i = 0; i < before; ++i) pulses.push_back(MakePulse(0, 0));
        pulses.push_back(MakePulse(0, 4000));
        const size_t offset = pulses.size();
        pulses.insert(pulses.end(), tape.pulses.begin(), tape.pulses.end());
        Retime(pulses);
        const ReadResult result = ReadPulses(pulses);
        ASSERT_EQ(result.programs.size(), 1u);
        ExpectBlock(result.programs[0].body, tape.body, BlockStatus::kConfirmed, nullptr);
        EXPECT_NEAR(result.programs[0].startSeconds, pulses[offset].start, 0.01);
    }
}
