// The picture of an account, drawn with cairo: the envelope along the
// recording with what the reader found on it, the speed along the same time
// axis, and the histogram of pulse durations with the decision boundary.
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "cassix/report.h"
#include "cassix/tape_signal.h"
#include "words.h"

namespace cassix::report {
namespace {

// Draws the account on one page of three panels stacked top to bottom, as PNG or SVG bytes.
// Picture creates the surface, Draw chooses each panel's place and axis ranges, and a function for
// each panel draws the data before Frame lays grid, ticks and titles over it. Panel turns seconds
// and values into pixels, so the drawing code stays in the units of the account. The cairo context
// carries colour, line width, font size and dashes from one call to the next, so functions set
// what they need and switch dashes off again. Drawing errors collect in the context and are
// checked once, after Draw.
constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr double kMargin = 60;

struct Colour {
    double r, g, b;
};
constexpr Colour kInk{0.15, 0.15, 0.15};
constexpr Colour kGrid{0.85, 0.85, 0.85};
// Colours the speed curve and the histogram bars; the envelope itself is drawn in kSignal.
constexpr Colour kEnvelope{0.25, 0.4, 0.7};
constexpr Colour kSignal{0.55, 0.65, 0.85};
constexpr Colour kGap{0.75, 0.75, 0.75};
constexpr Colour kMark{0.9, 0.55, 0.1};
constexpr Colour kGood{0.2, 0.65, 0.3};
constexpr Colour kBad{0.85, 0.15, 0.15};
constexpr Colour kBoundary{0.85, 0.15, 0.15};

// Cairo objects are reference counted: destroying one gives up the reference that its unique_ptr
// holds.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// A panel: a rectangle of the image with its axes' ranges.
struct Panel {
    // Top left corner and size in pixels.
    double x, y, w, h;
    // The data values at the left, right, bottom and top edges. Each pair must differ, because X
    // and Y divide by the difference; Draw picks its ranges so that they do.
    double x0, x1, y0, y1;
    double X(double value) const { return x + (value - x0) / (x1 - x0) * w; }
    // Cairo's y grows downwards, so the value is flipped: in a panel at y 70 with height 300,
    // value 0 lies at 370, 0.5 at 220 and 1 at 70. Neither X nor Y clamps, so callers limit values
    // that could leave the panel.
    double Y(double value) const { return y + h - (value - y0) / (y1 - y0) * h; }
};

void SetColour(cairo_t* cr, const Colour& colour, double alpha = 1.0) {
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

// x and y give the text's baseline, at its left end or, with right set, at its right end. The size
// is set before measuring, as the extents depend on it.
void Label(cairo_t* cr, double x, double y, const std::string& text, double size = 13, bool right = false) {
    cairo_set_font_size(cr, size);
    if (right) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text.c_str(), &extents);
        x -= extents.x_advance;
    }
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

// The format must take exactly one double; text beyond 63 characters is cut.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A round step for about count ticks over span.
double TickStep(double span, int count) {
    // The span must be above zero for the logarithm. A span of 47 with count 10 gives raw 4.7 and
    // power 1; 1 and 2 are too small, so the step is 5.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) return factor * power;
    }
    // For raw values above five times the power: 60 over 10 ticks gives 6, hence a step of 10.
    return 10.0 * power;
}

// Call it after the panel's data so that grid and border stay visible. xScale changes just the
// printed numbers, not the positions: with 1000, a tick at 0.0005 s reads 0.50.
void Frame(cairo_t* cr, const Panel& panel, const std::string& title, const std::string& xName, double xScale,
           const char* xFormat, const char* yFormat) {
    cairo_set_line_width(cr, 1);
    const double xStep = TickStep(panel.x1 - panel.x0, 10);
    // Starts at the first multiple of the step inside the range. The small allowance keeps the
    // last tick when repeated addition lands a hair above the edge.
    for (double t = std::ceil(panel.x0 / xStep) * xStep; t <= panel.x1 + 1e-12; t += xStep) {
        SetColour(cr, kGrid);
        // A line one pixel wide is sharp when centred on a pixel: 243.3 becomes 243.5, which
        // covers 243 to 244 instead of greying two columns.
        cairo_move_to(cr, std::round(panel.X(t)) + 0.5, panel.y);
        cairo_line_to(cr, std::round(panel.X(t)) + 0.5, panel.y + panel.h);
        cairo_stroke(cr);
        SetColour(cr, kInk);
        Label(cr, panel.X(t) - 10, panel.y + panel.h + 15, Format(xFormat, t * xScale), 11);
    }
    const double yStep = TickStep(panel.y1 - panel.y0, 4);
    for (double v = std::ceil(panel.y0 / yStep) * yStep; v <= panel.y1 + 1e-12; v += yStep) {
        SetColour(cr, kGrid);
        cairo_move_to(cr, panel.x, std::round(panel.Y(v)) + 0.5);
        cairo_line_to(cr, panel.x + panel.w, std::round(panel.Y(v)) + 0.5);
        cairo_stroke(cr);
        SetColour(cr, kInk);
        Label(cr, panel.x - 6, panel.Y(v) + 4, Format(yFormat, v), 11, true);
    }
    SetColour(cr, kInk);
    cairo_rectangle(cr, panel.x + 0.5, panel.y + 0.5, panel.w, panel.h);
    cairo_stroke(cr);
    Label(cr, panel.x, panel.y - 8, title, 14);
    Label(cr, panel.x + panel.w, panel.y + panel.h + 30, xName, 11, true);
}

void Span(cairo_t* cr, const Panel& panel, double from, double to, double top, double height, const Colour& colour,
          double alpha) {
    // A negative start means that the time is not known, and an empty or reversed range has
    // nothing to show.
    if (from < 0 || to <= from) return;
    SetColour(cr, colour, alpha);
    // At least one pixel wide, so that a short copy in a long recording does not vanish: with 1080
    // pixels for an hour, a pixel is over three seconds.
    cairo_rectangle(cr, panel.X(from), top, std::max(1.0, panel.X(to) - panel.X(from)), height);
    cairo_fill(cr);
}

void BlockMarks(cairo_t* cr, const Panel& panel, const reader::BlockAccount& block, double duration) {
    if (block.markSeconds >= 0) {
        SetColour(cr, kMark);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, panel.X(block.markSeconds), panel.y);
        cairo_line_to(cr, panel.X(block.markSeconds), panel.y + panel.h);
        cairo_stroke(cr);
    }
    for (size_t c = 0; c < block.copies.size(); ++c) {
        const reader::CopyAccount& copy = block.copies[c];
        if (copy.startSeconds < 0) continue;
        // A copy with a start but no known end is drawn to the end of the recording.
        const double end = copy.endSeconds >= 0 ? copy.endSeconds : duration;
        const bool good = copy.checksum == reader::CopyChecksum::kOk;
        // Faint, so that the envelope drawn earlier shows through. Any checksum state other than
        // kOk gets the bad colour, while the damage line further down is kept for kBad.
        Span(cr, panel, copy.startSeconds, end, panel.y, panel.h, good ? kGood : kBad, 0.18);
        // A bar along the top says the copy's checksum at a glance.
        Span(cr, panel, copy.startSeconds, end, panel.y + 2, 8, good ? kGood : kBad, 0.9);
        if (copy.checksum != reader::CopyChecksum::kBad) continue;
        // Where the copy went wrong: a dropout is often shorter than a pixel.
        const double at = DamageSeconds(block, c);
        // Negative when no place can be given for the damage; the copy then keeps its colour
        // without a line.
        if (at < 0) continue;
        SetColour(cr, kBad);
        cairo_set_line_width(cr, 2);
        const double dashes[] = {4, 3};
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_move_to(cr, panel.X(at), panel.y + 12);
        cairo_line_to(cr, panel.X(at), panel.y + panel.h);
        cairo_stroke(cr);
        // Dashes stay set in the context, so without this the lines drawn afterwards would be
        // dashed too.
        cairo_set_dash(cr, nullptr, 0, 0);
        Label(cr, panel.X(at) + 4, panel.y + 26, "damage " + Format("%.1f s", at), 11);
    }
}

