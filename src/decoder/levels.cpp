#include "decoder/levels.h"

namespace cassix {

int32_t lastLevel = 0;

}  // namespace cassix
