// Recording files, read exactly as the cassix program reads them: the
// program's own reading code, formats through libsndfile included.
#include "front.h"

#include "host/probe.h"
#include "host/tape_reading.h"

namespace {

// Also fills the caller's options, with the defaults when given is null, since firstOnly and
// series are needed after this call. Any channel but 0 or 1 gives the mix, so a channel of 5 is
// not an error here. Polarity is not passed on.
cassix::host::HostOptions HostOptionsOf(const CassixReadOptions* given, CassixReadOptions& options) {
    cassix_read_options_default(&options);
    if (given != nullptr) options = *given;
    cassix::host::HostOptions host;
    host.channel = options.channel == 0   ? cassix::host::Channel::kLeft
                   : options.channel == 1 ? cassix::host::Channel::kRight
                                          : cassix::host::Channel::kMix;
    return host;
}

// The facts are taken from the reading first, before its account is emptied, cut or moved away. A
// failed reading goes on with an empty account, so the tape has no programs. firstOnly cuts the
// list only after the reading is done, so it saves no reading time.
CassixTape* TapeOf(const std::string& name, cassix::host::TapeReading reading, const CassixReadOptions& options) {
    const cassix::report::Recording facts = cassix::host::RecordingFacts(name, reading);
    if (!reading.read) reading.account = {};
    if (options.firstOnly != 0 && reading.account.programs.size() > 1) reading.account.programs.resize(1);
    return cassix::front::MakeTape(facts, std::move(reading.account));
}

}  // namespace

extern "C" CassixTape* cassix_read_file(const char* path, const CassixReadOptions* given) {
    CassixReadOptions options;
    const cassix::host::HostOptions host = HostOptionsOf(given, options);
    const std::string recording = path != nullptr ? path : "";
    return TapeOf(recording, cassix::host::ReadRecording(recording, host, options.series != 0), options);
}

extern "C" CassixTape* cassix_read_path(const char* openPath, const char* name, const CassixReadOptions* given) {
    CassixReadOptions options;
    const cassix::host::HostOptions host = HostOptionsOf(given, options);
    const std::string path = openPath != nullptr ? openPath : "";
    cassix::host::TapeReading reading;
    reading.error = cassix::host::WhyUnreadable(path);
    // A path with a known reason against it is neither probed nor read; the reason travels in the
    // reading to TapeOf, so the host still gets a tape.
    if (reading.error.empty()) {
        uint64_t samplesAt = 0;
        const cassix::host::RecordingKind kind = cassix::host::ProbeRecording(path, &samplesAt);
        reading = cassix::host::ReadTape(path, kind, samplesAt, host, options.series != 0);
    }
    return TapeOf(name != nullptr ? name : path, std::move(reading), options);
}

extern "C" int32_t cassix_recording_kind(const char* openPath) {
    if (openPath == nullptr) return CASSIX_KIND_UNOPENABLE;
    switch (cassix::host::ProbeRecording(openPath)) {
        case cassix::host::RecordingKind::kNative: return CASSIX_KIND_NATIVE;
        case cassix::host::RecordingKind::kForeign: return CASSIX_KIND_FOREIGN;
        // Leaves the switch for the return below, which also ends the function for a value that no
        // case names.
        case cassix::host::RecordingKind::kUnopenable: break;
    }
    return CASSIX_KIND_UNOPENABLE;
}