void Envelope(cairo_t* cr, const Panel& panel, const reader::Account& account) {
    const reader::Series& series = account.series;
    SetColour(cr, kSignal);
    cairo_set_line_width(cr, 1);
    // One column of the panel per pixel: the largest value the column holds.
    const size_t count = series.envelope.size();
    for (int column = 0; column < static_cast<int>(panel.w); ++column) {
        // The stretch of time that this pixel column covers: 108 s over 1080 columns gives 0.1 s
        // each, or about ten values at a step of 0.01 s.
        const double from = panel.x0 + (panel.x1 - panel.x0) * column / panel.w;
        const double to = panel.x0 + (panel.x1 - panel.x0) * (column + 1) / panel.w;
        const size_t i0 = static_cast<size_t>(std::max(0.0, from / series.envelopeStep));
        // The start is rounded down and the end up, so neighbouring columns may share a value but
        // none falls between them, and a short peak is not lost. When values are sparser than
        // pixels, columns repeat them. The limit to count keeps the index inside the series.
        const size_t i1 = std::min(count, static_cast<size_t>(std::max(0.0, std::ceil(to / series.envelopeStep))));
        float peak = 0;
        for (size_t i = i0; i < i1; ++i) peak = std::max(peak, series.envelope[i]);
        // Past the end of the series, or with no series at all, the column stays blank.
        if (i0 >= i1) continue;
        const double top = panel.Y(std::min(1.0, static_cast<double>(peak)));
        cairo_move_to(cr, panel.x + column + 0.5, panel.Y(0));
        cairo_line_to(cr, panel.x + column + 0.5, top);
    }
    cairo_stroke(cr);
    // What the reader found, over the signal it found it in.
    for (const reader::Program& program : account.programs) {
        // Without a header mark the gap ends where it starts, and Span then draws nothing.
        const double gapEnd = program.header.markSeconds >= 0 ? program.header.markSeconds : program.startSeconds;
        Span(cr, panel, program.startSeconds, gapEnd, panel.y, panel.h, kGap, 0.35);
        // The second gap lies between the header's second copy and the body's mark, so it is drawn
        // only when both times are known.
        if (program.body.markSeconds >= 0 && program.header.copies[1].endSeconds >= 0) {
            Span(cr, panel, program.header.copies[1].endSeconds, program.body.markSeconds, panel.y, panel.h, kGap,
                 0.35);
        }
        BlockMarks(cr, panel, program.header, account.durationSeconds);
        BlockMarks(cr, panel, program.body, account.durationSeconds);
    }
    // Each program's number, time, body length and status at its start.
    for (size_t i = 0; i < account.programs.size(); ++i) {
        const reader::Program& program = account.programs[i];
        std::string label = "program " + std::to_string(i + 1) + " at " + Seconds(program.startSeconds);
        if (program.header.status != reader::BlockStatus::kFailed) {
            label += ", " + std::to_string(tape::BodyLengthOf(program.header.bytes)) + " bytes";
        }
        label += program.Decoded() ? ", decoded" : ", failed";
        SetColour(cr, program.Decoded() ? kInk : kBad);
        // Programs alternate between two rows so that close ones stay legible.
        Label(cr, panel.X(program.startSeconds) + 4, panel.y + panel.h - 10 - 16 * static_cast<double>(i % 2), label, 12);
    }
}

