// The recording's mapping and the walk over its RIFF chunks to the first
// sample.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fault_ops.h"
#include "platform/codes.h"
#include "platform/platform.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"
#include "wave/mapped_input.h"
#include "wave/wave_data.h"

namespace {

using cassix::FindWaveData;
using cassix::MapInput;
using cassix::MappedInput;
using cassix::UnmapInput;
using cassix::platform::Ops;
using cassix::platform::SetPlatformOp;
using cassix::tape::Bytes;
using cassix::tape::WaveFile;
using cassix::tape::WaveLayout;

// No real offset is negative, so a refusal cannot be mistaken for one.
constexpr long kRefused = -1;

// Eight samples, so a file with the default layout is 52 bytes long: 44 of headers, then these.
const Bytes kSamples = {200, 56, 200, 56, 200, 56, 200, 56};

// Overwrites four bytes in place, lowest byte first, as RIFF stores its sizes. The vector does not
// grow, so offset + 4 must not exceed its size.
void PutLe32At(Bytes& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The change is made before the writer runs, so the writer itself lays out the altered headers.
// Patched instead edits finished bytes, for contents at fixed offsets in the default layout.
Bytes Layout(std::function<void(WaveLayout&)> change) {
    WaveLayout layout;
    change(layout);
    return WaveFile(kSamples, layout);
}

// A well-formed file whose bytes are then changed where a case says.
Bytes Patched(std::function<void(Bytes&)> change, const Bytes& samples = kSamples) {
    Bytes file = WaveFile(samples);
    change(file);
    return file;
}

// Offset of the first sample FindWaveData returns, or kRefused; the file is
// copied into a block of exactly its size so that a sanitizer build sees any
// read past its end.
long FirstSampleOffset(const Bytes& file) {
    const auto block = std::make_unique<uint8_t[]>(file.size());
    std::memcpy(block.get(), file.data(), file.size());
    // Clears the code left by an earlier case. Without this, a refusal that set no code could
    // still pass the check below.
    Ops().setLastError(0);
    const uint8_t* first = FindWaveData(block.get(), block.get() + file.size());
    if (first == nullptr) {
        EXPECT_EQ(Ops().getLastError(), cassix::kErrorInvalidData);
        return kRefused;
    }
    return static_cast<long>(first - block.get());
}

struct WaveCase {
    const char* name;
    Bytes file;
    // Offset from the start of the file, or kRefused.
    long expected;
};

TEST(WaveData, ChunkWalkFindsTheFirstSampleOrRefuses) {
    // In the default layout the RIFF header takes 12 bytes, the format chunk 8 + 16 and the data
    // chunk's header 8, which puts the first sample at 44. Chunks in "before" stand between format
    // and data, and each adds 8 bytes plus its contents: LIST with 3 bytes gives 44 + 11 = 55, and
    // chunks of 1 and 5 bytes give 44 + 9 + 13 = 66.
    const WaveCase cases[] = {
        {"minimal", WaveFile(kSamples), 44},
        {"stereo", Layout([](WaveLayout& l) { l.channels = 2; }), kRefused},
        {"11025 Hz", Layout([](WaveLayout& l) { l.rate = 11025; }), kRefused},
        {"22049 Hz", Layout([](WaveLayout& l) { l.rate = 22049; }), kRefused},
        {"22051 Hz", Layout([](WaveLayout& l) { l.rate = 22051; }), kRefused},
        {"44100 Hz", Layout([](WaveLayout& l) { l.rate = 44100; }), kRefused},
        {"16-bit mono", Layout([](WaveLayout& l) { l.bitsPerSample = 16; }), 44},
        {"format tag and RIFF size not examined",
         Patched([](Bytes& f) {
             // The low byte of the format tag: 12 bytes of RIFF header and 8 of chunk header come
             // before it.
             f[20] = 3;
             PutLe32At(f, 4, 0);
         }),
         44},
        // No pad byte follows an odd chunk: the walk goes on at the next byte.
        {"odd LIST chunk", Layout([](WaveLayout& l) { l.before = {{"LIST", {1, 2, 3}}}; }), 55},
        {"two odd chunks", Layout([](WaveLayout& l) { l.before = {{"LIST", {1}}, {"junk", {1, 2, 3, 4, 5}}}; }), 66},
        {"data before a stereo 44100 Hz format",
         Layout([](WaveLayout& l) {
             // The walk ends at the data chunk, 12 + 8 = 20, before it meets the format chunk
             // whose channels and rate would be refused.
             l.dataBeforeFormat = true;
             l.channels = 2;
             l.rate = 44100;
         }),
         20},
        {"no format chunk", Layout([](WaveLayout& l) { l.writeFormat = false; }), 20},
        {"no data chunk", Patched([](Bytes& f) { std::memcpy(&f[36], "junk", 4); }), kRefused},
        {"identifiers compared exactly", Patched([](Bytes& f) { std::memcpy(&f[36], "DATA", 4); }), kRefused},
        {"chunk size of 4 GiB before the data",
         [] {
             Bytes f = Layout([](WaveLayout& l) { l.before = {{"LIST", {1, 2, 3}}}; });
             // Offset 40 is the LIST chunk's size, as LIST follows the format chunk at 36. Added
             // in 32 bits, this size would wrap and step back one byte instead of passing the end.
             PutLe32At(f, 40, 0xFFFFFFFF);
             return f;
         }(),
         kRefused},
        {"chunk size one past the file",
         Patched([](Bytes& f) {
             // The format chunk claims every remaining byte and one more.
             PutLe32At(f, 16, static_cast<uint32_t>(f.size() - 20 + 1));
         }),
         kRefused},
        {"data size larger than the file", Layout([](WaveLayout& l) { l.dataSize = 0xFFFFFFFF; }), 44},
        {"data size 0", Layout([](WaveLayout& l) { l.dataSize = 0; }), 44},
        {"RIFX", Layout([](WaveLayout& l) { l.riff = "RIFX"; }), kRefused},
        {"AVI", Layout([](WaveLayout& l) { l.wave = "AVI "; }), kRefused},
        {"data chunk starts at the end", WaveFile(Bytes{}), kRefused},
        {"format chunk cut inside its sample rate",
         [] {
             Bytes f = Layout([](WaveLayout& l) { l.writeFormat = false; });
             // Keeps just the RIFF header; the chunks that follow are built by hand.
             f.resize(12);
             const Bytes junk = {'j', 'u', 'n', 'k', 20, 0, 0, 0};
             f.insert(f.end(), junk.begin(), junk.end());
             // The junk chunk's 20 bytes bring the file to 40. With the cut format chunk it ends
             // at 55, longer than the 44 bytes of plain headers, so a check on total length alone
             // would not refuse it.
             f.resize(f.size() + 20, 0);
             // The chunk claims 16 bytes but has 7: tag, channel count, and three of the rate's
             // four bytes. Those three already spell 22050 (0x5622), so the refusal must come from
             // the missing byte and not from a wrong rate.
             const Bytes format = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0};
             f.insert(f.end(), format.begin(), format.end());
             return f;
         }(),
         kRefused},
        {"chunk header cut by the end",
         Patched([](Bytes& f) {
             f.resize(36);
             // Seven of a chunk header's eight bytes: the identifier is whole, but the size lacks
             // its last byte.
             f.insert(f.end(), {'d', 'a', 't', 'a', 8, 0, 0});
         }),
         kRefused},
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstSampleOffset(c.file), c.expected);
    }
}

