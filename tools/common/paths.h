// The extension rule of the library (cassix/rules/naming.h) as strings,
// and the programs' own ways of showing names, joining them and writing a
// whole file.
#pragma once

#include <string>

namespace cassix::cli {

struct SplitPath {
    std::string base;  // the path without its extension
    bool hasExtension = false;
};

SplitPath SplitExtension(const std::string& path);

// name as a report shows it: control characters as C escapes (\n, \t, or
// \ooo) and, where it is no folder separator, the backslash doubled, as
// `ls -b` does, so that a name cannot forge or break a report line.
std::string ShownName(const std::string& name);

// name inside folder, joined with the separator the folder is written with:
// '/' where it holds one, else, where a backslash separates folders
// (Windows), a backslash, so that a name the user wrote comes back in the
// user's own form. name may hold folders of its own, separated by '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

// Writes bytes to path through a Replacement (replacement.h), so that path
// never holds a half-written file. False with a message on failure.
bool WriteFileReplacing(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace cassix::cli
