#include "common/paths.h"

#include "common/files.h"
#include "interface/extension.h"

namespace cassix::cli {

SplitPath SplitExtension(const std::string& path) {
    const size_t stem = StemLength(path);
    return {path.substr(0, stem), stem != path.size()};
}

bool WriteFileReplacing(const std::string& path, const void* data, size_t size, std::string& error) {
    Replacement file(path);
    if (file.ok() && file.Write(data, size) && file.Finish()) return true;
    error = file.error();
    return false;
}

}  // namespace cassix::cli