// Holds one mapping for a scope, with the error code read right after the attempt. Members are
// initialised in declaration order, so input must stay declared before code, or the code would be
// read before MapInput ran. The destructor passes input to UnmapInput even when it is null.
struct Mapped {
    explicit Mapped(const std::string& path) : input(MapInput(path.c_str())), code(Ops().getLastError()) {}
    ~Mapped() { UnmapInput(input); }
    MappedInput* input;
    uint32_t code;
};

TEST(MappedInput, MapsTheWholeFileAndKeepsItUnshared) {
    cassix::testing::TempDir dir;
    const Bytes file = WaveFile(cassix::tape::PatternBytes(5000, 9));
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", file));
    {
        Mapped first(dir / "tape.wav");
        ASSERT_NE(first.input, nullptr);
        // Must stop the test on a mismatch, because the comparison below reads file.size() bytes
        // from the view.
        ASSERT_EQ(first.input->size, file.size());
        EXPECT_EQ(std::memcmp(first.input->view, file.data(), file.size()), 0);

        // The first mapping is still alive here, so a second open of the same file has to fail.
        Mapped second(dir / "tape.wav");
        EXPECT_EQ(second.input, nullptr);
        EXPECT_EQ(second.code, cassix::kErrorSharingViolation);
    }
    // The scope above has ended and released the first mapping, so the file can be opened again.
    Mapped again(dir / "tape.wav");
    EXPECT_NE(again.input, nullptr);
}

