// Recording files, read exactly as the cassix program reads them: the
// program's own reading code, formats through libsndfile included.
#include "front.h"

#include "host/tape_reading.h"

// Maps the options to host settings, has the host read the recording, then hands its facts and the
// trimmed account to MakeTape. Null options mean the defaults; a null path becomes an empty name.
extern "C" CassixTape* cassix_read_file(const char* path, const CassixReadOptions* given) {
    CassixReadOptions options;
    cassix_read_options_default(&options);
    if (given != nullptr) options = *given;
    cassix::host::HostOptions host;
    // Any value but 0 or 1 selects the mix, so -1 and 5 act alike.
    host.channel = options.channel == 0   ? cassix::host::Channel::kLeft
                   : options.channel == 1 ? cassix::host::Channel::kRight
                                          : cassix::host::Channel::kMix;
    const std::string recording = path != nullptr ? path : "";
    cassix::host::TapeReading reading = cassix::host::ReadRecording(recording, host, options.series != 0);
    const cassix::report::Recording facts = cassix::host::RecordingFacts(recording, reading);
    if (!reading.read) reading.account = {};
    // The whole recording has been read by now; this only drops later programs.
    if (options.firstOnly != 0 && reading.account.programs.size() > 1) reading.account.programs.resize(1);
    return cassix::front::MakeTape(facts, std::move(reading.account));
}
