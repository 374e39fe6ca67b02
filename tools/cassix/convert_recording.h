// One recording from start to finish: decoding (and searching), the list of
// files written, and every message about it.
#pragma once

#include <string>

#include "cassix/options.h"
#include "cassix/system.h"

namespace cassix::host {

Report ConvertRecording(const HostOptions& options, const std::string& recording);

// "error 2: File not found." for a library result code.
std::string DescribeCode(uint32_t code);

}  // namespace cassix::host
