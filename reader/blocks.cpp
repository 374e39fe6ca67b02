// Scaffolding until the block stage lands.
#include "blocks.h"

namespace cassix::reader {

struct BlockReader {
    bool firstOnly = false;
};

void BlockReaderDeleter::operator()(BlockReader* reader) const { delete reader; }

BlockReaderHandle MakeBlockReader(bool firstOnly) {
    BlockReaderHandle reader(new BlockReader);
    reader->firstOnly = firstOnly;
    return reader;
}

void PushPulses(BlockReader&, std::span<const Pulse>) {}
void FinishBlocks(BlockReader&, double, std::vector<Program>&, std::vector<Note>&) {}

}  // namespace cassix::reader
