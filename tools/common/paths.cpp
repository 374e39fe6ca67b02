#include "common/paths.h"

#include "interface/extension.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace cassix::cli {

SplitPath SplitExtension(const std::string& path) {
    const size_t stem = StemLength(path);
    return {path.substr(0, stem), stem != path.size()};
}

std::string TemporaryFor(const std::string& path) { return path + ".part"; }

bool RenameIntoPlace(const std::string& temp, const std::string& path, std::string& error) {
    std::error_code code;
    std::filesystem::rename(temp, path, code);
    if (!code) return true;
    error = "cannot write " + path + ": " + code.message();
    std::remove(temp.c_str());
    return false;
}

bool WriteFileReplacing(const std::string& path, const void* data, size_t size, std::string& error) {
    const std::string temp = TemporaryFor(path);
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + path + ": " + std::strerror(written ? errno : writeErrno);
        std::remove(temp.c_str());
        return false;
    }
    return RenameIntoPlace(temp, path, error);
}

}  // namespace cassix::cli
