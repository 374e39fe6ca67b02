// The tape reader on anything. The first byte picks the rate and how the
// samples are held (unsigned 8-bit, as the library reads them, or float as
// a decoded file gives them, NaN and infinities included), the second the
// channel count and the options, the third the size of the pieces fed; the
// rest is the samples. Promises: the reader returns, accounts for every
// frame, and settles no block of another length than its header gives.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cassix/reader.h"
#include "cassix/tape_signal.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static constexpr double kRates[] = {22050, 4000, 8000, 11025, 44100, 48000, 96000, 768000};
    const double rate = kRates[data[0] & 7];
    const bool floats = (data[0] & 8) != 0;
    const int channels = 1 + (data[1] & 3);
    cassix::reader::Options options;
    options.polarity = ((data[1] >> 2) & 3) % 3 - 1;
    options.channel = ((data[1] >> 4) & 1) ? (data[1] >> 5) % channels : -1;
    options.firstOnly = (data[1] & 0x80) != 0;
    const size_t piece = 1 + data[2] * 37u;

    std::vector<float> samples;
    const uint8_t* payload = data + 3;
    const size_t bytes = size - 3;
    if (floats) {
        samples.resize(bytes / sizeof(float));
        // Fewer bytes than a float leave no storage to copy into.
        if (!samples.empty()) std::memcpy(samples.data(), payload, samples.size() * sizeof(float));
    } else {
        for (size_t i = 0; i < bytes; ++i) samples.push_back((static_cast<float>(payload[i]) - 128.0f) / 128.0f);
    }
    const size_t frames = samples.size() / static_cast<size_t>(channels);

    cassix::reader::ReaderHandle reader = cassix::reader::OpenReader(rate, channels, options);
    FUZZ_REQUIRE(reader != nullptr);
    for (size_t at = 0; at < frames; at += piece) {
        const size_t count = frames - at < piece ? frames - at : piece;
        cassix::reader::FeedFrames(*reader, samples.data() + at * static_cast<size_t>(channels), count);
    }
    const cassix::reader::Account account = cassix::reader::FinishReader(*reader);
    FUZZ_REQUIRE(std::fabs(account.durationSeconds - static_cast<double>(frames) / rate) < 1e-9);
    bool reached = false;
    for (const cassix::reader::Program& program : account.programs) {
        reached = reached || program.header.markSeconds >= 0;
        if (!program.Decoded()) continue;
        FUZZ_REQUIRE(program.header.bytes.size() == cassix::tape::kHeaderBytes);
        FUZZ_REQUIRE(program.body.bytes.size() == cassix::tape::BodyLengthOf(program.header.bytes));
    }
    FuzzCountVerdict(reached);
    return 0;
}
