// Every platform operation of a conversion, failed in turn. A run counts the
// operations of a healthy conversion, then repeats it once for each of them
// and each code the system gives for that operation, failing exactly that
// one. Whatever fails, the caller must get the failing step's code, every
// handle, mapping, view and block must be released, the folder must hold
// only complete files (new ones, or the ones that stood there before), and
// the next conversion must succeed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cassix.h"
#include "fault_ops.h"
#include "platform/platform.h"
#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

using cassix::platform::Handle;
using cassix::platform::NativeOps;
using cassix::platform::Ops;
using cassix::tape::Bytes;

enum class Op { OpenRead, GetFileSize, CreateMapping, MapView, AllocZeroed, CreateTemp, WriteFile, CloseFile, ReplaceFile, RemoveFile };

const char* NameOf(Op op) {
    switch (op) {
        case Op::OpenRead: return "openRead";
        case Op::GetFileSize: return "getFileSize";
        case Op::CreateMapping: return "createMapping";
        case Op::MapView: return "mapView";
        case Op::AllocZeroed: return "allocZeroed";
        case Op::CreateTemp: return "createTemp";
        case Op::WriteFile: return "writeFile";
        case Op::CloseFile: return "closeFile";
        case Op::ReplaceFile: return "replaceFile";
        case Op::RemoveFile: return "removeFile";
    }
    return "?";
}

// The codes Windows gives when each operation fails for a reason a user can
// meet: a missing file or folder, no access, the file in use, no memory, a
// file that cannot be mapped, a read-only medium, a full disk, a device
// error, a write reported late at closing.
std::vector<uint32_t> CodesFor(Op op) {
    switch (op) {
        case Op::OpenRead: return {2, 3, 5, 32};
        case Op::GetFileSize: return {5};
        case Op::CreateMapping: return {1006, 8};
        case Op::MapView: return {8};
        case Op::AllocZeroed: return {8};
        case Op::CreateTemp: return {3, 5, 19, 32, 112};
        case Op::WriteFile: return {112, 1117};
        case Op::CloseFile: return {112};
        case Op::ReplaceFile: return {5, 32};
        case Op::RemoveFile: return {5};
    }
    return {};
}

// What the wrappers below see and hold. One conversion at a time, as the
// library requires.
struct Ledger {
    size_t calls = 0;
    size_t failAt = 0;  // 1-based index of the operation to fail; 0: none
    uint32_t code = 0;
    std::vector<Op> trace;
    bool failedInputClose = false;  // the failed operation closed the recording
    std::set<Handle> files;
    std::set<Handle> outputs;  // the subset of files opened for writing
    std::set<Handle> mappings;
    std::set<const void*> views;
    std::set<const void*> blocks;
    std::vector<std::string> misuse;
};

Ledger* ledger = nullptr;

// Counts the call; true when this is the one to fail, with its code set as
// the system would set it.
bool Fails(Op op) {
    ledger->trace.push_back(op);
    if (++ledger->calls != ledger->failAt) return false;
    NativeOps().setLastError(ledger->code);
    return true;
}

void Release(std::set<Handle>& live, Handle handle, const char* what) {
    if (live.erase(handle) == 0) ledger->misuse.push_back(std::string(what) + " of a handle not open");
}

Handle OpenRead(const char* path) {
    if (Fails(Op::OpenRead)) return nullptr;
    Handle file = NativeOps().openRead(path);
    if (file != nullptr) ledger->files.insert(file);
    return file;
}

bool GetFileSize(Handle file, uint64_t* size) {
    if (Fails(Op::GetFileSize)) return false;
    return NativeOps().getFileSize(file, size);
}

Handle CreateMapping(Handle file, uint64_t size) {
    if (Fails(Op::CreateMapping)) return nullptr;
    Handle mapping = NativeOps().createMapping(file, size);
    if (mapping != nullptr) ledger->mappings.insert(mapping);
    return mapping;
}

const uint8_t* MapView(Handle mapping, uint64_t size) {
    if (Fails(Op::MapView)) return nullptr;
    const uint8_t* view = NativeOps().mapView(mapping, size);
    if (view != nullptr) ledger->views.insert(view);
    return view;
}

bool UnmapView(const uint8_t* view, uint64_t size) {
    if (ledger->views.erase(view) == 0) ledger->misuse.push_back("unmapView of a view not mapped");
    return NativeOps().unmapView(view, size);
}

bool CloseMapping(Handle mapping) {
    Release(ledger->mappings, mapping, "closeMapping");
    return NativeOps().closeMapping(mapping);
}

