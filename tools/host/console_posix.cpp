#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/console.h"
#include "host/stop_request.h"

namespace cassix::host {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool OpenStandardInput(std::string& error) {
    // A recording typed at the keyboard is a mistake, not a recording.
    if (::isatty(STDIN_FILENO) == 1) {
        error = "standard input is a terminal, not a recording";
        return false;
    }
    return true;
}

long ReadStandardInput(void* buffer, size_t size, std::string& error) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0) return static_cast<long>(got);
        // A worker's calls end at a stop signal instead of waiting on.
        if (errno == EINTR && !Interrupted()) continue;
        error = errno == EINTR ? "stopped by a signal" : std::string("cannot read standard input: ") + std::strerror(errno);
        return -1;
    }
}

}  // namespace cassix::host
