// Standard input read once, front to back, as it comes: a pipe cannot be
// read again, so nothing of it is copied whole before it is read. While a
// reader may still look back (at a format's header, or libsndfile opening
// it) every byte that came stays at hand, up to a bound; after that what
// has been read is let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cassix::host {

// The longest recording taken from standard input, in seconds: four hours,
// twice the longest cassette side there is. Its conversion for the library
// (one byte a sample at 22,050 a second) then takes at most 318 MB of the
// temporary folder, and an endless stream (a recorder left running into the
// program) stops there instead of filling the disk.
inline constexpr uint64_t kLongestStandardInputSeconds = 4 * 3600;

// The sentence for a stream that passes it.
std::string StandardInputTooLong();

class InputStream {
public:
    // The most held while a reader may look back: a header longer than this
    // (chunks of megabytes before the samples) is refused, not held whole.
    static constexpr size_t kLongestKept = size_t{16} << 20;

    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Standard input, ready to be read as bytes; false when it is a terminal.
    bool Open();

    // Reads on until upTo bytes have come or the stream has ended; false
    // when reading failed or was stopped.
    bool Fill(uint64_t upTo);

    // count bytes at offset into out: what is kept, then the bytes as they
    // come; an offset ahead of what came is skipped to (nothing while
    // looking back is kept: there is nothing there yet). Fewer at the end,
    // and none before what was let go.
    size_t ReadAt(uint64_t offset, uint8_t* out, size_t count);

    // While on, every byte read stays readable again (within kLongestKept).
    void Keep(bool keep);

    // Every byte from the start, while nothing has been let go; else null.
    const std::vector<uint8_t>* KeptFromStart() const { return keptFrom_ == 0 ? &kept_ : nullptr; }
    uint64_t keptFrom() const { return keptFrom_; }

    uint64_t consumed() const { return consumed_; }
    bool ended() const { return ended_; }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

    // Stops the reading with a message (a hook that cannot go on).
    bool Fail(std::string message);

    // Told of every byte as it comes, in order, with its offset: false stops
    // the reading (the hook says why through Fail).
    std::function<bool(uint64_t offset, const uint8_t* bytes, size_t count)> onBytes;

private:
    // One read of standard input into out; 0 at the end or on a failure.
    size_t Pull(uint8_t* out, size_t count);

    std::vector<uint8_t> kept_;  // the bytes from keptFrom_ to consumed_, while kept
    uint64_t keptFrom_ = 0;
    uint64_t consumed_ = 0;
    bool keep_ = true;
    bool ended_ = false;
    bool failed_ = false;
    std::string error_;
};

}  // namespace cassix::host
