// GetMessageString with any code, any capacity and any earlier buffer
// contents, into a buffer that ends where an inaccessible page begins: a write
// or a read at or past the capacity faults at once.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cassix.h"
#include "cassix/rules/little_endian.h"
#include "fuzz_check.h"

namespace {

constexpr size_t kRoomPages = 4;
// Bytes before the buffer that must come through untouched.
constexpr size_t kCanary = 64;

struct GuardedRoom {
    uint8_t* start = nullptr;  // room bytes (kRoomPages pages) of memory ...
    size_t room = 0;
    uint8_t* guard = nullptr;  // ... followed by one page nobody may touch
};

const GuardedRoom& Room() {
    static const GuardedRoom room = [] {
        GuardedRoom made;
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        made.room = kRoomPages * page;
        void* memory = ::mmap(nullptr, made.room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_REQUIRE(memory != MAP_FAILED);
        made.start = static_cast<uint8_t*>(memory);
        made.guard = made.start + made.room;
        FUZZ_REQUIRE(::mprotect(made.guard, page, PROT_NONE) == 0);
        return made;
    }();
    return room;
}

// The line for a code from a buffer with room to spare, or "" when none.
std::string ReferenceLine(uint32_t code) {
    char roomy[1024];
    const char* line = GetMessageString(code, roomy, sizeof roomy);
    return line != nullptr ? std::string(line) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const uint32_t code = cassix::rules::ReadLe32(data);
    int32_t capacity = static_cast<int32_t>(cassix::rules::ReadLe32(data + 4));
    const bool nullBuffer = (data[8] & 1) != 0;
    const GuardedRoom& room = Room();
    const size_t largest = room.room - kCanary;
    if (capacity > 0 && static_cast<size_t>(capacity) > largest) {
        capacity = static_cast<int32_t>(static_cast<size_t>(capacity) % (largest + 1));
    }

    // The buffer's last byte is the last byte before the guard page; with no
    // capacity at all it begins on the guard page itself.
    const size_t length = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    char* buffer = reinterpret_cast<char*>(room.guard - length);
    uint8_t* canary = room.guard - length - kCanary;
    // Whatever the caller's buffer held before, from the rest of the input.
    for (size_t i = 0; i < kCanary + length; ++i) canary[i] = size > 9 ? data[9 + i % (size - 9)] : 0xA5;
    uint8_t before[kCanary];
    std::memcpy(before, canary, kCanary);
    const std::string untouched(buffer, length);

    char* result = GetMessageString(code, nullBuffer ? nullptr : buffer, capacity);
    FUZZ_REQUIRE(std::memcmp(before, canary, kCanary) == 0);
    if (nullBuffer || capacity < 1) {
        FUZZ_REQUIRE(result == nullptr);
        FUZZ_REQUIRE(std::memcmp(untouched.data(), buffer, length) == 0);
        return 0;
    }
    const std::string reference = ReferenceLine(code);
    if (result == nullptr) {
        FUZZ_REQUIRE(buffer[0] == '\0');
        // A text that fits with its CR LF and its NUL is never refused.
        FUZZ_REQUIRE(reference.empty() || length < reference.size() + 3);
        return 0;
    }
    // A pointer into the buffer, to a NUL-terminated first line that lies
    // wholly inside it and is the same whatever the capacity.
    FUZZ_REQUIRE(result >= buffer && result < buffer + length);
    const void* nul = std::memchr(result, '\0', static_cast<size_t>(buffer + length - result));
    FUZZ_REQUIRE(nul != nullptr);
    const std::string line(result);
    FUZZ_REQUIRE(!line.empty() && line.find_first_of("\r\n") == std::string::npos);
    FUZZ_REQUIRE(line == reference);
    return 0;
}
