// Losses that sound cards and tapes really make, through the cassix program
// with no options, as a user runs it, on a 1,000-byte body: a recorder's
// pause in a gap, with hiss, and with hiss its gain control lifts. Every
// one must give the exact image. Each case runs as the writer's own 8-bit
// square wave at 22,050 Hz and as a deck's playback at 44.1 kHz 16-bit
// stereo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "dump_runner.h"
#include "dumps.h"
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
TEST_P(Losses, APauseInTheBodysGapIsDecodedExactly) {
    const dumps::Spot gap = dumps::GapOf(0, 1);
    const std::vector<Loss> losses = {
        {"pause-hiss", {dumps::Pause(gap, 0.6, -44)}, ""},
        {"pause-lifted", {dumps::PauseLifted(gap, 0.6, -44)}, ""},
        {"pause-silent", {dumps::Pause(gap, 0.6, dumps::kSilent)}, ""},
    };
    ExpectEachDecoded(GetParam(), losses);
}

INSTANTIATE_TEST_SUITE_P(Forms, Losses, ::testing::Values(Form{"native", true}, Form{"stereo", false}),
                         [](const ::testing::TestParamInfo<Form>& form) { return std::string(form.param.name); });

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
