// The shapes of one of our SVG pictures, read back: each element with its
// class, its attributes and its text, so that a test can ask where a mark,
// a label or a tick is. Reads what our writer writes (one element a line,
// attributes in double quotes), not SVG at large.
#pragma once

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace cassix::testing {

struct SvgElement {
    std::string name;  // rect, line, path, text
    std::string kind;  // the class
    std::map<std::string, std::string> attributes;
    std::string text;  // a text element's content, as written (escaped)

    double Number(const std::string& attribute) const {
        const auto found = attributes.find(attribute);
        return found == attributes.end() ? 0.0 : std::stod(found->second);
    }
    bool Is(const std::string& wanted) const { return kind == wanted || kind.rfind(wanted + " ", 0) == 0; }
};

// By hand, not by std::regex, whose matcher recurses once a character and
// runs out of stack on an envelope's long path.
inline std::vector<SvgElement> SvgElements(const std::string& svg) {
    std::vector<SvgElement> elements;
    for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        SvgElement e;
        size_t i = at + 1;
        while (i < svg.size() && std::isalpha(static_cast<unsigned char>(svg[i]))) e.name += svg[i++];
        if (e.name != "rect" && e.name != "line" && e.name != "path" && e.name != "text") continue;
        for (;;) {
            while (i < svg.size() && svg[i] == ' ') ++i;
            if (i >= svg.size() || svg[i] == '/' || svg[i] == '>') break;
            const size_t equals = svg.find("=\"", i);
            const size_t close = equals == std::string::npos ? equals : svg.find('"', equals + 2);
            if (close == std::string::npos) return elements;
            e.attributes[svg.substr(i, equals - i)] = svg.substr(equals + 2, close - equals - 2);
            i = close + 1;
        }
        if (e.name == "text" && i < svg.size() && svg[i] == '>') {
            const size_t end = svg.find("</text>", i);
            if (end == std::string::npos) return elements;
            e.text = svg.substr(i + 1, end - i - 1);
        }
        e.kind = e.attributes["class"];
        elements.push_back(std::move(e));
    }
    return elements;
}

// The elements whose class is kind or begins with kind and a space.
inline std::vector<SvgElement> OfKind(const std::vector<SvgElement>& elements, const std::string& kind) {
    std::vector<SvgElement> found;
    for (const SvgElement& e : elements) {
        if (e.Is(kind)) found.push_back(e);
    }
    return found;
}

}  // namespace cassix::testing