TEST(MappedInput, MissingAndEmptyFilesFailWithTheSystemsCodes) {
    cassix::testing::TempDir dir;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "empty.wav", Bytes{}));

    Mapped missing(dir / "missing.wav");
    EXPECT_EQ(missing.input, nullptr);
    EXPECT_EQ(missing.code, cassix::kErrorFileNotFound);

    Mapped empty(dir / "empty.wav");
    EXPECT_EQ(empty.input, nullptr);
    EXPECT_EQ(empty.code, cassix::kErrorFileInvalid);
    // The refused file was closed again.
    const cassix::platform::Handle reopened = Ops().openRead.real((dir / "empty.wav").c_str());
    // A handle still held by the failed MapInput would make this open fail, since an input is
    // opened unshared.
    ASSERT_NE(reopened, nullptr);
    Ops().closeFile.real(reopened);
}

// Fakes for the steps after opening: the size the file claims, and what the
// mapping steps were asked for.
uint64_t claimedSize = 0;
// These start at zero, so a step that was never reached cannot match the claimed size.
uint64_t mappingAskedFor = 0;
uint64_t viewAskedFor = 0;
// Its address serves as a non-null mapping handle that the fakes can recognise; the value is not
// used.
int sentinel = 0;

bool ClaimSize(cassix::platform::Handle, uint64_t* size) {
    *size = claimedSize;
    return true;
}

cassix::platform::Handle RecordMapping(cassix::platform::Handle, uint64_t size) {
    mappingAskedFor = size;
    return &sentinel;
}

// The sentinel is no system object, so it is reported as closed without reaching the real call.
// Other handles are passed on.
bool CloseSentinel(cassix::platform::Handle mapping) {
    return mapping == &sentinel || Ops().closeMapping.real(mapping);
}

// Notes the requested size, then fails with a known code, so no view of the pretended size is ever
// needed.
const uint8_t* RefuseView(cassix::platform::Handle, uint64_t size) {
    viewAskedFor = size;
    Ops().setLastError.real(cassix::kErrorNotEnoughMemory);
    return nullptr;
}

cassix::platform::Handle FailMapping(cassix::platform::Handle, uint64_t) {
    Ops().setLastError.real(cassix::kErrorNotEnoughMemory);
    return nullptr;
}

// A close that succeeds but clears the thread's last error, as some system
// calls do on success.
bool CloseClearing(cassix::platform::Handle file) {
    const bool closed = Ops().closeFile.real(file);
    // Has to come after the real close, so that the caller finds the code already cleared when the
    // close returns.
    Ops().setLastError.real(0);
    return closed;
}

TEST(MappedInput, SizeBeyond4GiBIsMappedWholeNeverCut) {
    cassix::testing::TempDir dir;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", WaveFile(kSamples)));
    // Declared before the Mapped object and so destroyed after it: the fakes are still in place
    // when UnmapInput runs.
    cassix::testing::SeamsRestored restored;
    // Cut to 32 bits this would be 100, which the two size checks at the end would show. The file
    // on disk is tiny, so both mapping steps have to be faked.
    claimedSize = (uint64_t{1} << 32) + 100;
    EXPECT_TRUE(SetPlatformOp("getFileSize", ClaimSize));
    EXPECT_TRUE(SetPlatformOp("createMapping", RecordMapping));
    EXPECT_TRUE(SetPlatformOp("closeMapping", CloseSentinel));
    EXPECT_TRUE(SetPlatformOp("mapView", RefuseView));

    Mapped big(dir / "tape.wav");
    EXPECT_EQ(big.input, nullptr);
    EXPECT_EQ(big.code, cassix::kErrorNotEnoughMemory);
    EXPECT_EQ(mappingAskedFor, claimedSize);
    EXPECT_EQ(viewAskedFor, claimedSize);
}

// FailMapping sets the code and CloseClearing then wipes it while the file is being released. The
// code can reach the caller only if MapInput saves it before the close and sets it again
// afterwards.
TEST(MappedInput, FailedStepReleasesTheFileAndKeepsItsCode) {
    cassix::testing::TempDir dir;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", WaveFile(kSamples)));
    {
        cassix::testing::SeamsRestored restored;
        EXPECT_TRUE(SetPlatformOp("createMapping", FailMapping));
        EXPECT_TRUE(SetPlatformOp("closeFile", CloseClearing));
        Mapped failed(dir / "tape.wav");
        EXPECT_EQ(failed.input, nullptr);
        EXPECT_EQ(failed.code, cassix::kErrorNotEnoughMemory);
    }
    // Runs after the fakes' scope. If the failed attempt had kept the file open, this one would
    // meet a sharing violation.
    Mapped again(dir / "tape.wav");
    EXPECT_NE(again.input, nullptr);
}

}  // namespace
