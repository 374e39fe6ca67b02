// The picture of an account: the envelope along the recording with what the
// reader found on it (gaps, tape marks, each copy and its checksum, every
// damage at its time), the speed along the same time axis, and the
// histogram of pulse durations with the decision boundary; written as SVG.
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cassix/tape_signal.h"
#include "words.h"

namespace cassix::report::picture {
namespace {

constexpr double kWidth = 1200;
constexpr double kHeight = 800;
constexpr double kMargin = 60;

constexpr Colour kInk{0.15, 0.15, 0.15};
constexpr Colour kWhite{1, 1, 1};
constexpr Colour kGrid{0.85, 0.85, 0.85};
constexpr Colour kEnvelope{0.25, 0.4, 0.7};
constexpr Colour kSignal{0.55, 0.65, 0.85};
constexpr Colour kGap{0.75, 0.75, 0.75};
constexpr Colour kMark{0.9, 0.55, 0.1};
constexpr Colour kGood{0.2, 0.65, 0.3};
constexpr Colour kBad{0.85, 0.15, 0.15};
constexpr Colour kMissing{0.55, 0.4, 0.75};
constexpr Colour kNote{0.4, 0.4, 0.4};

// A label's plate reaches this far around its text, and labels this far
// from the mark they name.
constexpr double kPad = 2;
constexpr double kOffset = 3;
constexpr double kLabelSize = 11;

// Advances of DejaVu Sans (Verdana's are within a few per cent), in
// thousandths of the font size, for the printable ASCII characters.
constexpr uint16_t kAdvance[95] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,  // space to /
    636, 636, 636, 636, 636, 636, 636, 636, 636, 636,                                // 0 to 9
    337, 337, 838, 838, 838, 531, 1000,                                              // : to @
    684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863,                 // A to M
    748, 787, 603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685,                 // N to Z
    390, 337, 390, 838, 500, 500,                                                    // [ to `
    613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974,                 // a to m
    634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525,                 // n to z
    636, 337, 636, 838,                                                              // { to ~
};
// Anything else, as wide as a letter of the widest scripts.
constexpr uint16_t kOtherAdvance = 1000;

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A panel: a rectangle of the picture with its axes' ranges.
struct Panel {
    double x, y, w, h;
    double x0, x1, y0, y1;
    double X(double value) const { return x + (value - x0) / (x1 - x0) * w; }
    double Y(double value) const { return y + h - (value - y0) / (y1 - y0) * h; }
};

void AddRect(Drawing& drawing, const Box& box, const Colour& fill, double opacity, std::string kind) {
    drawing.shapes.emplace_back(Rect{box, fill, opacity, {}, 0, std::move(kind)});
}

void AddLine(Drawing& drawing, double x1, double y1, double x2, double y2, const Colour& stroke, double width,
             std::string kind, double dash = 0) {
    drawing.shapes.emplace_back(Line{x1, y1, x2, y2, stroke, width, dash, std::move(kind)});
}

void AddText(Drawing& drawing, double x, double y, std::string text, double size, const Colour& fill,
             std::string kind, Anchor anchor = Anchor::kStart) {
    drawing.shapes.emplace_back(Text{x, y, std::move(text), size, fill, anchor, std::move(kind)});
}

// A label on a plate that keeps it legible over the envelope and the marks.
void AddPlateLabel(Drawing& drawing, const Box& box, std::string text, double size, const Colour& fill,
                   const std::string& kind) {
    AddRect(drawing, box, kWhite, 0.85, "plate " + kind);
    AddText(drawing, box.x + kPad, box.y + 0.95 * size, std::move(text), size, fill, "label " + kind);
}

// Labels in rows inside a panel, each beside the time it names (after it,
// or before it at the panel's right edge), in the first row where it covers
// no label already placed. Rows run down from the top or up from the foot.
class LabelRows {
public:
    LabelRows(const Panel& panel, double top, double bottom) : panel_(panel), top_(top), bottom_(bottom) {}

