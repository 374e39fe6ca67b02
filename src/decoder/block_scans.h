// The block stages on a running scan, for the stages that start one.
#pragma once

#include <cstdint>

#include "decoder/pulse_scanner.h"

namespace cassix {

int ScanReadByte(PulseScanner& scan, uint32_t& ones);
uint32_t ScanFindTapeMark(PulseScanner& scan, int longRun, int shortRun);

}  // namespace cassix
