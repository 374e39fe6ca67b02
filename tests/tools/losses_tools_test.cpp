// Losses that sound cards and tapes really make, through the cassix program
// with no options, as a user runs it, on a 1,000-byte body: a stretch
// without signal in one copy, buffers dropped, repeated or zeroed through
// the whole recording, a recorder's pause in a gap. Every one leaves each
// byte readable in at least one copy, so every one must give the exact
// image; where one copy lost a stretch, the report must say that the block
// was mended from the copies, not that both confirmed it. Then sides of
// several programs with whole blocks lost. Each case runs as the writer's
// own 8-bit square wave at 22,050 Hz and as a deck's playback at 44.1 kHz
// 16-bit stereo.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"
#include "dump_runner.h"
#include "dumps.h"
#include "side_runner.h"
#include "slips.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

constexpr uint16_t kBodyBytes = 1000;

struct Form {
    const char* name;
    bool native;
};

struct Loss {
    std::string name;
    std::vector<dumps::Damage> damage;
    // The block whose copy lost a stretch, whose report must say it was
    // mended: "header" or "body"; empty when any reading will do.
    std::string mended;
};

dumps::Dump DumpOf(const Form& form, const Loss& loss, uint32_t seed) {
    dumps::Dump dump;
    dump.bodyBytes = kBodyBytes;
    dump.seed = seed;
    dump.imageSeed = 500 + seed;
    dump.damage = loss.damage;
    dump.writerSamples = form.native;
    dump.format = form.native ? dumps::Wave8(22050, 1) : dumps::Wave16();
    return dump;
}

bool SaysMended(const std::string& report, const std::string& block) {
    return report.find(block + " repaired from both copies") != std::string::npos ||
           report.find(block + " read from its first copy alone") != std::string::npos ||
           report.find(block + " read from its second copy alone") != std::string::npos;
}

// Runs every loss on form, in parallel, and fails once for each loss not
// decoded to the exact image (or not reported as mended where it must be).
void ExpectEachDecoded(const Form& form, const std::vector<Loss>& losses) {
    TempDir dir;
    std::vector<std::string> failures(losses.size());
    ForEachInParallel(losses.size(), 0, [&](size_t i) {
        const Loss& loss = losses[i];
        const dumps::Dump dump = DumpOf(form, loss, static_cast<uint32_t>(i + 1));
        const std::string name = std::string(form.name) + "-" + loss.name;
        const DumpRun run = RunDump(dump, dir.path().string(), name, {}, HostProgram());
        const std::string report = ReportOf(run);
        const std::string what = name + " (" + dumps::Describe(dump.damage) + "): ";
        if (run.verdict != Verdict::kRight) {
            failures[i] = what + VerdictName(run.verdict) + ": " + report;
        } else if (!loss.mended.empty() && !SaysMended(report, loss.mended)) {
            failures[i] = what + "decoded, but the report does not say the " + loss.mended + " was mended: " + report;
        }
        std::error_code ignored;
        std::filesystem::remove(run.recording, ignored);
    });
    for (const std::string& failure : failures) {
        if (!failure.empty()) ADD_FAILURE() << failure;
    }
}

class Losses : public ::testing::TestWithParam<Form> {};

// 10 ms of complete silence, at ten places through each copy of the body
// (the checksum among them) and three in the header's first copy, at every
// pulse of a byte.
TEST_P(Losses, AStretchWithoutSignalInOneCopyIsMendedFromTheOther) {
    std::vector<Loss> losses;
    const size_t bodyBytes[] = {0, 104, 215, 330, 441, 560, 672, 789, 893, 1000};
    for (int copy = 0; copy < 2; ++copy) {
        for (size_t k = 0; k < std::size(bodyBytes); ++k) {
            dumps::Spot spot{1, copy, bodyBytes[k]};
            spot.pulse = static_cast<int>((4 * k + static_cast<size_t>(copy)) % 9);
            losses.push_back({"body" + std::to_string(copy + 1) + "-" + std::to_string(bodyBytes[k]),
                              {dumps::Silence(spot, 10)}, "body"});
        }
    }
    for (const size_t byte : {size_t{0}, size_t{60}, size_t{127}}) {
        dumps::Spot spot{0, 0, byte};
        spot.pulse = static_cast<int>(byte % 9);
        losses.push_back({"header1-" + std::to_string(byte), {dumps::Silence(spot, 10)}, "header"});
    }
    ExpectEachDecoded(GetParam(), losses);
}