    bool Place(double at, std::string_view text, double size, bool fromTop, Box& placed) {
        const double height = 1.25 * size;
        const double width = TextWidth(text, size) + 2 * kPad;
        const double left = panel_.x + 1;
        const double right = panel_.x + panel_.w - 1;
        const double after = std::clamp(at + kOffset, left, std::max(left, right - width));
        const double before = std::clamp(at - kOffset - width, left, std::max(left, right - width));
        for (int row = 0;; ++row) {
            const double y = fromTop ? top_ + row * (height + 2) : bottom_ - height - row * (height + 2);
            if (y < top_ || y + height > bottom_) return false;
            for (const double x : {after, before}) {
                const Box box{x, y, width, height};
                if (std::none_of(boxes_.begin(), boxes_.end(), [&](const Box& other) { return box.Overlaps(other); })) {
                    boxes_.push_back(box);
                    placed = box;
                    return true;
                }
            }
        }
    }

private:
    Panel panel_;
    double top_, bottom_;
    std::vector<Box> boxes_;
};

// A round step for about count ticks over span.
double TickStep(double span, int count) {
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) return factor * power;
    }
    return 10.0 * power;
}

// The ticks of a range: whole multiples of its step, counted so that no
// rounding adds or loses the last.
std::vector<double> Ticks(double from, double to, int count) {
    const double step = TickStep(to - from, count);
    std::vector<double> ticks;
    for (double k = std::ceil(from / step - 1e-9); k <= std::floor(to / step + 1e-9); ++k) ticks.push_back(k * step + 0.0);
    return ticks;
}

double Crisp(double position) { return std::round(position) + 0.5; }

void Grid(Drawing& drawing, const Panel& panel) {
    for (double t : Ticks(panel.x0, panel.x1, 10)) {
        AddLine(drawing, Crisp(panel.X(t)), panel.y, Crisp(panel.X(t)), panel.y + panel.h, kGrid, 1, "grid");
    }
    for (double v : Ticks(panel.y0, panel.y1, 4)) {
        AddLine(drawing, panel.x, Crisp(panel.Y(v)), panel.x + panel.w, Crisp(panel.Y(v)), kGrid, 1, "grid");
    }
}

// The frame, the values along both axes and the panel's title.
void Axes(Drawing& drawing, const Panel& panel, std::string title, const std::string& xName, double xScale,
          const char* xFormat, const char* yFormat) {
    drawing.shapes.emplace_back(Rect{{panel.x + 0.5, panel.y + 0.5, panel.w, panel.h}, {}, 0, kInk, 1, "frame"});
    for (double t : Ticks(panel.x0, panel.x1, 10)) {
        AddText(drawing, panel.X(t), panel.y + panel.h + 15, Format(xFormat, t * xScale), 11, kInk, "tick x",
                Anchor::kMiddle);
    }
    for (double v : Ticks(panel.y0, panel.y1, 4)) {
        AddText(drawing, panel.x - 6, panel.Y(v) + 4, Format(yFormat, v), 11, kInk, "tick y", Anchor::kEnd);
    }
    AddText(drawing, panel.x, panel.y - 8, std::move(title), 14, kInk, "title");
    AddText(drawing, panel.x + panel.w, panel.y + panel.h + 30, xName, 11, kInk, "axis x", Anchor::kEnd);
}

void Span(Drawing& drawing, const Panel& panel, double from, double to, double top, double height,
          const Colour& colour, double opacity, std::string kind) {
    if (from < 0 || to <= from) return;
    AddRect(drawing, {panel.X(from), top, std::max(1.0, panel.X(to) - panel.X(from)), height}, colour, opacity,
            std::move(kind));
}

// Something the reader met at a time of the recording, marked and labelled.
struct Event {
    double from = 0, to = 0;
    std::string label;
    Colour colour;
    std::string kind;
};

std::string CopyPrefix(const char* block, size_t copy) {
    return std::string(block) + " copy " + std::to_string(copy + 1) + ": ";
}

