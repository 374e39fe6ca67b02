// Scaffolding until the verdict lands: every block fails.
#include "verdict.h"

namespace cassix::reader {

void SettleBlock(size_t, const CopySoftBits&, const CopySoftBits&, BlockAccount& block) {
    block.status = BlockStatus::kFailed;
    block.cause = "not read";
}

std::vector<size_t> ClearContradictions(const Program&, std::span<const uint8_t>) { return {}; }

}  // namespace cassix::reader
