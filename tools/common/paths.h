// The naming rule of the library (interface/extension.h), as the programs
// need it, and the programs' own way of writing a whole file.
#pragma once

#include <string>

namespace cassix::cli {

struct SplitPath {
    std::string base;  // the path without its extension
    bool hasExtension = false;
};

SplitPath SplitExtension(const std::string& path);

// Writes bytes to path through a Replacement (replacement.h), so that path
// never holds a half-written file. False with a message on failure.
bool WriteFileReplacing(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace cassix::cli