TEST_P(Losses, SoundCardBufferFaultsThroughTheRecordingAreDecodedExactly) {
    std::vector<Loss> losses;
    const struct {
        double ms;  // 0: a single sample
        const char* name;
    } sizes[] = {{0.0, "1sample"}, {1.0, "1ms"}, {4.5, "4p5ms"}, {10.0, "10ms"}};
    for (const auto& [ms, size] : sizes) {
        losses.push_back({std::string("dropped-") + size, {dumps::BuffersDropped(ms)}, ""});
        // With this seed two repeated 1 ms buffers fall three bytes apart
        // in the two copies of the body (one pulse gained in each), and the
        // bytes between are in doubt in both: only the places of the two
        // moves that keep the copies alike read them.
        losses.push_back({std::string("repeated-") + size, {dumps::BuffersRepeated(ms)}, ""});
        losses.push_back({std::string("zeroed-") + size, {dumps::BuffersZeroed(ms)}, ""});
    }
    // And once, inside a byte of one copy.
    dumps::Spot body{1, 0, 300};
    body.pulse = 3;
    dumps::Spot header{0, 1, 50};
    header.pulse = 6;
    losses.push_back({"one-dropped-body", {dumps::SamplesDropped(body)}, ""});
    losses.push_back({"one-repeated-body", {dumps::SamplesRepeated(body)}, ""});
    losses.push_back({"one-dropped-header", {dumps::SamplesDropped(header)}, ""});
    losses.push_back({"one-repeated-header", {dumps::SamplesRepeated(header)}, ""});
    ExpectEachDecoded(GetParam(), losses);
}

TEST_P(Losses, APauseInTheBodysGapIsDecodedExactly) {
    const dumps::Spot gap = dumps::GapOf(0, 1);
    const std::vector<Loss> losses = {
        {"pause-hiss", {dumps::Pause(gap, 0.6, -44)}, ""},
        {"pause-lifted", {dumps::PauseLifted(gap, 0.6, -44)}, ""},
        {"pause-silent", {dumps::Pause(gap, 0.6, dumps::kSilent)}, ""},
    };
    ExpectEachDecoded(GetParam(), losses);
}

