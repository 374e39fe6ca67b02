// The picture as a list of shapes: drawn once from the account, then
// written out as SVG by our own code (every build, the web page's and the
// Windows programs' included) or painted into a PNG where a raster library
// is at hand. Both outputs show the same drawing, so the layout (where each
// label goes, so that none covers another) is settled here, not by either.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cassix/report.h"

namespace cassix::report::picture {

struct Colour {
    double r = 0, g = 0, b = 0;
};

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    bool Overlaps(const Box& other) const {
        return x < other.x + other.w && other.x < x + w && y < other.y + other.h && other.y < y + h;
    }
};

// Each shape's kind is its SVG class: what a script or a test looks for
// ("plate", "legend", "tick x", "damage", ...).
struct Rect {
    Box box;
    Colour fill;
    double opacity = 1;  // 0: not filled
    Colour stroke;
    double strokeWidth = 0;  // 0: no outline
    std::string kind;
};

struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Colour stroke;
    double width = 1;
    double dash = 0;  // the length of a dash; 0: solid
    std::string kind;
};

struct Step {
    bool move = false;  // a pen lifted to here, else a line to here
    double x = 0, y = 0;
};

struct Path {
    std::vector<Step> steps;
    Colour stroke;
    double width = 1;    // 0: not stroked
    bool round = false;  // round ends, so that a lone point shows as a dot
    std::string kind;
    Colour fill;
    double fillOpacity = 0;  // 0: not filled; each run from a move is closed when filled
};

enum class Anchor : uint8_t { kStart, kMiddle, kEnd };

struct Text {
    double x = 0, y = 0;  // y is the baseline
    std::string text;     // UTF-8
    double size = 12;
    Colour fill;
    Anchor anchor = Anchor::kStart;
    std::string kind;
};

using Shape = std::variant<Rect, Line, Path, Text>;

struct Drawing {
    double width = 0, height = 0;
    std::string description;  // what the picture shows, for those who cannot see it
    std::vector<Shape> shapes;
};

// The fonts named in the SVG, widest first in the order a system has them;
// TextWidth's figures are those of the first.
inline constexpr const char* kFontFamily = "DejaVu Sans, Verdana, sans-serif";

// The advance of text at size in the widest of those fonts: layout must
// know how long a label is before any renderer has seen it.
double TextWidth(std::string_view text, double size);

Drawing Draw(const Recording& recording, const reader::Account& account);
std::string Svg(const Drawing& drawing);

// PNG where this build has a raster library.
bool PngAvailable();
bool Png(const Drawing& drawing, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace cassix::report::picture
