#include "platform/platform.h"

namespace cassix::platform {
namespace {

// The one table, holding the native operations from before the first call:
// a dispatch table, not state, unless a test replaces entries.
constinit PlatformOps table{};

}  // namespace

PlatformOps& Ops() { return table; }

}  // namespace cassix::platform
