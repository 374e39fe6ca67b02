// The naming rule that the library and its programs share: a path's
// extension starts at the last dot of its last component, unless that dot is
// the component's first character; both '/' and '\' end a folder name, on
// every platform, so that a path means the same whichever system named it.
#pragma once

#include <cstddef>
#include <string_view>

namespace cassix {

// The length of path without its extension: path.size() when it has none.
inline size_t StemLength(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    return dot != std::string_view::npos && dot > componentStart ? dot : path.size();
}

}  // namespace cassix
