// A tape whose recording tests write where they need it, with the files a
// conversion must make of it.
#pragma once

#include <cstdint>
#include <string>

#include "cassix/tape_signal.h"

namespace cassix::testing {

// Header then body: the tape image, the one file every conversion writes.
inline tape::Bytes ImageOf(const tape::Bytes& header, const tape::Bytes& body) {
    tape::Bytes image = header;
    image.insert(image.end(), body.begin(), body.end());
    return image;
}

struct TapeImage {
    tape::Bytes header;
    tape::Bytes body;
    tape::Bytes Image() const { return ImageOf(header, body); }
};

struct SampleTape {
    tape::Bytes header;
    tape::Bytes body;
    tape::Bytes image;  // header then body: the tape image
    tape::Bytes recording;

    // Short gaps keep the recording small; the seed makes tapes differ.
    explicit SampleTape(uint16_t bodyLength = 300, uint32_t seed = 1, const tape::SignalShape& shape = {}) {
        header = tape::MakeHeader(bodyLength, seed);
        body = tape::PatternBytes(bodyLength, seed);
        image = ImageOf(header, body);
        tape::TapeLayout layout;
        layout.header.gap = 200;
        layout.body.gap = 200;
        recording = tape::EncodeTape(header, body, layout, shape);
    }

    // The file a conversion named base + ".csx", "_head.dat" or "_body.dat" must hold.
    const tape::Bytes& Expected(const std::string& suffix) const {
        if (suffix == ".csx") return image;
        return suffix == "_head.dat" ? header : body;
    }
};

}  // namespace cassix::testing
