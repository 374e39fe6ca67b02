// A recording from standard input, read once as it comes: the tape reader
// is fed while it comes and, for a conversion, what the library is to read
// is written in the same pass, so that nothing of the stream is copied
// whole before it is read and nothing is read twice.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/input_conversion.h"
#include "host/options.h"
#include "host/probe.h"
#include "host/tape_reading.h"

namespace cassix::host {

struct StreamPass {
    TapeReading reading;
    RecordingKind kind = RecordingKind::kUnopenable;  // as its first bytes show
    bool written = false;     // libraryInput holds what the library is to read
    std::string unreadable;   // libsndfile's reason, where the library got the bytes as they came
    std::string error;        // why the library gets nothing (the stream failed, ran too long, ...)
};

// Reads standard input once. libraryInput, when not empty, receives what the
// library is to read: the conversion conversionFor gives settings for, else
// the stream's own bytes (a recording in the library's format, or one no
// conversion reads, for the library's verdict). series: as for ReadTape.
StreamPass ReadStandardInputOnce(const HostOptions& options, const std::string& libraryInput,
                                 const std::function<std::optional<ConversionSettings>(RecordingKind)>& conversionFor,
                                 bool series);

}  // namespace cassix::host
