// The copy loop both systems' SpoolStandardInput share, once standard input
// is in binary mode.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cassix::host::detail {

// Copies the stream to path in blocks of 64 KiB until a short read; the opened file is closed on
// every way out.
inline bool CopyStream(std::FILE* from, const std::string& path, std::string& error) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> to(std::fopen(path.c_str(), "wb"));
    if (!to) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), from);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, to.get()) != got) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        // A short count means the end or an error; ferror below tells which.
        if (got < buffer.size()) break;
    }
    if (std::ferror(from)) {
        error = "cannot read standard input";
        return false;
    }
    // release keeps Closer from closing the file twice, and the explicit close shows a failure of
    // the last buffered write.
    if (std::fclose(to.release()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace cassix::host::detail
