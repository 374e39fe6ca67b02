// Scaffolding until the front end lands: counts the frames and finds nothing.
#include "front_end.h"

namespace cassix::reader {

struct FrontEnd {
    double rate = 0;
    size_t frames = 0;
};

void FrontEndDeleter::operator()(FrontEnd* frontEnd) const { delete frontEnd; }

FrontEndHandle MakeFrontEnd(double rate, int, int) {
    FrontEndHandle frontEnd(new FrontEnd);
    frontEnd->rate = rate;
    return frontEnd;
}

void PushFrames(FrontEnd& frontEnd, const float*, size_t frames, std::vector<Edge>&) { frontEnd.frames += frames; }
void FlushFrontEnd(FrontEnd&, std::vector<Edge>&) {}
Levels LevelsOf(const FrontEnd&) { return {}; }
double SecondsRead(const FrontEnd& frontEnd) { return static_cast<double>(frontEnd.frames) / frontEnd.rate; }

}  // namespace cassix::reader
