// Prints the DLL's text for a code, so that the tests of the Windows
// programs can expect the very line the programs print.
#include <cstdio>
#include <cstdlib>

#include "cassix.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char text[512];
    const char* line = GetMessageString(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)), text,
                                        static_cast<int32_t>(sizeof text));
    std::printf("%s\n", line != nullptr ? line : "");
    return 0;
}
