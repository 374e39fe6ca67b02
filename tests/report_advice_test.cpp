// The advice's table against accounts that hold what a recording of each
// kind gives: the options each place spells, and the rows that rest on the
// reader's damage events (a sound card's lost buffers, the copy the damage
// is in), which recordings reach once the reader lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cassix/report.h"

namespace cassix {
namespace {

// Whether the advice holds the words, with the advice itself when it fails.
::testing::AssertionResult Says(const std::string& advice, const std::string& words) {
    if (advice.find(words) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << words << "\" is not in:\n" << advice;
}

std::string Joined(const std::vector<std::string>& sentences) {
    std::string text;
    for (const std::string& sentence : sentences) text += sentence + "\n";
    return text;
}

// A stereo recording with signal but no tape mark in it.
reader::Account Unmarked() {
    reader::Account account;
    account.rate = 44100;
    account.channels = 2;
    account.durationSeconds = 12;
    account.levels.peak = 0.5f;
    return account;
}

TEST(Advice, EachPlaceOffersOnlyItsOwnOptions) {
    const struct {
        report::Shown shown;
        int channel;
        bool searched;
        const char* says;
    } rows[] = {
        {report::Shown::kProgram, -1, false, "try --search, or --channel left or --channel right alone, or record again"},
        {report::Shown::kProgram, -1, true, "; try --channel left or --channel right alone, or record again"},
        {report::Shown::kProgram, 1, false, "on the right channel in 12.0 s of recording (the tape may be on the other): "
                                            "try --channel left, or the mix"},
        {report::Shown::kPackage, -1, false, "; try channel=\"left\" or channel=\"right\" alone, or record again"},
        {report::Shown::kPackage, 0, false, ": try channel=\"right\", or channel=\"mix\""},
        {report::Shown::kPage, -1, false, "; choose the left channel or the right channel alone, or record again"},
        {report::Shown::kPage, 0, false, ": choose the right channel, or the mix"},
    };
    for (const auto& row : rows) {
        report::Recording recording;
        recording.shown = row.shown;
        recording.channel = row.channel;
        recording.searched = row.searched;
        const std::string advice = Joined(report::Advice(recording, Unmarked()));
        EXPECT_TRUE(Says(advice, row.says)) << advice;
        if (row.shown != report::Shown::kProgram || row.searched) {
            EXPECT_FALSE(Says(advice, "--search"));
        }
        if (row.shown != report::Shown::kProgram) {
            EXPECT_FALSE(Says(advice, "--"));
        }
    }
}

// A program whose body failed, both copies' checksums bad; the copies run
// from 3.6 s to 7.7 s and from 7.7 s to 11.8 s.
reader::Account FailedBody() {
    reader::Account account = Unmarked();
    reader::Program program;
    program.startSeconds = 0.3;
    program.header.status = reader::BlockStatus::kConfirmed;
    program.body.markSeconds = 3.5;
    program.body.cause = "the body's copies disagree at 2 bytes that both read clearly";
    const double spans[2][2] = {{3.6, 7.7}, {7.7, 11.8}};
    for (size_t c = 0; c < 2; ++c) {
        reader::CopyAccount& copy = program.body.copies[c];
        copy.checksum = reader::CopyChecksum::kBad;
        copy.startSeconds = spans[c][0];
        copy.endSeconds = spans[c][1];
        copy.bytes.assign(600, reader::ByteReading{0, 0.5f, true, true});
    }
    account.programs.push_back(program);
    return account;
}

TEST(Advice, LostBuffersAreNamedFromTheReadersEvents) {
    reader::Account account = FailedBody();
    std::vector<reader::Damage>& damage = account.programs[0].body.copies[0].damage;
    damage.push_back({reader::DamageKind::kSlip, 4.2, 4.2, 80, 80, -3});
    damage.push_back({reader::DamageKind::kNoSignal, 6.1, 6.12, 400, 402, 0});
    const std::string advice = Joined(report::Advice({}, account));
    EXPECT_TRUE(Says(advice, "the sound card lost buffers while recording (2 gaps, at 4.2 s, 6.1 s): record again "
                                  "with a larger sound-card buffer and nothing else running"));
    // The damage is in the first copy: the second, whose checksum fails
    // too, is not named as damaged.
    EXPECT_TRUE(Says(advice, "the body's first copy has 3 pulses lost at 4.2 s; the body failed"));
    EXPECT_TRUE(Says(advice, "(the sound card lost buffers)"));
    EXPECT_FALSE(Says(advice, "second at"));
    EXPECT_FALSE(Says(advice, "clean the tape head"));

    // One stretch without signal is a dropout of the tape's, and the tape's
    // remedy stands.
    damage.pop_back();
    damage.front() = {reader::DamageKind::kNoSignal, 4.2, 4.25, 80, 86, 0};
    const std::string dropout = Joined(report::Advice({}, account));
    EXPECT_TRUE(Says(dropout, "the body's first copy has 50 ms without signal at 4.2 s"));
    EXPECT_TRUE(Says(dropout, "clean the tape head"));
    EXPECT_FALSE(Says(dropout, "sound card"));
}

// The reader's cut-off event says where a copy stopped: at the end of the
// recording, it was cut off by it; well before, the recording is whole.
TEST(Advice, ACutOffIsTheRecordingsEndOnlyAtTheEnd) {
    for (const double stopped : {11.79, 11.5}) {
        reader::Account account = FailedBody();
        reader::CopyAccount& second = account.programs[0].body.copies[1];
        second.checksum = reader::CopyChecksum::kMissing;
        second.damage.push_back({reader::DamageKind::kCutOff, stopped, stopped, 500, 599, 0});
        account.durationSeconds = 11.8;
        const std::string advice = Joined(report::Advice({}, account));
        if (stopped > 11.75) {
            EXPECT_TRUE(Says(advice, "record the tape to its end")) << stopped;
        } else {
            EXPECT_FALSE(Says(advice, "record the tape to its end")) << stopped;
        }
    }
}

}  // namespace
}  // namespace cassix
