// A recording read by the tape reader, as a second reading beside the
// library's: a recording in the library's own format from the very bytes the
// library reads, any other through libsndfile at its own rate and with all
// its channels, so that nothing is reduced to 8 bits before the reader's
// decisions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/input_conversion.h"
#include "host/options.h"
#include "host/probe.h"
#include "cassix/reader.h"
#include "cassix/report.h"

namespace cassix::host {

struct TapeReading {
    bool read = false;          // the reader saw the recording's samples
    reader::Account account;
    std::string error;          // why not, when it did not
    int bits = 0;               // bits a sample, where known
    // Sample bytes a WAVE header announces beyond the file's end; none where
    // no header announces a length.
    std::optional<uint64_t> missingBytes;
    // In the library's own format, which its pass reads as it stands; any
    // other is converted first, normalised unless the user turns it off.
    bool native = false;
    uint64_t fileBytes = 0;  // the file's size; 0 for a stream
    int channel = -1;        // the channel read alone; -1 the mix, or the only one
};

// series: fill the account's series too, for a picture.
TapeReading ReadTape(const std::string& openPath, RecordingKind kind, uint64_t samplesAt,
                     const HostOptions& options, bool series = false);

// A recording named as the user gave it, from its name to the reader's
// account, with the reason when it cannot be read at all.
TapeReading ReadRecording(const std::string& recording, const HostOptions& options, bool series = false);

// The pieces the readings of a stream share with those of a file: the
// reader's options from the program's, samples of the library's format
// (unsigned bytes around 128) fed to a reader, a sink that opens the reader
// on the recording's own rate and channels and feeds it, and the sample
// bytes the data chunk of a RIFF WAVE stream of size bytes announces
// beyond its end, from its first bytes.
reader::Options ReaderOptionsFor(const HostOptions& options);
void FeedSampleBytes(reader::Reader& tape, const uint8_t* bytes, size_t count);
FrameSink ReaderSink(TapeReading& reading, reader::ReaderHandle& tape, const reader::Options& options);
std::optional<uint64_t> AnnouncedShortfallOfHead(const std::vector<uint8_t>& head, uint64_t size);

// "is a folder, not a recording", "the file was not found": why path is no
// recording at all, before anything tries to read it; empty when it names a
// file.
std::string WhyUnreadable(const std::string& path);

// What the report says about the recording beside the account.
report::Recording RecordingFacts(const std::string& recording, const TapeReading& reading);

}  // namespace cassix::host