void Speed(cairo_t* cr, const Panel& panel, const reader::Series& series) {
    SetColour(cr, kInk, 0.5);
    cairo_set_line_width(cr, 1);
    // The nominal speed as a reference line; Draw keeps 1.0 within the panel's range.
    cairo_move_to(cr, panel.x, panel.Y(1.0));
    cairo_line_to(cr, panel.x + panel.w, panel.Y(1.0));
    cairo_stroke(cr);
    SetColour(cr, kEnvelope);
    cairo_set_line_width(cr, 1.5);
    // Whether the path has a point to continue from. A value of zero or below breaks the curve
    // rather than pulling it down: 1.0, 1.01, 0, 0.99 gives one segment, a break and a single dot.
    bool drawing = false;
    for (size_t i = 0; i < series.speed.size(); ++i) {
        const double value = series.speed[i];
        if (value <= 0) {
            drawing = false;
            continue;
        }
        // A value stands for its whole step and is placed in the middle: index 3 at a step of 0.5
        // s lies at 1.75 s.
        const double x = panel.X((static_cast<double>(i) + 0.5) * series.speedStep);
        const double y = panel.Y(std::clamp(value, panel.y0, panel.y1));
        if (drawing) {
            cairo_line_to(cr, x, y);
        } else {
            cairo_move_to(cr, x, y);
            // A tiny circle makes a lone value visible, since a move without a line strokes
            // nothing. The second move returns to the centre, where the next segment must begin.
            cairo_arc(cr, x, y, 0.5, 0, 2 * std::numbers::pi);
            cairo_move_to(cr, x, y);
        }
        drawing = true;
    }
    cairo_stroke(cr);
}

