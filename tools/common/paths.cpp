/*
 * Splits, joins and shows file names as strings, and writes a whole file in one call. Where the
 * backslash matters, BackslashSeparatesFolders decides, so the same code serves both systems.
 */
#include "common/paths.h"

#include "common/files.h"
#include "cassix/rules/naming.h"

namespace cassix::cli {

SplitPath SplitExtension(const std::string& path) {
    const size_t stem = rules::StemLength(path);
    return {path.substr(0, stem), stem != path.size()};
}

std::string ShownName(const std::string& name) {
    const bool backslashSeparates = BackslashSeparatesFolders();
    std::string shown;
    for (const char c : name) {
        // A plain char may be signed: a byte from 0x80 up would then be negative and pass for a
        // control character below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n': shown += "\\n"; continue;
            case '\t': shown += "\\t"; continue;
            case '\r': shown += "\\r"; continue;
            case '\\':
                shown += backslashSeparates ? "\\" : "\\\\";
                continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            // Three octal digits, the highest first: 0x1B becomes \033 and 0x7F becomes \177.
            const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                                  static_cast<char>('0' + (byte & 7)), '\0'};
            shown += octal;
        } else {
            shown += c;
        }
    }
    return shown;
}

bool WriteFileReplacing(const std::string& path, const void* data, size_t size, std::string& error) {
    Replacement file(path);
    // The first step that fails stops the chain and leaves its message in file.
    if (file.ok() && file.Write(data, size) && file.Finish()) return true;
    error = file.error();
    return false;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    const char separator = folder.find('/') == std::string::npos && BackslashSeparatesFolders() ? '\\' : '/';
    std::string joined = folder;
    // "C:" names a drive's current folder on Windows: a separator would make it its root.
    const bool ends = joined.empty() || joined.back() == '/' ||
                      (BackslashSeparatesFolders() && (joined.back() == '\\' || joined.back() == ':'));
    if (!ends) {
        joined += separator;
    }
    // Slashes inside name take the chosen separator too: on Windows "tapes" and "a/b" give
    // tapes\a\b.
    for (const char c : name) joined += c == '/' ? separator : c;
    return joined;
}

}  // namespace cassix::cli
