// Command-line host: converts recordings to tape files through the library.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cassix.h"

namespace {

// Converts each recording named on the command line through one library call, with the same
// settings for all. Options end at the first argument without a leading dash, so an option after a
// recording is taken as a recording too. A failure is printed and the rest still run: the status
// is 0 when all converted, 1 when one failed, 2 for a usage error.
void Usage(FILE* out) {
    std::fputs(
        "usage: cassix [--auto] [--split] [--skip N] [--threshold N] RECORDING...\n"
        "Converts each recording to BASE.csx (and BASE_head.dat, BASE_body.dat with --split).\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    int32_t autoMode = 0;
    int32_t split = 0;
    int32_t skip = 6;
    int32_t threshold = 20;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const char* option = argv[first];
        if (std::strcmp(option, "--auto") == 0) {
            autoMode = 1;
        } else if (std::strcmp(option, "--split") == 0) {
            split = 1;
        } else if ((std::strcmp(option, "--skip") == 0 || std::strcmp(option, "--threshold") == 0) &&
                   first + 1 < argc) {
            // Stepping first here consumes the value, so the loop goes on behind it; text that is
            // no number reads as 0. The third character tells the two options apart, s or t.
            const int32_t value = static_cast<int32_t>(std::strtol(argv[++first], nullptr, 10));
            (option[2] == 's' ? skip : threshold) = value;
        } else if (std::strcmp(option, "--help") == 0) {
            Usage(stdout);
            return 0;
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (first == argc) {
        Usage(stderr);
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const uint32_t code = LoadCassix(argv[i], autoMode, 0, 0, split, 0, skip, threshold);
        if (code == 0) {
            std::printf("%s: converted\n", argv[i]);
            continue;
        }
        char text[256];
        const char* line = GetMessageString(code, text, sizeof text);
        std::fprintf(stderr, "%s: error %u: %s\n", argv[i], code, line != nullptr ? line : "unknown error");
        status = 1;
    }
    return status;
}
