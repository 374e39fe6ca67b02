/*
 * Serves standard input by offset although each byte arrives only once. Bytes come in through
 * Pull, which copies them into kept_ while keep_ is on, advances consumed_ and then tells onBytes;
 * Fill and ReadAt both go through it. ReadAt looks in kept_ first, and lets that buffer go once a
 * read falls outside it with keep_ off. After ended_ or failed_ is set, Pull takes nothing more
 * from the system.
 */
#include "host/input_stream.h"

#include <algorithm>
#include <cstring>

#include "host/console.h"

namespace cassix::host {

std::string StandardInputTooLong() {
    return "standard input runs past " + std::to_string(kLongestStandardInputSeconds / 3600) +
           " hours of recording, the most cassix takes from standard input; nothing written "
           "(give a longer recording as a file)";
}

bool InputStream::Open() { return OpenStandardInput(error_) || Fail(error_); }

// The first message stands: a later failure leaves error_ alone. The result is false in every
// case, so a caller can return it directly.
bool InputStream::Fail(std::string message) {
    if (!failed_) error_ = std::move(message);
    failed_ = true;
    return false;
}

size_t InputStream::Pull(uint8_t* out, size_t count) {
    if (ended_ || failed_ || count == 0) return 0;
    const long got = ReadStandardInput(out, count, error_);
    if (got < 0) {
        failed_ = true;
        return 0;
    }
    if (got == 0) {
        ended_ = true;
        return 0;
    }
    const auto size = static_cast<size_t>(got);
    if (keep_) {
        if (kept_.size() + size > kLongestKept) {
            Fail("its header runs past " + std::to_string(kLongestKept >> 20) +
                 " MiB of standard input before the samples; give it as a file");
            return 0;
        }
        kept_.insert(kept_.end(), out, out + size);
    }
    const uint64_t at = consumed_;
    consumed_ += size;
    // The hook runs after consumed_ has moved on. Its message, set through Fail, is not
    // overwritten here.
    if (onBytes && !onBytes(at, out, size)) {
        failed_ = true;
        return 0;
    }
    return size;
}

bool InputStream::Fill(uint64_t upTo) {
    std::vector<uint8_t> scratch(size_t{1} << 16);
    while (consumed_ < upTo && Pull(scratch.data(), static_cast<size_t>(std::min<uint64_t>(scratch.size(),
                                                                                           upTo - consumed_))) > 0) {
    }
    return !failed_;
}

void InputStream::Keep(bool keep) { keep_ = keep; }

size_t InputStream::ReadAt(uint64_t offset, uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        const uint64_t at = offset + done;
        const uint64_t keptEnd = keptFrom_ + kept_.size();
        if (at >= keptFrom_ && at < keptEnd) {
            const size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, keptEnd - at));
            std::memcpy(out + done, kept_.data() + (at - keptFrom_), step);
            done += step;
            continue;
        }
        if (!keep_ && !kept_.empty()) {
            // Read past: what was held for looking back goes.
            kept_ = {};
            keptFrom_ = consumed_;
        }
        if (at < consumed_) return done;
        if (at > consumed_) {
            // Fill asks for no more than at - consumed_ bytes, so when it succeeds consumed_
            // equals at and the next turn pulls from there.
            if (keep_ || !Fill(at) || consumed_ < at) return done;
            continue;
        }
        const size_t got = Pull(out + done, count - done);
        if (got == 0) return done;
        done += got;
    }
    return done;
}

}  // namespace cassix::host