bool CloseFile(Handle file) {
    const bool output = ledger->outputs.erase(file) != 0;
    Release(ledger->files, file, "closeFile");
    // The handle is gone whatever the report says, as with the system's own.
    const bool fail = Fails(Op::CloseFile);
    if (fail && !output) ledger->failedInputClose = true;
    const uint32_t code = NativeOps().getLastError();
    const bool closed = NativeOps().closeFile(file);
    if (fail) {
        NativeOps().setLastError(code);
        return false;
    }
    return closed;
}

void* AllocZeroed(size_t bytes) {
    if (Fails(Op::AllocZeroed)) return nullptr;
    void* block = NativeOps().allocZeroed(bytes);
    if (block != nullptr) ledger->blocks.insert(block);
    return block;
}

void FreeBlock(void* block) {
    if (ledger->blocks.erase(block) == 0) ledger->misuse.push_back("freeBlock of a block not allocated");
    NativeOps().freeBlock(block);
}

Handle CreateTemp(const char* target, char* tempPath, size_t capacity) {
    if (Fails(Op::CreateTemp)) return nullptr;
    Handle file = NativeOps().createTemp(target, tempPath, capacity);
    if (file != nullptr) {
        ledger->files.insert(file);
        ledger->outputs.insert(file);
    }
    return file;
}

bool WriteFile(Handle file, const void* data, size_t bytes) {
    if (Fails(Op::WriteFile)) return false;
    return NativeOps().writeFile(file, data, bytes);
}

bool ReplaceFile(const char* from, const char* to) {
    if (Fails(Op::ReplaceFile)) return false;
    return NativeOps().replaceFile(from, to);
}

bool RemoveFile(const char* path) {
    if (Fails(Op::RemoveFile)) return false;
    return NativeOps().removeFile(path);
}

// Puts the counting table in place for its lifetime and the system's own
// back afterwards, whatever the test does in between.
class CountingOps {
public:
    explicit CountingOps(Ledger& book) {
        ledger = &book;
        cassix::platform::PlatformOps& ops = Ops();
        ops.openRead = OpenRead;
        ops.getFileSize = GetFileSize;
        ops.createMapping = CreateMapping;
        ops.mapView = MapView;
        ops.unmapView = UnmapView;
        ops.closeMapping = CloseMapping;
        ops.closeFile = CloseFile;
        ops.allocZeroed = AllocZeroed;
        ops.freeBlock = FreeBlock;
        ops.createTemp = CreateTemp;
        ops.writeFile = WriteFile;
        ops.replaceFile = ReplaceFile;
        ops.removeFile = RemoveFile;
    }
    ~CountingOps() { ledger = nullptr; }
    CountingOps(const CountingOps&) = delete;
    CountingOps& operator=(const CountingOps&) = delete;

private:
    cassix::testing::OpsRestored restored_;
};

struct Conversion {
    int32_t autoMode;
    int32_t polarity;
    int32_t splitOutput;
};

class FaultInjection : public ::testing::Test {
protected:
    cassix::testing::TempDir dir;
    Bytes header;
    Bytes body;
    Bytes image;  // the tape image the recording encodes

    // Files that stood in the folder before each conversion.
    std::map<std::string, Bytes> before{
        {"tape.csx", Bytes(700, 0xC5)},
        {"tape_head.dat", Bytes(3, 0x11)},
        {"tape_body.dat", Bytes(1, 0x22)},
    };

    void MakeRecording(int polarity) {
        // Long and short pulses differ only in their leading runs, so that a
        // pass with the wrong polarity sees short pulses only and fails.
        cassix::tape::SignalShape shape;
        shape.longPulse = {10, 6};
        shape.shortPulse = {5, 6};
        shape.polarity = polarity;
        const cassix::testing::SampleTape tape(300, 31, shape);
        header = tape.header;
        body = tape.body;
        image = tape.image;
        ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.wav", tape.recording));
    }

    void PutFilesBefore() {
        for (const auto& [name, bytes] : before) ASSERT_TRUE(cassix::tape::WriteBytes(dir / name, bytes));
    }

    uint32_t Run(const Conversion& c) {
        return LoadCassix((dir / "tape").c_str(), c.autoMode, c.polarity, 0, c.splitOutput, 0, 6, 20);
    }

    Bytes NewContent(const std::string& name) const {
        if (name == "tape.csx") return image;
        if (name == "tape_head.dat") return header;
        return body;
    }

