// A first look at a recording, to decide whether the library can read its
// samples as they stand or the host must convert them first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cassix::host {

enum class RecordingKind {
    kNative,      // what the library reads itself: left untouched
    kForeign,     // another format, or samples the library would misread
    kUnopenable,  // missing, unreadable, or too short to tell: the library reports it
};

// The library takes any RIFF WAVE file whose format chunk (if it comes before
// the samples) announces one channel at 22,050 Hz, and reads every sample as
// one unsigned byte. A file whose format chunk also says 8-bit PCM is native;
// one that announces 16-bit, float or another coding at that rate would be
// misread, so it counts as foreign, as does every other format.
// For a native recording with samples, samplesAt (when given) receives the
// offset of the first sample the library reads; it reads on to the end of
// the file.
RecordingKind ProbeRecording(const std::string& path, uint64_t* samplesAt = nullptr);

// The same look at the first bytes of a stream. whole: they are all of it;
// otherwise more follow, and nullopt says the bytes so far do not decide.
std::optional<RecordingKind> ProbeHead(const std::vector<uint8_t>& head, bool whole, uint64_t* samplesAt);

}  // namespace cassix::host
