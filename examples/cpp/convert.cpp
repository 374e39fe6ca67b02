// Converts recordings with the library, from C++: auto mode first, so that a
// recording of unknown polarity still decodes.
#include <array>
#include <iostream>
#include <string>

#include <cassix.h>

namespace {

std::string MessageFor(uint32_t code) {
    std::array<char, 256> text{};
    const char* line = GetMessageString(code, text.data(), static_cast<int32_t>(text.size()));
    return line != nullptr ? line : "(no text)";
}

}  // namespace

int main(int argc, char** argv) {
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        const uint32_t code = LoadCassix(argv[i], /*autoMode=*/1, 0, 0, /*splitOutput=*/0, 0,
                                         /*skipCount=*/6, /*threshold=*/20);
        if (code == CASSIX_ERROR_SUCCESS) {
            std::cout << argv[i] << ": converted\n";
        } else {
            std::cerr << argv[i] << ": error " << code << ": " << MessageFor(code) << '\n';
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
