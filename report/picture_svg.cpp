// The drawing as an SVG document, written by hand: no library, so that
// every build draws it, and each shape's kind becomes its class, so that a
// page's script and a test can find the legend, the axes and the labels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>

#include "picture.h"

namespace cassix::report::picture {
namespace {

// Two decimals at most: a hundredth of a pixel is finer than any screen.
std::string Number(double value) {
    if (!std::isfinite(value)) value = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string number = text;
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number == "-0" ? "0" : number;
}

std::string Hex(const Colour& colour) {
    const auto channel = [](double value) {
        return static_cast<unsigned>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(colour.r), channel(colour.g), channel(colour.b));
    return text;
}

// Text as XML character data or an attribute's value: valid UTF-8, the
// markup characters escaped, and the control characters XML cannot hold
// replaced (a file name may have any of them).
std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char c : ValidUtf8(text)) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    escaped += "\xEF\xBF\xBD";
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

void Attribute(std::string& svg, const char* name, const std::string& value) {
    svg += ' ';
    svg += name;
    svg += "=\"";
    svg += value;
    svg += '"';
}

void Attribute(std::string& svg, const char* name, double value) { Attribute(svg, name, Number(value)); }

void Open(std::string& svg, const char* element, const std::string& kind) {
    svg += '<';
    svg += element;
    if (!kind.empty()) Attribute(svg, "class", Escaped(kind));
}

// A shape's fill (none at opacity 0) and outline (none at width 0).
void Paint(std::string& svg, const Colour& fill, double opacity, const Colour& stroke, double width) {
    if (opacity > 0) {
        Attribute(svg, "fill", Hex(fill));
        if (opacity < 1) Attribute(svg, "fill-opacity", opacity);
    } else {
        Attribute(svg, "fill", "none");
    }
    if (width > 0) {
        Attribute(svg, "stroke", Hex(stroke));
        Attribute(svg, "stroke-width", width);
    }
}

void Write(std::string& svg, const Rect& rect) {
    Open(svg, "rect", rect.kind);
    Attribute(svg, "x", rect.box.x);
    Attribute(svg, "y", rect.box.y);
    Attribute(svg, "width", rect.box.w);
    Attribute(svg, "height", rect.box.h);
    Paint(svg, rect.fill, rect.opacity, rect.stroke, rect.strokeWidth);
    svg += "/>\n";
}

void Write(std::string& svg, const Line& line) {
    Open(svg, "line", line.kind);
    Attribute(svg, "x1", line.x1);
    Attribute(svg, "y1", line.y1);
    Attribute(svg, "x2", line.x2);
    Attribute(svg, "y2", line.y2);
    Attribute(svg, "stroke", Hex(line.stroke));
    Attribute(svg, "stroke-width", line.width);
    if (line.dash > 0) Attribute(svg, "stroke-dasharray", Number(line.dash) + " " + Number(line.dash * 0.75));
    svg += "/>\n";
}

void Write(std::string& svg, const Path& path) {
    Open(svg, "path", path.kind);
    std::string d;
    for (const Step& step : path.steps) {
        if (!d.empty()) d += ' ';
        d += step.move ? 'M' : 'L';
        d += Number(step.x) + ',' + Number(step.y);
    }
    Attribute(svg, "d", d);
    Paint(svg, path.fill, path.fillOpacity, path.stroke, path.width);
    if (path.round) {
        Attribute(svg, "stroke-linecap", "round");
        Attribute(svg, "stroke-linejoin", "round");
    }
    svg += "/>\n";
}

void Write(std::string& svg, const Text& text) {
    Open(svg, "text", text.kind);
    Attribute(svg, "x", text.x);
    Attribute(svg, "y", text.y);
    Attribute(svg, "font-size", text.size);
    Attribute(svg, "fill", Hex(text.fill));
    if (text.anchor == Anchor::kMiddle) Attribute(svg, "text-anchor", "middle");
    if (text.anchor == Anchor::kEnd) Attribute(svg, "text-anchor", "end");
    svg += '>';
    svg += Escaped(text.text);
    svg += "</text>\n";
}

}  // namespace

std::string Svg(const Drawing& drawing) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
    Attribute(svg, "width", drawing.width);
    Attribute(svg, "height", drawing.height);
    Attribute(svg, "viewBox", "0 0 " + Number(drawing.width) + " " + Number(drawing.height));
    Attribute(svg, "font-family", kFontFamily);
    Attribute(svg, "role", "img");
    Attribute(svg, "aria-label", Escaped(drawing.description));
    svg += ">\n";
    for (const Shape& shape : drawing.shapes) {
        std::visit([&](const auto& s) { Write(svg, s); }, shape);
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace cassix::report::picture
