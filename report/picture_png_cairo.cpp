// The drawing painted into a PNG with cairo: shape by shape, as the SVG
// has it, so that both files show the same picture.
#include <cairo.h>

#include <memory>
#include <variant>

#include "picture.h"

namespace cassix::report::picture {
namespace {

// Png makes one image surface and one context, and sends the shapes in list order to the Paint
// overload for each type, so later shapes cover earlier ones. The overloads share that context, so
// a path, dash, cap or join left behind would leak into the next shape. The finished surface then
// goes through Append into the caller's vector.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

void SetColour(cairo_t* cr, const Colour& colour, double opacity = 1.0) {
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, opacity);
}

void Paint(cairo_t* cr, const Rect& rect) {
    cairo_rectangle(cr, rect.box.x, rect.box.y, rect.box.w, rect.box.h);
    if (rect.opacity > 0) {
        SetColour(cr, rect.fill, rect.opacity);
        cairo_fill_preserve(cr);
    }
    if (rect.strokeWidth > 0) {
        SetColour(cr, rect.stroke);
        cairo_set_line_width(cr, rect.strokeWidth);
        cairo_stroke_preserve(cr);
    }
    // The preserving calls keep the path so that fill and outline can share it; it is dropped here
    // even when neither ran.
    cairo_new_path(cr);
}

void Paint(cairo_t* cr, const Line& line) {
    SetColour(cr, line.stroke);
    cairo_set_line_width(cr, line.width);
    if (line.dash > 0) {
        // A dash of 4 gives 4 drawn and 3 blank.
        const double dashes[] = {line.dash, line.dash * 0.75};
        cairo_set_dash(cr, dashes, 2, 0);
    }
    cairo_move_to(cr, line.x1, line.y1);
    cairo_line_to(cr, line.x2, line.y2);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

void Paint(cairo_t* cr, const Path& path) {
    cairo_set_line_width(cr, path.width);
    cairo_set_line_cap(cr, path.round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, path.round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    for (const Step& step : path.steps) {
        if (step.move) {
            cairo_move_to(cr, step.x, step.y);
        } else {
            cairo_line_to(cr, step.x, step.y);
        }
    }
    // Filling closes each run implicitly, while the stroke below leaves its ends open. Stroking
    // second keeps the line on top of the fill.
    if (path.fillOpacity > 0) {
        SetColour(cr, path.fill, path.fillOpacity);
        cairo_fill_preserve(cr);
    }
    if (path.width > 0) {
        SetColour(cr, path.stroke);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

void Paint(cairo_t* cr, const Text& text) {
    cairo_set_font_size(cr, text.size);
    double x = text.x;
    // cairo draws from the left end, so other anchors shift x by the measured advance: with x 100
    // and an advance of 40, kEnd starts at 60 and kMiddle at 80. The size must already be set, as
    // the extents depend on it.
    if (text.anchor != Anchor::kStart) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text.text.c_str(), &extents);
        x -= text.anchor == Anchor::kEnd ? extents.x_advance : extents.x_advance / 2;
    }
    SetColour(cr, text.fill);
    cairo_move_to(cr, x, text.y);
    cairo_show_text(cr, text.text.c_str());
}

// cairo may call this many times for one PNG, so each piece goes after the last.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool PngAvailable() { return true; }

bool Png(const Drawing& drawing, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    // Fractions of a pixel are cut off: a width of 640.9 gives 640. The surface starts black, so
    // any other background must come from a shape.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(drawing.width), static_cast<int>(drawing.height)));
    cairo_status_t status = cairo_surface_status(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) {
        std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        cairo_t* cr = context.get();
        // The first of the SVG's fonts, whose widths the layout assumed.
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        for (const Shape& shape : drawing.shapes) {
            // The overload is picked at compile time, so a new Shape alternative needs its own
            // Paint.
            std::visit([&](const auto& s) { Paint(cr, s); }, shape);
        }
        // A cairo context keeps its first error and ignores later drawing, so one check after the
        // loop covers every shape.
        status = cairo_status(cr);
    }
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png_stream(surface.get(), Append, &bytes);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot draw the picture: ") + cairo_status_to_string(status);
        // A failed write may already have appended some bytes.
        bytes.clear();
        return false;
    }
    return true;
}

}  // namespace cassix::report::picture
