// Putting a finished file in place; system_posix.cpp and system_win32.cpp.
#pragma once

#include <string>

namespace cassix::host {

// Moves a file over target, replacing it, also across file systems (then by
// a copy beside the target that is renamed into place). False with a
// message on failure; the source is left as it was.
bool MoveReplacing(const std::string& from, const std::string& target, std::string& error);

}  // namespace cassix::host
