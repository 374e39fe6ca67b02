// Every name a run writes, checked before anything is converted: against
// the recordings it reads, against each other, and against what stands
// there, so that no output ever lands on a recording, on another
// recording's output or on a file that is no output of ours.
#pragma once

#include <string>
#include <vector>

#include "host/batch.h"
#include "host/options.h"

namespace cassix::host {

// Where a name leads, told two ways: the file that stands there (empty when
// none does), and the name as its folder compares names (case folded in a
// folder that ignores case), under the folder's own identity. Two names
// lead to one place when either matches.
struct Spot {
    std::string file;
    std::string name;
};
Spot SpotOf(const std::string& path);
bool SameSpot(const Spot& a, const Spot& b);

// The batch's tape files of each first program and its split files, and
// the report, against every recording, each other, and what stands at
// them; a report replaces only a file missing or a cassix report. False
// with error naming both sides of the clash.
bool CheckWrites(const HostOptions& options, const std::vector<Job>& jobs, std::string& error);

// Whether the report can be written where it is to go, tried before the
// batch runs: a temporary made beside it and removed (a stream is taken as
// it is: opening a pipe would wait for its reader, and end it).
bool ReportWritable(const std::string& path, std::string& error);

// analyze --plot's picture against the recordings it reads.
bool CheckPicture(const std::string& picture, const std::vector<std::string>& recordings, std::string& error);

// A recording beside base whose tape files bear base's name (tape-2.wav or
// tape-2.flac for the base tape-2), as a path in base's own form; empty
// when there is none.
std::string RecordingNamedLike(const std::string& base);

}  // namespace cassix::host
