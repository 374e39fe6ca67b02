#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "host/console.h"
#include "host/console_common.h"

namespace cassix::host {

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool SpoolStandardInput(const std::string& path, std::string& error) {
    if (_isatty(_fileno(stdin)) != 0) {
        error = "standard input is a terminal, not a recording";
        return false;
    }
    // Text mode would turn every CR LF of the samples into LF.
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) {
        error = "cannot read standard input as bytes";
        return false;
    }
    return detail::CopyStream(stdin, path, error);
}

}  // namespace cassix::host