// A damage marked and named in the account's own words.
Event FromDamage(const std::string& prefix, const reader::Damage& damage) {
    const bool cutOff = damage.kind == reader::DamageKind::kCutOff;
    return {damage.seconds, std::max(damage.seconds, damage.endSeconds),
            prefix + DamageWords(damage) + " at " + Seconds(damage.seconds), cutOff ? kMissing : kBad,
            std::string("damage ") + reader::DamageName(damage.kind)};
}

// What each copy of a block went through: the reader's own list where it
// has one, else what the copy's checksum and bytes tell.
void BlockEvents(const char* name, const reader::BlockAccount& block, double duration, std::vector<Event>& events) {
    for (size_t c = 0; c < block.copies.size(); ++c) {
        const reader::CopyAccount& copy = block.copies[c];
        const std::string prefix = CopyPrefix(name, c);
        if (!copy.damage.empty()) {
            for (const reader::Damage& damage : copy.damage) events.push_back(FromDamage(prefix, damage));
            continue;
        }
        const reader::CopyAccount& other = block.copies[1 - c];
        if (copy.startSeconds < 0 && other.startSeconds < 0) {
            // Neither copy: said once, after the mark that led to none.
            if (c == 0 && block.markSeconds >= 0) {
                events.push_back({block.markSeconds, block.markSeconds, std::string(name) + ": no copy after its tape mark",
                                  kMissing, "missing"});
            }
            continue;
        }
        if (copy.startSeconds < 0) {
            // Where the copy should have begun: after the first, or before
            // the second.
            const double at = c == 1 ? other.endSeconds : other.startSeconds;
            if (at >= 0) events.push_back({at, at, prefix + "not found", kMissing, "missing"});
            continue;
        }
        if (copy.checksum == reader::CopyChecksum::kBad) {
            const double at = DamageSeconds(block, c);
            if (at >= 0) events.push_back({at, at, prefix + "damaged near " + Seconds(at), kBad, "damage"});
        } else if (copy.checksum == reader::CopyChecksum::kMissing) {
            const double at = copy.endSeconds >= 0 ? copy.endSeconds : duration;
            events.push_back({at, at, prefix + "breaks off at " + Seconds(at), kMissing, "damage cut-off"});
        }
    }
}

// A note's words up to its first colon, when it runs long.
std::string NoteLabel(const std::string& text) {
    constexpr size_t kLong = 48;
    if (text.size() <= kLong) return text;
    const size_t colon = text.find(':');
    if (colon != std::string::npos && colon >= 10 && colon <= kLong) return text.substr(0, colon);
    size_t cut = kLong - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

std::vector<Event> Events(const reader::Account& account) {
    std::vector<Event> events;
    for (const reader::Program& program : account.programs) {
        BlockEvents("header", program.header, account.durationSeconds, events);
        BlockEvents("body", program.body, account.durationSeconds, events);
        // A body never met: where it should have followed its header.
        const reader::BlockAccount& body = program.body;
        if (!program.lost && body.markSeconds < 0 && body.copies[0].startSeconds < 0 && body.copies[1].startSeconds < 0) {
            const double after = std::max(program.header.copies[0].endSeconds, program.header.copies[1].endSeconds);
            if (after >= 0) events.push_back({after, after, "body not found", kMissing, "missing"});
        }
    }
    // A note at the time of a damage already marked says the same thing.
    const size_t marked = events.size();
    for (const reader::Note& note : account.notes) {
        const bool known = std::any_of(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(marked),
                                       [&](const Event& e) { return std::abs(e.from - note.seconds) < 0.05; });
        if (!known) events.push_back({note.seconds, note.seconds, NoteLabel(note.text), kNote, "note"});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.from < b.from; });
    return events;
}

void BlockCopies(Drawing& drawing, const Panel& panel, const reader::BlockAccount& block, double duration) {
    for (const reader::CopyAccount& copy : block.copies) {
        if (copy.startSeconds < 0) continue;
        const double end = copy.endSeconds >= 0 ? copy.endSeconds : duration;
        const char* checksum = reader::ChecksumName(copy.checksum);
        const Colour& colour = copy.checksum == reader::CopyChecksum::kOk    ? kGood
                               : copy.checksum == reader::CopyChecksum::kBad ? kBad
                                                                              : kMissing;
        Span(drawing, panel, copy.startSeconds, end, panel.y, panel.h, colour, 0.18, std::string("copy ") + checksum);
        // A bar along the top says the copy's checksum at a glance.
        Span(drawing, panel, copy.startSeconds, end, panel.y + 2, 8, colour, 0.9, std::string("bar ") + checksum);
    }
}

