// The RIFF chunk walk on any bytes at all. The bytes are copied into a block
// of exactly their size, so a read one past the end is caught by the address
// sanitizer, whatever size field led to it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "platform/codes.h"
#include "platform/platform.h"
#include "wave/wave_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // new[] of 0 bytes still gives a unique pointer; any read through it is caught.
    const std::unique_ptr<uint8_t[]> file(new uint8_t[size]);
    if (size != 0) std::memcpy(file.get(), data, size);
    const uint8_t* begin = file.get();
    const uint8_t* end = begin + size;

    cassix::platform::Ops().setLastError(0);
    const uint8_t* first = cassix::FindWaveData(begin, end);
    if (first == nullptr) {
        FUZZ_REQUIRE(cassix::platform::Ops().getLastError() == cassix::kErrorInvalidData);
        return 0;
    }
    // A sample inside the file, right behind a "data" chunk header, in a
    // file that is RIFF WAVE.
    FUZZ_REQUIRE(first >= begin + 20 && first < end);
    FUZZ_REQUIRE(std::memcmp(first - 8, "data", 4) == 0);
    FUZZ_REQUIRE(std::memcmp(begin, "RIFF", 4) == 0 && std::memcmp(begin + 8, "WAVE", 4) == 0);
    return 0;
}
