// The tape decoder written the plain way: one sample at a time, each step as
// the algorithm states it, nothing shared with the library. The differential
// test holds the library's decoder to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cassix::reference {

inline constexpr int kEnd = -1;
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kInvalidData = 13;
inline constexpr uint32_t kNoMoreItems = 259;

// What the decoder reads and changes: the context's cursor and settings, and
// the process's last level, all in one place.
struct Decoder {
    const uint8_t* cursor;
    const uint8_t* end;
    int32_t skipCount;
    int32_t threshold;
    int32_t deadBandLevel;
    int32_t holdMode;
    int32_t polarity;
    int32_t lastLevel;
};

struct Record {
    uint8_t header[128];
    uint32_t bodyLength;
    uint8_t body[65536];
};

int ReadLevel(Decoder& decoder);
bool SkipSamples(Decoder& decoder);
bool StepPulse(Decoder& decoder);
int ReadPulse(Decoder& decoder);  // 1 long, 0 short, kEnd
int ReadByte(Decoder& decoder, uint32_t& ones);
uint32_t FindTapeMark(Decoder& decoder, int longRun, int shortRun);
uint32_t ReadBlock(Decoder& decoder, int longRun, int shortRun, uint8_t* destination, uint32_t length);
uint32_t ReadHeader(Decoder& decoder, Record& record);
uint32_t ReadBody(Decoder& decoder, Record& record);

}  // namespace cassix::reference
