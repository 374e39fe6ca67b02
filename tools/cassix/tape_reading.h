// A recording read by the tape reader, as a second reading beside the
// library's: a recording in the library's own format from the very bytes the
// library reads, any other through libsndfile at its own rate and with all
// its channels, so that nothing is reduced to 8 bits before the reader's
// decisions.
#pragma once

#include <string>

#include "cassix/options.h"
#include "cassix/probe.h"
#include "cassix/reader.h"

namespace cassix::host {

struct TapeReading {
    bool read = false;          // the reader saw the recording's samples
    reader::Account account;
    std::string error;          // why not, when it did not
};

TapeReading ReadTape(const std::string& openPath, RecordingKind kind, uint64_t samplesAt,
                     const HostOptions& options);

}  // namespace cassix::host
