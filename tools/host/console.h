// The program's terminal and standard input, which the two systems treat
// differently: console_posix.cpp and console_win32.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace cassix::host {

// True when standard error is a terminal a person watches.
bool StandardErrorIsTerminal();

// Makes standard input ready to be read as bytes. False with a message when
// it is a terminal or cannot be read as bytes.
bool OpenStandardInput(std::string& error);

// Reads up to size bytes of standard input as they come: the count, 0 at
// its end, -1 with a message when reading fails or a stop was asked for.
long ReadStandardInput(void* buffer, size_t size, std::string& error);

}  // namespace cassix::host
