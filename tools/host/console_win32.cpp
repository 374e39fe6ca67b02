#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/console.h"

namespace cassix::host {

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool OpenStandardInput(std::string& error) {
    if (_isatty(_fileno(stdin)) != 0) {
        error = "standard input is a terminal, not a recording";
        return false;
    }
    // Text mode would turn every CR LF of the samples into LF.
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) {
        error = "cannot read standard input as bytes";
        return false;
    }
    return true;
}

long ReadStandardInput(void* buffer, size_t size, std::string& error) {
    constexpr size_t kLargestRead = 1u << 30;
    const int got = _read(_fileno(stdin), buffer, static_cast<unsigned>(size < kLargestRead ? size : kLargestRead));
    if (got >= 0) return got;
    // The writing end of a pipe closed: the end of the recording.
    if (errno == EPIPE) return 0;
    error = std::string("cannot read standard input: ") + std::strerror(errno);
    return -1;
}

}  // namespace cassix::host
