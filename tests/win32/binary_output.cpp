// Standard output in binary mode from the program's start: GoogleTest's list
// of tests and its reports then end their lines with LF alone, as on Linux,
// and CTest reads the names it discovers without a trailing CR.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

const int kStandardOutputMode = _setmode(_fileno(stdout), _O_BINARY);

}  // namespace