void Histogram(cairo_t* cr, const Panel& panel, const reader::Account& account) {
    const reader::Series& series = account.series;
    SetColour(cr, kEnvelope);
    for (size_t i = 0; i < series.durations.size(); ++i) {
        if (series.durations[i] == 0) continue;
        const double from = static_cast<double>(i) * series.histogramStep;
        // Bins run in order of duration, so the ones after this are off the panel as well.
        if (from > panel.x1) break;
        // A logarithm keeps rare durations visible beside common ones: 1 pulse gives 0.30, 999
        // give 3. Draw measures the tallest bar with the same formula, and the two must stay
        // alike.
        const double value = std::log10(1.0 + series.durations[i]);
        const double left = panel.X(from);
        const double right = panel.X(from + series.histogramStep);
        cairo_rectangle(cr, left, panel.Y(value), std::max(1.0, right - left), panel.Y(0) - panel.Y(value));
    }
    cairo_fill(cr);
    const reader::PulseStats& pulses = account.pulses;
    const auto line = [&](double seconds, const Colour& colour, const std::string& name) {
        // A boundary of zero or less, or one beyond the axis, gets neither line nor label.
        if (seconds <= 0 || seconds > panel.x1) return;
        SetColour(cr, colour);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, panel.X(seconds), panel.y);
        cairo_line_to(cr, panel.X(seconds), panel.y + panel.h);
        cairo_stroke(cr);
        Label(cr, panel.X(seconds) + 4, panel.y + 16, name, 11);
    };
    const double dashes[] = {6, 4};
    // Set outside the lambda, which strokes with whatever dash pattern the context holds.
    cairo_set_dash(cr, dashes, 2, 0);
    line(pulses.boundarySeconds, kBoundary, "boundary " + Format("%.3f ms", pulses.boundarySeconds * 1000));
    cairo_set_dash(cr, nullptr, 0, 0);
}

void Legend(cairo_t* cr, double x, double y) {
    const struct {
        Colour colour;
        const char* name;
    } entries[] = {{kGap, "gap"}, {kMark, "tape mark"}, {kGood, "copy, checksum ok"}, {kBad, "copy, checksum bad"}};
    for (const auto& entry : entries) {
        SetColour(cr, entry.colour, 0.9);
        cairo_rectangle(cr, x, y - 10, 14, 10);
        cairo_fill(cr);
        SetColour(cr, kInk);
        Label(cr, x + 18, y, entry.name, 11);
        cairo_text_extents_t extents;
        // Measures at the font size that Label has just set, so it must follow that call. The next
        // entry starts 16 pixels after this name ends.
        cairo_text_extents(cr, entry.name, &extents);
        x += 18 + extents.x_advance + 16;
    }
}

