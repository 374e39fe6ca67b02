// Pulses to programs: the gap, the tape mark and both copies of the header
// and of the body, program after program to the end of the recording, each
// copy read on its own and each block then settled from its copies.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "cassix/reader.h"
#include "stages.h"

namespace cassix::reader {

struct BlockReader;
struct BlockReaderDeleter {
    void operator()(BlockReader* reader) const;
};
using BlockReaderHandle = std::unique_ptr<BlockReader, BlockReaderDeleter>;

BlockReaderHandle MakeBlockReader(bool firstOnly);

void PushPulses(BlockReader& reader, std::span<const Pulse> pulses);
// endSeconds: where the recording ended, for the account of what it cut off.
void FinishBlocks(BlockReader& reader, double endSeconds, std::vector<Program>& programs, std::vector<Note>& notes);

}  // namespace cassix::reader