void Envelope(Drawing& drawing, const Panel& panel, const reader::Account& account) {
    const reader::Series& series = account.series;
    // One column of the panel per pixel, as high as the largest value the
    // column holds: an outline filled, so that it scales as one shape.
    Path envelope{{}, {}, 0, false, "envelope", kSignal, 1};
    const size_t count = series.envelope.size();
    bool open = false;
    const auto close = [&](double x) {
        if (open) envelope.steps.push_back({false, x, panel.Y(0)});
        open = false;
    };
    for (int column = 0; series.envelopeStep > 0 && column < static_cast<int>(panel.w); ++column) {
        const double from = panel.x0 + (panel.x1 - panel.x0) * column / panel.w;
        const double to = panel.x0 + (panel.x1 - panel.x0) * (column + 1) / panel.w;
        const size_t i0 = static_cast<size_t>(std::max(0.0, from / series.envelopeStep));
        const size_t i1 = std::min(count, static_cast<size_t>(std::max(0.0, std::ceil(to / series.envelopeStep))));
        const double x = panel.x + column;
        if (i0 >= i1) {
            close(x);
            continue;
        }
        float peak = 0;
        for (size_t i = i0; i < i1; ++i) peak = std::max(peak, series.envelope[i]);
        const double top = panel.Y(std::min(1.0, static_cast<double>(peak)));
        if (!open) envelope.steps.push_back({true, x, panel.Y(0)});
        open = true;
        envelope.steps.push_back({false, x, top});
        envelope.steps.push_back({false, x + 1, top});
    }
    close(panel.x + panel.w);
    if (!envelope.steps.empty()) drawing.shapes.emplace_back(std::move(envelope));

    // What the reader found, over the signal it found it in.
    for (const reader::Program& program : account.programs) {
        const double gapEnd = program.header.markSeconds >= 0 ? program.header.markSeconds : program.startSeconds;
        Span(drawing, panel, program.startSeconds, gapEnd, panel.y, panel.h, kGap, 0.35, "gap");
        if (program.body.markSeconds >= 0 && program.header.copies[1].endSeconds >= 0) {
            Span(drawing, panel, program.header.copies[1].endSeconds, program.body.markSeconds, panel.y, panel.h, kGap,
                 0.35, "gap");
        }
        BlockCopies(drawing, panel, program.header, account.durationSeconds);
        BlockCopies(drawing, panel, program.body, account.durationSeconds);
        for (const reader::BlockAccount* block : {&program.header, &program.body}) {
            if (block->markSeconds < 0) continue;
            const double x = panel.X(block->markSeconds);
            AddLine(drawing, x, panel.y, x, panel.y + panel.h, kMark, 2, "mark");
        }
    }

    // Every damage and note at its time: a dropout is often shorter than a
    // pixel, so each has a line as well as its span.
    const std::vector<Event> events = Events(account);
    for (const Event& event : events) {
        const double x = panel.X(event.from);
        if (panel.X(event.to) - x >= 1) {
            AddRect(drawing, {x, panel.y + 12, panel.X(event.to) - x, panel.h - 12}, event.colour, 0.3, event.kind + " span");
        }
        AddLine(drawing, x, panel.y + 12, x, panel.y + panel.h, event.colour, event.kind == "note" ? 1 : 2, event.kind,
                event.kind == "note" ? 2 : 4);
    }

    // The labels last, over everything: programs along the foot, events
    // from the top down, none over another.
    LabelRows rows(panel, panel.y + 13, panel.y + panel.h - 3);
    size_t unlabelled = 0;
    for (size_t i = 0; i < account.programs.size(); ++i) {
        const reader::Program& program = account.programs[i];
        std::string label = "program " + std::to_string(i + 1) + " at " + Seconds(program.startSeconds);
        if (program.header.status != reader::BlockStatus::kFailed) {
            label += ", " + std::to_string(tape::BodyLengthOf(program.header.bytes)) + " bytes";
        }
        label += program.Decoded() ? ", decoded" : ", failed";
        Box box;
        if (rows.Place(panel.X(program.startSeconds), label, 12, false, box)) {
            AddPlateLabel(drawing, box, std::move(label), 12, program.Decoded() ? kInk : kBad, "program");
        } else {
            ++unlabelled;
        }
    }
    for (const Event& event : events) {
        Box box;
        if (rows.Place(panel.X(event.from), event.label, kLabelSize, true, box)) {
            AddPlateLabel(drawing, box, event.label, kLabelSize, event.colour, event.kind);
        } else {
            ++unlabelled;
        }
    }
    if (unlabelled > 0) {
        AddText(drawing, panel.x + panel.w, panel.y - 8,
                std::to_string(unlabelled) + (unlabelled == 1 ? " mark" : " marks") + " left unlabelled for room", 11,
                kInk, "unlabelled", Anchor::kEnd);
    }
}