void Draw(cairo_t* cr, const Recording& recording, const reader::Account& account) {
    // A new image surface in this format is black, so the page is painted white first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Chosen once for the whole page; Label changes the size alone.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    SetColour(cr, kInk);
    const bool decoded = Decoded(account);
    Label(cr, kMargin, 26, recording.path + ": " + (decoded ? "decoded" : "failed"), 16);

    // Keeps the time axis from having no length when the recording is empty.
    const double duration = std::max(account.durationSeconds, 1e-3);
    const double plotWidth = kWidth - 2 * kMargin;
    const Panel envelope{kMargin, 70, plotWidth, 300, 0, duration, 0, 1};
    Envelope(cr, envelope, account);
    Frame(cr, envelope, "envelope, with gaps, tape marks and block copies", "seconds", 1, "%g", "%.2g");
    Legend(cr, kMargin + plotWidth - 480, 62);

    double low = 0.9;
    double high = 1.1;
    for (float value : account.series.speed) {
        if (value <= 0) continue;
        // Widens the range in steps of 0.05, with at least that much room beyond the value: 0.87
        // gives 16.4, down to 16, so 0.8; on the other side 1.13 gives 23.6, up to 24, so 1.2.
        low = std::min(low, std::floor(static_cast<double>(value) * 20 - 1) / 20);
        high = std::max(high, std::ceil(static_cast<double>(value) * 20 + 1) / 20);
    }
    // A very low speed can push the lower edge below zero: 0.03 would give -0.05.
    low = std::max(low, 0.0);
    const Panel speed{kMargin, 420, plotWidth, 110, 0, duration, low, high};
    Speed(cr, speed, account.series);
    Frame(cr, speed, "speed (1.0: nominal) " + Format("mean %.3f", account.speed), "seconds", 1, "%g", "%.2f");

    // Twice the long pulse leaves room to the right of its peak. The constant takes over when the
    // measured length is zero or shorter, which gives an axis of about 1.9 ms.
    double longest = 2.0 * std::max(account.pulses.longSeconds, 21.0 / 22050.0);
    // Starting at 1 gives the vertical axis a height even when no pulses were counted.
    double tallest = 1;
    for (size_t i = 0; i < account.series.durations.size(); ++i) {
        tallest = std::max(tallest, std::log10(1.0 + account.series.durations[i]));
    }
    // Ends the axis where the bins end; with no bins this is zero, and the next line puts in 2 ms
    // so that the panel still has a width.
    longest = std::min(longest, static_cast<double>(account.series.durations.size()) * account.series.histogramStep);
    if (longest <= 0) longest = 2e-3;
    const Panel histogram{kMargin, 590, plotWidth, 160, 0, longest, 0, std::ceil(tallest)};
    Histogram(cr, histogram, account);
    Frame(cr, histogram, "pulse durations (whole pulse; count, log10 of 1 + n)", "milliseconds", 1000, "%.2f",
          "%.0f");
}

// Cairo hands over the file in pieces and in order, so each is added at the end of the vector
// passed as closure.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool PicturesAvailable() { return true; }

bool Picture(const Recording& recording, const reader::Account& account, PictureFormat format,
             std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    // The SVG surface writes into bytes while it lives, so the vector must outlast it; the PNG is
    // drawn in memory and written at the end. Creation reports failure through the surface's
    // status, not through a null pointer.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        format == PictureFormat::kSvg ? cairo_svg_surface_create_for_stream(Append, &bytes, kWidth, kHeight)
                                      : cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
    cairo_status_t status = cairo_surface_status(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) {
        std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        Draw(context.get(), recording, account);
        // The context remembers its first error and ignores drawing after it, so one check covers
        // all of Draw.
        status = cairo_status(context.get());
    }
    if (status == CAIRO_STATUS_SUCCESS) {
        if (format == PictureFormat::kPng) {
            status = cairo_surface_write_to_png_stream(surface.get(), Append, &bytes);
        } else {
            // Finishing writes out the rest of the SVG. It has to come before the status is read
            // and the bytes are returned, or the document would lack its end and a late write
            // error would go unseen.
            cairo_surface_finish(surface.get());
            status = cairo_surface_status(surface.get());
        }
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot draw the picture: ") + cairo_status_to_string(status);
        bytes.clear();
        return false;
    }
    return true;
}

}  // namespace cassix::report
