// What the front door's C functions share inside: a tape made from an
// account, whichever way the account was read.
#pragma once

#include <string>

#include "cassix/reader.h"
#include "cassix/report.h"
#include "cassix_front.h"

namespace cassix::front {

CassixTape* MakeTape(const report::Recording& recording, reader::Account account);

}  // namespace cassix::front