void Speed(Drawing& drawing, const Panel& panel, const reader::Series& series) {
    AddLine(drawing, panel.x, panel.Y(1.0), panel.x + panel.w, panel.Y(1.0), kGap, 1, "nominal");
    Path path{{}, kEnvelope, 1.5, true, "speed", {}, 0};
    bool drawing_ = false;
    for (size_t i = 0; i < series.speed.size(); ++i) {
        const double value = series.speed[i];
        if (value <= 0) {
            drawing_ = false;
            continue;
        }
        const double x = panel.X((static_cast<double>(i) + 0.5) * series.speedStep);
        const double y = panel.Y(std::clamp(value, panel.y0, panel.y1));
        // A run's first point twice, so that a lone one shows as a dot.
        if (!drawing_) path.steps.push_back({true, x, y});
        path.steps.push_back({false, x, y});
        drawing_ = true;
    }
    if (!path.steps.empty()) drawing.shapes.emplace_back(std::move(path));
}

void Histogram(Drawing& drawing, const Panel& panel, const reader::Account& account) {
    const reader::Series& series = account.series;
    for (size_t i = 0; i < series.durations.size(); ++i) {
        if (series.durations[i] == 0) continue;
        const double from = static_cast<double>(i) * series.histogramStep;
        if (from > panel.x1) break;
        const double value = std::log10(1.0 + series.durations[i]);
        const double left = panel.X(from);
        const double right = panel.X(std::min(panel.x1, from + series.histogramStep));
        AddRect(drawing, {left, panel.Y(value), std::max(1.0, right - left), panel.Y(0) - panel.Y(value)}, kEnvelope, 1,
                "bin");
    }
    const double boundary = account.pulses.boundarySeconds;
    if (boundary > 0 && boundary <= panel.x1) {
        const double x = panel.X(boundary);
        AddLine(drawing, x, panel.y, x, panel.y + panel.h, kBad, 2, "boundary", 6);
        const std::string label = "boundary " + Format("%.3f ms", boundary * 1000);
        LabelRows rows(panel, panel.y + 4, panel.y + panel.h - 4);
        Box box;
        if (rows.Place(x, label, kLabelSize, true, box)) AddPlateLabel(drawing, box, label, kLabelSize, kBad, "boundary");
    }
}

// The legend: a swatch for each kind of thing the envelope's panel shows.
void Legend(Drawing& drawing, double x, double y) {
    struct Entry {
        Colour colour;
        const char* name;
        bool line;
    };
    const Entry entries[] = {{kGap, "gap", false},
                             {kMark, "tape mark", true},
                             {kGood, "copy, checksum ok", false},
                             {kBad, "copy, checksum bad", false},
                             {kMissing, "copy, checksum missing (cut off)", false},
                             {kBad, "damage", true},
                             {kNote, "note", true}};
    for (const Entry& entry : entries) {
        if (entry.line) {
            AddLine(drawing, x + 7, y - 11, x + 7, y + 1, entry.colour, 2, "legend swatch");
        } else {
            AddRect(drawing, {x, y - 10, 14, 10}, entry.colour, 0.9, "legend swatch");
        }
        AddText(drawing, x + 18, y, entry.name, 11, kInk, "legend");
        x += 18 + TextWidth(entry.name, 11) + 16;
    }
}

}  // namespace

