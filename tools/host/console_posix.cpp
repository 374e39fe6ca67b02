#include <unistd.h>

#include "host/console.h"
#include "host/console_common.h"

namespace cassix::host {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool SpoolStandardInput(const std::string& path, std::string& error) {
    // A recording typed at the keyboard is a mistake, not a recording.
    if (::isatty(STDIN_FILENO) == 1) {
        error = "standard input is a terminal, not a recording";
        return false;
    }
    return detail::CopyStream(stdin, path, error);
}

}  // namespace cassix::host