// Sides of several programs, every body of one length: a loss from one
// program's body to the next one's, of silence or of hiss, leaves the
// first header and the second body, which must not be written as a
// program; a header under noise loses its program, which must fail the
// run while the others are written; pauses between programs lose nothing,
// and neither does a program from another deck.
TEST_P(Losses, ProgramsOfASideAreNeverJoinedAcrossALossNorPassedOver) {
    const Form form = GetParam();
    const auto side = [&](size_t programs, uint16_t bodyBytes, std::vector<dumps::Damage> damage) {
        dumps::Dump dump;
        for (size_t k = 0; k < programs; ++k) {
            dumps::SideProgram program;
            program.image = tape::MakeHeader(bodyBytes, static_cast<uint32_t>(70 + k));
            const tape::Bytes body = tape::PatternBytes(bodyBytes, static_cast<uint32_t>(80 + k));
            program.image.insert(program.image.end(), body.begin(), body.end());
            dump.side.push_back(std::move(program));
        }
        dump.damage = std::move(damage);
        dump.writerSamples = form.native;
        dump.format = form.native ? dumps::Wave8(22050, 1) : dumps::Wave16();
        return dump;
    };
    // The middle program recorded on another deck: upside down, 9 dB
    // quieter and 2.5 % fast, under the tape's hiss (without it, the other
    // polarity reads the writer's pulses from their trailing runs). The
    // writer's own samples have no deck, so the native form plays the side
    // at its rate.
    const auto otherDeck = [&](dumps::Dump dump) {
        dump.side[1].inverted = true;
        dump.side[1].levelDb = -9;
        dump.side[1].speed = 1.025;
        dump.writerSamples = false;
        return dump;
    };
    struct SideCase {
        const char* name;
        dumps::Dump dump;
        SideExpectation expected;
    };
    const std::vector<SideCase> cases = {
        {"joined-across-silence", side(2, 600, {dumps::Silence(dumps::GapOf(0, 1), dumps::GapOf(1, 1))}), {true, {}}},
        {"joined-across-hiss", side(2, 600, {dumps::Burst(dumps::GapOf(0, 1), dumps::GapOf(1, 1), -44)}), {true, {}}},
        {"header-wiped", side(3, 300, {dumps::Burst(dumps::MarkOf(1, 0), dumps::GapOf(1, 1), 0)}), {true, {0, 2}}},
        {"pauses-between",
         side(3, 300, {dumps::Pause(dumps::GapOf(1, 0), 3, dumps::kSilent), dumps::Pause(dumps::GapOf(2, 0), 2, -44)}),
         {false, {0, 1, 2}}},
        {"middle-from-another-deck", otherDeck(side(3, 300, {dumps::WhiteNoise(20)})), {false, {0, 1, 2}}},
    };
    TempDir dir;
    std::vector<std::string> failures(cases.size());
    ForEachInParallel(cases.size(), 0, [&](size_t i) {
        const std::string name = std::string(form.name) + "-" + cases[i].name;
        const DumpRun run = RunDump(cases[i].dump, dir.path().string(), name, {}, HostProgram());
        const SideVerdict verdict = JudgeSide(cases[i].dump, cases[i].expected, run);
        if (verdict != SideVerdict::kRight) {
            failures[i] = name + " (" + dumps::Describe(cases[i].dump.damage) + "): " + SideVerdictName(verdict) + ": " +
                          ReportOf(run);
        }
        RemoveSideFiles(cases[i].dump, run);
    });
    for (const std::string& failure : failures) {
        if (!failure.empty()) ADD_FAILURE() << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Losses, ::testing::Values(Form{"native", true}, Form{"stereo", false}),
                         [](const ::testing::TestParamInfo<Form>& form) { return std::string(form.param.name); });

// Trials of the campaign aimed at slips that were once written as wrong
// images: in one copy a few pulses or a whole byte's worth lost or gained,
// the other copy's same bytes under noise. Those bytes are in neither copy:
// each must be an open failure that names the place, nothing written.
// - A copy framed from its second byte must not be moved back onto the
//   lead before it (native 3731); a second copy found where a first copy
//   in doubt ended, with no lead between, is in doubt too (stereo 7313,
//   12332).
// - A clear second copy found a byte early, which lost a byte's worth of
//   pulses later, ends where the layout puts an end: the first copy, which
//   gained as many under the noise, must not be moved onto its lead to
//   agree with it (native 26711).
// - Three pulses gained two bytes before a copy's end, every start pulse
//   after them long either way, and the checksum passing either way: the
//   last bytes' places are not certain from that copy alone (native 26697).
// - A pulse lost in a copy's first byte, after a long unexamined pulse
//   with no lead: framed from the unexamined pulse, the copy reads as if
//   the pulse had been lost in the mark, and its start is in doubt (stereo
//   36385, 37446, 39388, 33902).
// - A second copy right after a long pulse, the first copy unreadable, a
//   slip in a run of 0xFF: its start is in doubt (stereo 33259).
// - Values that all share their two leading bits, both copies' starts in
//   doubt: framed two pulses late, both copies read the same wrong bytes,
//   which another framing reads as well (native 47286).
TEST(SlipsUnderNoise, BytesInNeitherCopyAreAnOpenFailure) {
    const struct {
        size_t number;
        bool native;
        const char* named;  // where the report must say the block fails
    } trials[] = {{3731, true, "(the first at byte 0, "},
                  {7313, false, "read by neither copy (the first at byte "},
                  {12332, false, "(the first at byte 0, "},
                  {26711, true, "(the first at byte 289, "},
                  {26697, true, "(the first at the checksum, "},
                  {36385, false, "where its framing may have slipped (the first at byte 0, "},
                  {37446, false, "where its framing may have slipped (the first at byte 0, "},
                  {39388, false, "where its framing may have slipped (the first at byte 0, "},
                  {33902, false, "where its framing may have slipped (the first at byte 0, "},
                  {33259, false, "no place that its framing makes certain (the first at byte 0, "},
                  {47286, true, "as well framed from another pulse (the first at byte 0, "}};
    TempDir dir;
    for (const auto& [number, native, named] : trials) {
        const slips::Trial trial = slips::MakeTrial(number, native);
        const DumpRun run = RunDump(trial.dump, dir.path().string(), "slip-" + std::to_string(number), {}, HostProgram());
        EXPECT_EQ(run.verdict, Verdict::kFailed) << trial.what << ": " << VerdictName(run.verdict) << ": " << ReportOf(run);
        EXPECT_NE(ReportOf(run).find(named), std::string::npos) << trial.what << ": " << ReportOf(run);
    }
}

// One copy alone, which lost exactly one byte's pulses, is followed by a
// long pulse and a lead: framed to the block's length, its start pulses
// stay in line, its last byte reads as the long pulse and eight short ones
// (0x00), and its end lands in the lead, where the layout puts one. The
// body is made so that this reading passes the checksum too (a count of
// 257 ones; the lost byte holds two): only the end a byte away, which fits
// as well, shows the slip. An open failure, nothing written.
TEST(SlipsUnderNoise, AWholeByteLostWhereTheEndFitsAByteAwayFails) {
    for (const bool native : {true, false}) {
        tape::Bytes body = tape::PatternBytes(60, 7);
        const size_t lost = 30;
        body[lost] = 0x03;
        // Bring the count of ones to 257 by clearing or setting bits of
        // the other bytes, two bits of variety left in each.
        uint32_t ones = 0;
        for (const uint8_t byte : body) ones += static_cast<uint32_t>(std::popcount(byte));
        for (size_t k = 0; k < body.size() && ones != 257; ++k) {
            if (k == lost) continue;
            for (int bit = 0; bit < 8 && ones != 257; ++bit) {
                const uint8_t mask = static_cast<uint8_t>(1u << bit);
                if (ones > 257 && (body[k] & mask) != 0 && std::popcount(body[k]) > 2) {
                    body[k] = static_cast<uint8_t>(body[k] & ~mask);
                    --ones;
                } else if (ones < 257 && (body[k] & mask) == 0 && std::popcount(body[k]) < 6) {
                    body[k] = static_cast<uint8_t>(body[k] | mask);
                    ++ones;
                }
            }
        }
        ASSERT_EQ(ones, 257u);
        // The framed reading: the body without the lost byte, the first
        // checksum byte as its last, and (1, 0x00) as its checksum.
        tape::Bytes framed = body;
        framed.erase(framed.begin() + static_cast<std::ptrdiff_t>(lost));
        framed.push_back(0x01);
        uint32_t framedOnes = 0;
        for (const uint8_t byte : framed) framedOnes += static_cast<uint32_t>(std::popcount(byte));
        ASSERT_EQ(framedOnes, 0x0100u);

        dumps::Dump dump;
        dump.image = tape::MakeHeader(static_cast<uint16_t>(body.size()), 9);
        dump.image.insert(dump.image.end(), body.begin(), body.end());
        dump.layout.body.afterCopyLong = true;
        dump.layout.body.copyGap = 40;
        dump.writerSamples = native;
        dump.format = native ? dumps::Wave8(22050, 1) : dumps::Wave16();
        dumps::Spot at{1, 0, lost};
        dump.damage = {dumps::Slip(at, -9), dumps::Burst(dumps::Spot{1, 1, 0}, dumps::Spot{1, 1, body.size() + 2}, 0)};
        TempDir dir;
        const DumpRun run = RunDump(dump, dir.path().string(), native ? "native" : "stereo", {}, HostProgram());
        EXPECT_EQ(run.verdict, Verdict::kFailed) << dumps::Describe(dump.damage) << ": " << VerdictName(run.verdict) << ": "
                                                 << ReportOf(run);
    }
}

// The damage itself lands where and as it says, on the writer's square
// wave, whose every sample is known.
std::vector<float> Frames(std::vector<dumps::Damage> damage) {
    dumps::Dump dump;
    dump.bodyBytes = 600;
    dump.writerSamples = true;
    dump.damage = std::move(damage);
    return dumps::RenderFrames(dump);
}

TEST(LossGenerator, PlacesEachLossAsDescribed) {
    const std::vector<float> clean = Frames({});
    const dumps::Spot spot{1, 1, 50};

    // Silence: exactly 10 ms of zeros from the spot's pulse on, nothing
    // else touched.
    const std::vector<float> silent = Frames({dumps::Silence(spot, 10)});
    ASSERT_EQ(silent.size(), clean.size());
    std::vector<size_t> changed;
    for (size_t n = 0; n < clean.size(); ++n) {
        if (silent[n] != clean[n]) changed.push_back(n);
    }
    ASSERT_FALSE(changed.empty());
    EXPECT_LE(changed.back() - changed.front(), 221u);
    for (size_t n = changed.front(); n < changed.front() + 221; ++n) EXPECT_EQ(silent[n], 0.0f) << n;
    // The spot is the byte's start pulse in the second copy of the body:
    // past the middle of the body block, before its end.
    EXPECT_GT(changed.front(), clean.size() * 6 / 10);
    EXPECT_LT(changed.front(), clean.size() * 95 / 100);

    // A pause adds its length exactly, between the two blocks' marks.
    const std::vector<float> paused = Frames({dumps::Pause(dumps::GapOf(0, 1), 0.5, -44)});
    EXPECT_EQ(paused.size(), clean.size() + 11025);

    // Lost pulses shorten the recording by their lengths (a short pulse is
    // 11 samples, a long one 21); a slip of added pulses lengthens it.
    const size_t lost = clean.size() - Frames({dumps::Slip(spot, -3)}).size();
    EXPECT_TRUE(lost >= 33 && lost <= 63 && (lost - 33) % 10 == 0) << lost;
    EXPECT_EQ(Frames({dumps::Slip(spot, 4, 1)}).size(), clean.size() + 4 * 21);

    // One sample dropped at the spot: every sample before it as it was,
    // every one after it a sample early.
    const std::vector<float> cut = Frames({dumps::SamplesDropped(spot)});
    ASSERT_EQ(cut.size() + 1, clean.size());
    const size_t at = changed.front();
    EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(at), clean.begin()));
    EXPECT_TRUE(std::equal(cut.begin() + static_cast<std::ptrdiff_t>(at), cut.end(),
                           clean.begin() + static_cast<std::ptrdiff_t>(at + 1)));

    // Buffer faults every 2.5 to 4 s: a dropped buffer takes its samples
    // away, a repeated one adds them, a zeroed one keeps the length.
    const double seconds = static_cast<double>(clean.size()) / 22050;
    for (const double ms : {0.0, 4.5}) {
        SCOPED_TRACE(ms);
        const size_t buffer = ms == 0 ? 1 : static_cast<size_t>(std::lround(ms * 22.05));
        const size_t dropped = clean.size() - Frames({dumps::BuffersDropped(ms)}).size();
        const size_t repeated = Frames({dumps::BuffersRepeated(ms)}).size() - clean.size();
        for (const size_t delta : {dropped, repeated}) {
            EXPECT_EQ(delta % buffer, 0u);
            EXPECT_GE(static_cast<double>(delta / buffer), std::floor(seconds / 4.0));
            EXPECT_LE(static_cast<double>(delta / buffer), std::floor(seconds / 2.5) + 1);
        }
        EXPECT_EQ(Frames({dumps::BuffersZeroed(ms)}).size(), clean.size());
    }
}

}  // namespace
}  // namespace cassix::testing
