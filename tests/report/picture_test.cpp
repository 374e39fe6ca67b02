// The picture is a function of the account: accounts built by hand, with
// damage that real tapes give (dropouts, slips, noise, a copy cut off),
// drawn as SVG and read back shape by shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cassix/report.h"
#include "svg_elements.h"

namespace cassix::testing {
namespace {

using reader::CopyChecksum;
using reader::DamageKind;

// Length in seconds of every account built here, and so the scale of X. The latest damage starts
// at 39.99 s and lasts 10 ms, ending exactly on it.
constexpr double kDuration = 40;
// The envelope's panel: 60 to 1140 across, 80 to 370 down, 0 to kDuration s.
constexpr double kLeft = 60, kRight = 1140, kTop = 80, kBottom = 370;
// One second is 1080 / 40 = 27 units across, so 10 s lies at 60 + 270 = 330, and a 10 ms dropout
// is only 0.27 of a unit wide.
double X(double seconds) { return kLeft + seconds / kDuration * (kRight - kLeft); }

// A start or end of -1 stands for a time that is not known. Each byte reads as 0, the value
// Program gives its blocks, so a copy disagrees with its block only where a test changes a byte.
reader::CopyAccount Copy(double start, double end, CopyChecksum checksum, size_t bytes) {
    reader::CopyAccount copy;
    copy.checksum = checksum;
    copy.startSeconds = start;
    copy.endSeconds = end;
    copy.bytes.assign(bytes, reader::ByteReading{0, 0.5f, true, true});
    return copy;
}

// A program at 1 s: a header confirmed at 5 s, a body of 1,000 bytes from
// 10 s whose first copy is bad and whose second is good.
reader::Program Program(double start = 1.0) {
    // Each second copy begins where the first ends. At the default start the body's copies run
    // from 10.1 s to 20.0 s and from 20.0 s to 29.9 s, and the tests below rely on those edges.
    reader::Program program;
    program.startSeconds = start;
    program.header.status = reader::BlockStatus::kConfirmed;
    program.header.markSeconds = start + 4.0;
    program.header.copies = {Copy(start + 4.1, start + 5.0, CopyChecksum::kOk, 128),
                             Copy(start + 5.0, start + 5.9, CopyChecksum::kOk, 128)};
    program.header.bytes.assign(128, 0);
    program.body.status = reader::BlockStatus::kRepaired;
    program.body.markSeconds = start + 9.0;
    program.body.copies = {Copy(start + 9.1, start + 19.0, CopyChecksum::kBad, 1000),
                           Copy(start + 19.0, start + 28.9, CopyChecksum::kOk, 1000)};
    program.body.bytes.assign(1000, 0);
    return program;
}

reader::Account Account(std::vector<reader::Program> programs) {
    reader::Account account;
    account.rate = 22050;
    account.channels = 1;
    account.durationSeconds = kDuration;
    account.pulses.shortSeconds = 11.0 / 22050;
    account.pulses.longSeconds = 21.0 / 22050;
    account.pulses.boundarySeconds = 16.0 / 22050;
    account.programs = std::move(programs);
    return account;
}

std::vector<SvgElement> Drawn(const reader::Account& account, const std::string& name = "tape.wav") {
    report::Recording recording;
    recording.path = name;
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
    // failure the caller goes on with whatever is in bytes.
    EXPECT_TRUE(report::Picture(recording, account, report::PictureFormat::kSvg, bytes, error)) << error;
    return SvgElements(std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> Texts(const std::vector<SvgElement>& elements, const std::string& kind) {
    std::vector<std::string> texts;
    for (const SvgElement& e : OfKind(elements, kind)) {
        if (e.name == "text") texts.push_back(e.text);
    }
    return texts;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The sign of pulses gives a slip's direction: -3 is labelled as 3 pulses lost, 1 as 1 pulse
// gained.
reader::Damage Damage(DamageKind kind, double seconds, double endSeconds, size_t first = 0, size_t last = 0,
                      int pulses = 0) {
    return {kind, seconds, endSeconds, first, last, pulses};
}

TEST(Picture, EachDamageIsMarkedAtItsTimeAndNamed) {
    reader::Program program = Program();
    // The dropouts last 10 ms and 500 ms, one narrower than a unit and one wider, which the span
    // check below depends on. The slip at 16.02 s shows that a mark keeps the exact time while its
    // label rounds to 16.0 s.
    program.body.copies[0].damage = {Damage(DamageKind::kNoSignal, 14.0, 14.01),
                                     Damage(DamageKind::kSlip, 16.02, 16.02, 300, 300, -3),
                                     Damage(DamageKind::kSlip, 17.5, 17.5, 400, 400, 1),
                                     Damage(DamageKind::kUnreadable, 18.2, 18.3, 700, 720),
                                     Damage(DamageKind::kNoSignal, 19.0, 19.5)};
    program.body.copies[1] = Copy(20.0, -1, CopyChecksum::kMissing, 1000);
    program.body.copies[1].damage = {Damage(DamageKind::kCutOff, 29.0, 29.0, 990, 999)};
    reader::Account account = Account({program});
    // The first note has the time of the dropout at 14.0 s and must not be drawn. The second
    // matches no damage and must be, with its label ending before the colon.
    account.notes = {{14.0, "no signal from 14.0 s to 14.0 s"},
                     {35.0, "stray signal from 35.0 s to 36.0 s passed over: 40 pulses that belong to no program"}};
    const std::vector<SvgElement> drawn = Drawn(account);

    const struct {
        double seconds;
        const char* kind;
        const char* label;
    } cases[] = {
        {14.0, "damage no-signal", "body copy 1: 10 ms without signal at 14.0 s"},
        {16.02, "damage slip", "body copy 1: 3 pulses lost at 16.0 s"},
        {17.5, "damage slip", "body copy 1: 1 pulse gained at 17.5 s"},
        {18.2, "damage unreadable", "body copy 1: bytes 700 to 720 not read clearly at 18.2 s"},
        {19.0, "damage no-signal", "body copy 1: 500 ms without signal at 19.0 s"},
        {29.0, "damage cut-off", "body copy 2: cut off by the end of the recording at 29.0 s"},
        {35.0, "note", "stray signal from 35.0 s to 36.0 s passed over"},
    };
    // Several marks can share a kind, as the two dropouts do, so one line within 0.01 of the
    // expected place is enough.
    for (const auto& c : cases) {
        const std::vector<SvgElement> marks = OfKind(drawn, c.kind);
        EXPECT_TRUE(std::any_of(marks.begin(), marks.end(),
                                [&](const SvgElement& e) { return e.name == "line" && std::abs(e.Number("x1") - X(c.seconds)) < 0.01; }))
            << c.label;
        EXPECT_TRUE(Has(Texts(drawn, "label " + std::string(c.kind)), c.label)) << c.label;
    }
    // A stretch wider than a pixel is shown as wide as it is.
    const std::vector<SvgElement> spans = OfKind(drawn, "damage no-signal span");
    // ASSERT, since spans[0] is read next. Only the 500 ms dropout earns a span, 0.5 * 27 = 13.5
    // units wide.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].Number("width"), X(19.5) - X(19.0), 0.01);
    // The reader's own list stands in for the guesses, and a note that
    // says the same as a damage is not said twice.
    const std::vector<SvgElement> damage = OfKind(drawn, "damage");
    // Five events on the first copy and one on the second. Counting only lines leaves out the
    // span, a further element of the same damage.
    EXPECT_EQ(std::count_if(damage.begin(), damage.end(), [](const SvgElement& e) { return e.name == "line"; }), 6);
    EXPECT_EQ(Texts(drawn, "label damage").size(), 6u);
    // Index 6 is the stray signal's row, so the table must keep it there. Comparing the whole list
    // also shows that the note at 14.0 s was left out.
    EXPECT_EQ(Texts(drawn, "label note"), std::vector<std::string>{cases[6].label});
}

TEST(Picture, AMissingCopyIsToldFromABadOne) {
    const struct {
        const char* name;
        reader::CopyAccount second;
        const char* label;
        // Where the missing copy's box must end: at the recording's end if the copy's own end is
        // -1, else at the copy's end. The row that was never found does not use it.
        double at;
    } cases[] = {
        {"cut off by the end", Copy(20.0, -1, CopyChecksum::kMissing, 1000), "body copy 2: breaks off at 40.0 s", kDuration},
        {"broken off", Copy(20.0, 27.0, CopyChecksum::kMissing, 1000), "body copy 2: breaks off at 27.0 s", 27.0},
        {"never found", Copy(-1, -1, CopyChecksum::kMissing, 0), "body copy 2: not found", 20.0},
    };
    for (const auto& c : cases) {
        reader::Program program = Program();
        // The bad copy read byte 300 as another value than the block's.
        program.body.copies[0].bytes[300].value = 7;
        program.body.copies[1] = c.second;
        const std::vector<SvgElement> drawn = Drawn(Account({program}));
        const std::vector<SvgElement> bad = OfKind(drawn, "copy bad");
        ASSERT_EQ(bad.size(), 1u) << c.name;
        EXPECT_NEAR(bad[0].Number("x"), X(10.1), 0.01) << c.name;
        EXPECT_NEAR(bad[0].Number("width"), X(20.0) - X(10.1), 0.01) << c.name;
        const std::vector<SvgElement> missing = OfKind(drawn, "copy missing");
        // Only a copy with a start can be placed in time, so the one never found must have no box,
        // though its label still appears.
        if (c.second.startSeconds >= 0) {
            ASSERT_EQ(missing.size(), 1u) << c.name;
            EXPECT_NEAR(missing[0].Number("x") + missing[0].Number("width"), X(c.at), 0.01) << c.name;
            EXPECT_EQ(OfKind(drawn, "bar missing").size(), 1u) << c.name;
        } else {
            EXPECT_TRUE(missing.empty()) << c.name;
        }
        // Where the bad copy went wrong, from its bytes, as the account
        // has no list of its damage.
        const std::vector<std::string> damage = Texts(drawn, "label damage");
        // Byte 300 of 1,000 lies 0.3 of the way through the copy: 10.1 + 0.3 * 9.9 = 13.07, shown
        // as 13.1 s.
        EXPECT_TRUE(Has(damage, "body copy 1: damaged near 13.1 s")) << c.name;
        const std::vector<std::string> labels = Texts(drawn, "label");
        EXPECT_TRUE(Has(labels, c.label)) << c.name;
        const std::vector<std::string> legend = Texts(drawn, "legend");
        for (const char* entry : {"copy, checksum ok", "copy, checksum bad", "copy, checksum missing (cut off)"}) {
            EXPECT_TRUE(Has(legend, entry)) << entry;
        }
    }
}

// Every label's plate, with the number of marks the picture says it left
// unlabelled.
struct Plates {
    std::vector<SvgElement> boxes;
    int unlabelled = 0;
};

Plates PlatesOf(const std::vector<SvgElement>& drawn) {
    Plates plates;
    plates.boxes = OfKind(drawn, "plate");
    // stoi takes the number at the head of the text and ignores what follows; without a number it
    // throws, which fails the test. No such text at all leaves the count at 0.
    for (const std::string& text : Texts(drawn, "unlabelled")) plates.unlabelled += std::stoi(text);
    return plates;
}

bool Overlap(const SvgElement& a, const SvgElement& b) {
    // The comparisons are strict, so plates that only share an edge do not overlap: one from 10 to
    // 15 and one from 15 to 20 pass.
    return a.Number("x") < b.Number("x") + b.Number("width") && b.Number("x") < a.Number("x") + a.Number("width") &&
           a.Number("y") < b.Number("y") + b.Number("height") && b.Number("y") < a.Number("y") + a.Number("height");
}

TEST(Picture, LabelsOfDamageCloseTogetherNeverCoverOneAnother) {
    // Each row crowds the labels in another way. Dropouts 20 ms apart are about half a unit from
    // each other, and a second program at 1.05 s starts 1.35 units after the first.
    const struct {
        const char* name;
        std::vector<double> first, second;  // damage times on each of the body's copies
        double secondProgram;               // a second program's start; 0: none
    } cases[] = {
        {"two dropouts 20 ms apart", {14.0, 14.02}, {}, 0},
        {"both copies damaged close together", {14.0, 14.05, 14.1, 14.15, 14.2, 14.25}, {14.1, 14.12, 14.3, 14.31, 14.5, 14.6}, 0},
        {"at the right edge", {39.9, 39.95, 39.99}, {39.97}, 0},
        {"at the left edge", {0.0, 0.01}, {0.02}, 1.05},
        {"more than there is room for", std::vector<double>(60, 17.0), {}, 0},
    };
    for (const auto& c : cases) {
        reader::Program program = Program();
        for (double t : c.first) program.body.copies[0].damage.push_back(Damage(DamageKind::kNoSignal, t, t + 0.01));
        for (double t : c.second) program.body.copies[1].damage.push_back(Damage(DamageKind::kSlip, t, t, 0, 0, -2));
        std::vector<reader::Program> programs{program};
        if (c.secondProgram > 0) programs.push_back(Program(c.secondProgram));
        const std::vector<SvgElement> drawn = Drawn(Account(programs));
        const Plates plates = PlatesOf(drawn);
        // Each event and each program has a label, or is counted as left out.
        const size_t labels = c.first.size() + c.second.size() + programs.size();
        // The first row gives 2 events, 1 program and the boundary, so 4; the left-edge row gives
        // 3 + 2 + 1 = 6. A label that is neither placed nor counted breaks the sum.
        EXPECT_EQ(plates.boxes.size() + static_cast<size_t>(plates.unlabelled), labels + 1) << c.name;  // and the boundary's
        for (size_t i = 0; i < plates.boxes.size(); ++i) {
            for (size_t j = i + 1; j < plates.boxes.size(); ++j) {
                EXPECT_FALSE(Overlap(plates.boxes[i], plates.boxes[j]))
                    << c.name << ": " << plates.boxes[i].kind << " at " << plates.boxes[i].Number("x") << ","
                    << plates.boxes[i].Number("y") << " and " << plates.boxes[j].kind << " at "
                    << plates.boxes[j].Number("x") << "," << plates.boxes[j].Number("y");
            }
            const SvgElement& box = plates.boxes[i];
            if (box.Is("plate boundary")) continue;
            EXPECT_GE(box.Number("x"), kLeft) << c.name;
            EXPECT_LE(box.Number("x") + box.Number("width"), kRight) << c.name;
            EXPECT_GE(box.Number("y"), kTop) << c.name;
            EXPECT_LE(box.Number("y") + box.Number("height"), kBottom) << c.name;
        }
        // The rows that must label everything have at most six events on the first copy. The row
        // with 60 must report some left out, so the count itself is exercised too.
        if (c.first.size() < 20) {
            EXPECT_EQ(plates.unlabelled, 0) << c.name;
        } else {
            EXPECT_GT(plates.unlabelled, 0) << c.name;
        }
    }
}

TEST(Picture, AxesCarryTheirValuesAtTheirPlaces) {
    const std::vector<SvgElement> drawn = Drawn(Account({Program()}));
    std::vector<double> seconds;
    // Ticks of the other x axes share this kind, so the height picks out the envelope's: 370 + 15
    // = 385.
    for (const SvgElement& tick : OfKind(drawn, "tick x")) {
        // The envelope's axis runs along its panel's foot.
        if (std::abs(tick.Number("y") - (kBottom + 15)) > 0.01) continue;
        seconds.push_back(std::stod(tick.text));
        EXPECT_NEAR(tick.Number("x"), X(seconds.back()), 0.01) << tick.text;
        // A tick written as -0 would read back as 0 and pass the number checks, so the sign is
        // looked for in the text.
        EXPECT_NE(tick.text.front(), '-');
    }
    EXPECT_EQ(seconds, (std::vector<double>{0, 5, 10, 15, 20, 25, 30, 35, 40}));
    const std::vector<std::string> names = Texts(drawn, "axis x");
    EXPECT_EQ(names, (std::vector<std::string>{"seconds", "seconds", "milliseconds"}));
    const std::vector<std::string> levels = Texts(drawn, "tick y");
    EXPECT_TRUE(Has(levels, "0") && Has(levels, "0.5") && Has(levels, "1"));
}

TEST(Picture, ANameOfAnyBytesIsWrittenAsValidText) {
    // Besides markup characters the name holds the control byte 01, which XML 1.0 does not allow,
    // and the byte ff, which never occurs in UTF-8.
    const std::vector<SvgElement> drawn = Drawn(Account({Program()}), "a<b>&\"c\x01\xff.wav");
    const std::vector<std::string> titles = Texts(drawn, "title");
    ASSERT_FALSE(titles.empty());
    // Each of the two bad bytes becomes its own U+FFFD, EF BF BD in UTF-8. The entities are
    // compared in their escaped form.
    EXPECT_EQ(titles.front(), "a&lt;b&gt;&amp;&quot;c\xEF\xBF\xBD\xEF\xBF\xBD.wav: decoded");
}

}  // namespace
}  // namespace cassix::testing