double TextWidth(std::string_view text, double size) {
    // Each advance to the whole pixel above it: a renderer that hints its
    // glyphs rounds each to a pixel, and one that does not never needs more.
    const auto advance = [&](uint16_t thousandths) { return std::ceil(thousandths * size / 1000 - 1e-9); };
    double width = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127) {
            width += advance(kAdvance[byte - 32]);
        } else if ((byte & 0xC0) != 0x80) {
            // A character's first byte (continuation bytes add nothing).
            width += advance(kOtherAdvance);
        }
    }
    return width;
}

Drawing Draw(const Recording& recording, const reader::Account& account) {
    Drawing drawing{kWidth, kHeight, {}, {}};
    AddRect(drawing, {0, 0, kWidth, kHeight}, kWhite, 1, "background");
    const bool decoded = Decoded(account);
    const std::string verdict = decoded ? "decoded" : "failed";
    const std::string name = ValidUtf8(recording.path);
    AddText(drawing, kMargin, 26, name.empty() ? verdict : name + ": " + verdict, 16, kInk, "title");
    drawing.description = (name.empty() ? std::string("the recording") : name) + ", " + verdict +
                          ": its envelope with what the reader found, its speed and its pulse durations";
    Legend(drawing, kMargin, 48);

    const double duration = std::max(account.durationSeconds, 1e-3);
    const double plotWidth = kWidth - 2 * kMargin;
    const Panel envelope{kMargin, 80, plotWidth, 290, 0, duration, 0, 1};
    Grid(drawing, envelope);
    Envelope(drawing, envelope, account);
    Axes(drawing, envelope, "envelope, with gaps, tape marks, block copies and damage", "seconds", 1, "%g", "%.2g");

    double low = 0.9;
    double high = 1.1;
    for (float value : account.series.speed) {
        if (value <= 0) continue;
        low = std::min(low, std::floor(static_cast<double>(value) * 20 - 1) / 20);
        high = std::max(high, std::ceil(static_cast<double>(value) * 20 + 1) / 20);
    }
    low = std::max(low, 0.0);
    const Panel speed{kMargin, 420, plotWidth, 110, 0, duration, low, high};
    Grid(drawing, speed);
    Speed(drawing, speed, account.series);
    Axes(drawing, speed, "speed (1.0: nominal) " + Format("mean %.3f", account.speed), "seconds", 1, "%g", "%.2f");

    double longest = 2.0 * std::max(account.pulses.longSeconds, 21.0 / 22050.0);
    double tallest = 1;
    for (const uint32_t count : account.series.durations) tallest = std::max(tallest, std::log10(1.0 + count));
    const double binned = static_cast<double>(account.series.durations.size()) * account.series.histogramStep;
    if (binned > 0) longest = std::min(longest, binned);
    const Panel histogram{kMargin, 590, plotWidth, 160, 0, longest, 0, std::ceil(tallest)};
    Grid(drawing, histogram);
    Histogram(drawing, histogram, account);
    Axes(drawing, histogram, "pulse durations (whole pulse; count, log10 of 1 + n)", "milliseconds", 1000, "%.2f",
         "%.0f");
    return drawing;
}

}  // namespace cassix::report::picture

namespace cassix::report {

bool PictureAvailable(PictureFormat format) { return format == PictureFormat::kSvg || picture::PngAvailable(); }

bool Picture(const Recording& recording, const reader::Account& account, PictureFormat format,
             std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    const picture::Drawing drawing = picture::Draw(recording, account);
    if (format == PictureFormat::kPng) return picture::Png(drawing, bytes, error);
    const std::string svg = picture::Svg(drawing);
    bytes.assign(svg.begin(), svg.end());
    return true;
}

}  // namespace cassix::report
