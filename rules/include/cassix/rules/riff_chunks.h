// The RIFF WAVE layout the library reads: a 12-byte "RIFF"...."WAVE" header,
// then chunks of an 8-byte header (four-letter id, 32-bit little-endian
// size) and their data. The library's own walk and the cassix program's
// looks at a file both step through the chunks here, so that the program's
// verdict on a file is the library's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cassix/rules/little_endian.h"

namespace cassix::rules {

inline constexpr size_t kRiffHeaderBytes = 12;
inline constexpr size_t kChunkHeaderBytes = 8;

// A file of this many bytes or fewer cannot hold a RIFF header, a format
// chunk and a data chunk: the library refuses it before looking inside.
inline constexpr uint64_t kTooShortRecording = 40;

// What the library's format check reads: the channel count at offset 2 and
// the sample rate at offset 4 of a format chunk.
inline constexpr size_t kFormatLayoutBytes = 8;
inline constexpr uint16_t kRecordingChannels = 1;
inline constexpr uint32_t kRecordingRate = 22050;

constexpr bool IsChunkId(const uint8_t* p, const char (&id)[5]) {
    return p[0] == id[0] && p[1] == id[1] && p[2] == id[2] && p[3] == id[3];
}

// header: the file's first kRiffHeaderBytes bytes.
constexpr bool IsRiffWave(const uint8_t* header) { return IsChunkId(header, "RIFF") && IsChunkId(header + 8, "WAVE"); }

// format: at least kFormatLayoutBytes bytes of a format chunk.
constexpr bool AnnouncesRecordingLayout(const uint8_t* format) {
    return ReadLe16(format + 2) == kRecordingChannels && ReadLe32(format + 4) == kRecordingRate;
}

struct Chunk {
    const uint8_t* header;  // its kChunkHeaderBytes bytes
    uint32_t size;          // as announced, which may pass the file's end
    uint64_t dataOffset;    // of its first data byte in the file
    uint64_t remaining;     // bytes of the file from dataOffset on
};

enum class ChunkWalk {
    kEnded,      // no whole chunk header is left, or a chunk runs past the end
    kStopped,    // the visitor stopped at a chunk
    kUnreadable, // readAt could not give a chunk header
};

// Visits the chunks of a file of total bytes in order, from the end of the
// RIFF header. readAt(offset, count) gives count bytes at offset, or null; it
// is only asked for bytes inside the file. visit(const Chunk&) returns false
// to stop. padded: an odd-sized chunk is followed by a pad byte, as RIFF
// writers lay them out; otherwise the next chunk starts right after the data,
// as the library reads them. All positions are offsets compared with counts
// of what remains, so no size field, however large, leads outside the file.
template <class ReadAt, class Visit>
ChunkWalk WalkChunks(uint64_t total, bool padded, ReadAt&& readAt, Visit&& visit) {
    uint64_t offset = kRiffHeaderBytes;
    while (offset <= total && total - offset >= kChunkHeaderBytes) {
        const uint8_t* header = readAt(offset, kChunkHeaderBytes);
        if (header == nullptr) return ChunkWalk::kUnreadable;
        const Chunk chunk{header, ReadLe32(header + 4), offset + kChunkHeaderBytes,
                          total - offset - kChunkHeaderBytes};
        if (!visit(chunk)) return ChunkWalk::kStopped;
        const uint64_t step = uint64_t{chunk.size} + (padded ? (chunk.size & 1u) : 0u);
        if (step > chunk.remaining) break;
        offset = chunk.dataOffset + step;
    }
    return ChunkWalk::kEnded;
}

}  // namespace cassix::rules