    // Everything the conversion acquired is released, nothing was released
    // twice, and the folder holds the recording and complete outputs only.
    void ExpectCleanState(const Ledger& book, uint32_t result, const std::string& where) {
        SCOPED_TRACE(where);
        EXPECT_TRUE(book.files.empty()) << book.files.size() << " file handles left open";
        EXPECT_TRUE(book.mappings.empty()) << book.mappings.size() << " mappings left open";
        EXPECT_TRUE(book.views.empty()) << book.views.size() << " views left mapped";
        EXPECT_TRUE(book.blocks.empty()) << book.blocks.size() << " blocks left allocated";
        for (const std::string& wrong : book.misuse) ADD_FAILURE() << wrong;

        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "tape.wav" || before.count(name) != 0) << "unexpected file " << name;
        }
        for (const auto& [name, old] : before) {
            Bytes now;
            ASSERT_TRUE(cassix::tape::ReadBytes(dir / name, now)) << name << " is gone";
            if (result == 0) {
                EXPECT_EQ(now, NewContent(name)) << name;
            } else {
                EXPECT_TRUE(now == old || now == NewContent(name)) << name << " is neither old nor new";
            }
        }
        // The image is the last file written: a failed conversion never replaced it.
        if (result != 0) {
            Bytes now;
            ASSERT_TRUE(cassix::tape::ReadBytes(dir / "tape.csx", now));
            EXPECT_EQ(now, before.at("tape.csx"));
        }
    }

    // Fails every operation of the conversion in turn with each of its codes.
    // expected(index, op, code, book) gives the result the caller must get.
    template <typename Expected>
    size_t Sweep(const Conversion& conversion, Expected expected) {
        std::vector<Op> healthy;
        {
            Ledger book;
            CountingOps counting(book);
            PutFilesBefore();
            EXPECT_EQ(Run(conversion), 0u);
            ExpectCleanState(book, 0, "healthy run");
            healthy = book.trace;
        }
        EXPECT_GT(healthy.size(), 10u);

        size_t points = 0;
        for (size_t k = 1; k <= healthy.size(); ++k) {
            for (uint32_t code : CodesFor(healthy[k - 1])) {
                const std::string where = "operation " + std::to_string(k) + " (" + NameOf(healthy[k - 1]) +
                                          ") failing with " + std::to_string(code);
                Ledger book;
                CountingOps counting(book);
                PutFilesBefore();
                book.failAt = k;
                book.code = code;
                const uint32_t result = Run(conversion);
                EXPECT_EQ(result, expected(k, healthy[k - 1], code, book)) << where;
                ExpectCleanState(book, result, where);

                // Nothing of the failure lingers: the next call succeeds.
                Ledger next;
                ledger = &next;
                EXPECT_EQ(Run(conversion), 0u) << "after " << where;
                ExpectCleanState(next, 0, "the call after " + where);
                ++points;
            }
        }
        return points;
    }
};

TEST_F(FaultInjection, EveryFailureOfASplitConversionIsReportedAndCleanedUp) {
    MakeRecording(0);
    const size_t points = Sweep(Conversion{0, 0, 1}, [](size_t, Op, uint32_t code, const Ledger& book) {
        // Closing the recording can fail only after everything was read; the
        // conversion's own result stands.
        return book.failedInputClose ? 0u : code;
    });
    std::printf("split conversion: %zu fault points injected\n", points);
}

TEST_F(FaultInjection, EveryFailureOfALadderRunFollowsTheLadderRules) {
    // Only the ladder's inverted tries read this recording: try 1 fails on
    // the content, try 2 succeeds, and if try 2 fails for any reason, try 3
    // fails on the content again and try 4 succeeds.
    MakeRecording(1);
    // The operations of try 1, up to the one that opens the recording of try 2.
    size_t firstTry = 0;
    {
        Ledger book;
        CountingOps counting(book);
        PutFilesBefore();
        ASSERT_EQ(Run(Conversion{1, 0, 1}), 0u);
        size_t opens = 0;
        for (size_t i = 0; i < book.trace.size(); ++i) {
            if (book.trace[i] == Op::OpenRead && ++opens == 2) {
                // The second try starts with the block that holds its mapping.
                firstTry = i - 1;
                break;
            }
        }
        ASSERT_EQ(opens, 2u) << "the healthy ladder should succeed on its second try";
        ASSERT_EQ(book.trace[firstTry], Op::AllocZeroed);
    }
    const size_t points = Sweep(Conversion{1, 0, 1}, [&](size_t k, Op, uint32_t code, const Ledger& book) {
        // A first try that fails other than on the content ends the ladder
        // with its code; a later failure hands over to the next try.
        if (k > firstTry || book.failedInputClose) return 0u;
        return code;
    });
    std::printf("ladder run: %zu fault points injected\n", points);
}

}  // namespace
