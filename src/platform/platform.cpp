#include "platform/platform.h"

namespace cassix::platform {

PlatformOps& Ops() {
    // A dispatch table, not state: it holds NativeOps() for the library's
    // whole life unless a test swaps entries to inject a fault.
    static PlatformOps table = NativeOps();
    return table;
}

}  // namespace cassix::platform
