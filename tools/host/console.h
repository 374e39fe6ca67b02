// The program's terminal and standard input, which the two systems treat
// differently: console_posix.cpp and console_win32.cpp.
#pragma once

#include <string>

namespace cassix::host {

// True when standard error is a terminal a person watches.
bool StandardErrorIsTerminal();

// Copies standard input, as bytes, to a new file at path. False with a
// message when it cannot be read or written, or is a terminal.
bool SpoolStandardInput(const std::string& path, std::string& error);

}  // namespace cassix::host
