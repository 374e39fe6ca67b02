#include "cassix/reader.h"

#include <algorithm>

#include "blocks.h"
#include "front_end.h"
#include "pulses.h"

namespace cassix::reader {

// One reading of the pulse train: a polarity's tracker and its block reader.
struct Reading {
    PulseTrackerHandle tracker;
    BlockReaderHandle blocks;
    int polarity = 0;
};

struct Reader {
    double rate = 0;
    int channels = 0;
    Options options;
    FrontEndHandle frontEnd;
    // Both polarities are read side by side unless one is given: which one
    // the tape has shows only in how well each reads, and reading pulses
    // costs little beside the samples.
    std::vector<Reading> readings;
    std::vector<Edge> edges;
    std::vector<Pulse> pulses;
};

void ReaderDeleter::operator()(Reader* reader) const { delete reader; }

namespace {

void Forward(Reader& reader, bool last = false) {
    for (Reading& reading : reader.readings) {
        reader.pulses.clear();
        PushEdges(*reading.tracker, reader.edges, reader.pulses);
        if (last) FlushTracker(*reading.tracker, reader.pulses);
        PushPulses(*reading.blocks, reader.pulses);
    }
    reader.edges.clear();
}

struct Score {
    size_t decodedBlocks = 0;
    size_t goodCopies = 0;
    size_t ambiguous = 0;
};

Score ScoreOf(const Account& account, const PulseTracker& tracker) {
    Score score;
    for (const Program& program : account.programs) {
        for (const BlockAccount* block : {&program.header, &program.body}) {
            if (block->status != BlockStatus::kFailed) ++score.decodedBlocks;
            for (const CopyAccount& copy : block->copies) {
                if (copy.checksum == CopyChecksum::kOk) ++score.goodCopies;
            }
        }
    }
    score.ambiguous = AmbiguousPulses(tracker);
    return score;
}

bool Better(const Score& a, const Score& b) {
    if (a.decodedBlocks != b.decodedBlocks) return a.decodedBlocks > b.decodedBlocks;
    if (a.goodCopies != b.goodCopies) return a.goodCopies > b.goodCopies;
    return a.ambiguous < b.ambiguous;
}

}  // namespace

ReaderHandle OpenReader(double rate, int channels, const Options& options) {
    if (!(rate >= 4000.0 && rate <= 768000.0) || channels < 1 || channels > 64) return nullptr;
    if (options.channel >= channels) return nullptr;
    ReaderHandle reader(new Reader);
    reader->rate = rate;
    reader->channels = channels;
    reader->options = options;
    reader->frontEnd = MakeFrontEnd(rate, channels, options.channel);
    for (int polarity : {0, 1}) {
        if (options.polarity >= 0 && options.polarity != polarity) continue;
        reader->readings.push_back(
            Reading{MakePulseTracker(polarity == 0, 1.0 / rate), MakeBlockReader(options.firstOnly), polarity});
    }
    return reader;
}

void FeedFrames(Reader& reader, const float* interleaved, size_t frames) {
    PushFrames(*reader.frontEnd, interleaved, frames, reader.edges);
    Forward(reader);
}

Account FinishReader(Reader& reader) {
    FlushFrontEnd(*reader.frontEnd, reader.edges);
    Forward(reader, true);

    Account best;
    Score bestScore;
    bool first = true;
    const double end = SecondsRead(*reader.frontEnd);
    for (Reading& reading : reader.readings) {
        Account account;
        FinishBlocks(*reading.blocks, end, account.programs, account.notes);
        const Score score = ScoreOf(account, *reading.tracker);
        if (first || Better(score, bestScore)) {
            account.pulses = StatsOf(*reading.tracker);
            account.speed = SpeedOf(*reading.tracker);
            account.polarity = reading.polarity;
            best = std::move(account);
            bestScore = score;
            first = false;
        }
    }
    best.rate = reader.rate;
    best.channels = reader.channels;
    best.durationSeconds = end;
    best.levels = LevelsOf(*reader.frontEnd);
    return best;
}

Account ReadSamples(std::span<const float> interleaved, int channels, double rate, const Options& options) {
    ReaderHandle reader = OpenReader(rate, channels, options);
    if (!reader) return Account{};
    FeedFrames(*reader, interleaved.data(), interleaved.size() / static_cast<size_t>(channels));
    return FinishReader(*reader);
}

std::vector<uint8_t> Program::Image() const {
    std::vector<uint8_t> image;
    if (!Decoded()) return image;
    image.reserve(header.bytes.size() + body.bytes.size());
    image.insert(image.end(), header.bytes.begin(), header.bytes.end());
    image.insert(image.end(), body.bytes.begin(), body.bytes.end());
    return image;
}


const char* StatusName(BlockStatus status) {
    switch (status) {
        case BlockStatus::kConfirmed: return "confirmed";
        case BlockStatus::kRepaired: return "repaired";
        case BlockStatus::kOneCopy: return "one-copy";
        case BlockStatus::kFailed: break;
    }
    return "failed";
}

const char* ChecksumName(CopyChecksum checksum) {
    switch (checksum) {
        case CopyChecksum::kOk: return "ok";
        case CopyChecksum::kBad: return "bad";
        case CopyChecksum::kMissing: break;
    }
    return "missing";
}

}  // namespace cassix::reader
