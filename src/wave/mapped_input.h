#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace cassix {

// The recording, mapped read-only as a whole; the decoder reads it in place.
struct MappedInput {
    const uint8_t* view;          // first byte of the view; null until mapped
    uint64_t size;                // the whole file's size, never cut to 32 bits
    platform::Handle file;        // null when not open
    platform::Handle mapping;     // null when not created
};

// Opens (unshared) and maps the file. Returns null, with the failed step's
// code as the thread's last error, after releasing whatever it had acquired.
MappedInput* MapInput(const char* path);

// Releases a MappedInput in the reverse order of acquisition; null is a no-op.
void UnmapInput(MappedInput* input);

}  // namespace cassix
