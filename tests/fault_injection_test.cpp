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
#include <string>
#include <vector>

#include "cassix.h"
#include "fault_ops.h"
#include "sample_tape.h"
#include "cassix/tape_signal.h"
#include "test_dir.h"

namespace {

using cassix::testing::InjectedFaults;
using cassix::tape::Bytes;

// The codes Windows gives when each operation fails for a reason a user can
// meet: a missing file or folder, no access, the file in use, no memory, a
// file that cannot be mapped, a read-only medium, a full disk, a device
// error, a write reported late at closing.
std::vector<uint32_t> CodesFor(const std::string& op) {
    static const std::map<std::string, std::vector<uint32_t>> kCodes{
        {"openRead", {2, 3, 5, 32}},
        {"getFileSize", {5}},
        {"createMapping", {1006, 8}},
        {"mapView", {8}},
        {"allocZeroed", {8}},
        {"createTemp", {3, 5, 19, 32, 112}},
        {"writeFile", {112, 1117}},
        {"closeFile", {112}},
        {"replaceFile", {5, 32}},
        {"removeFile", {5}},
    };
    const auto found = kCodes.find(op);
    return found == kCodes.end() ? std::vector<uint32_t>{} : found->second;
}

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
    void ExpectCleanState(const InjectedFaults& book, uint32_t result, const std::string& where) {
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
    // expected(index, code, book) gives the result the caller must get.
    template <typename Expected>
    size_t Sweep(const Conversion& conversion, Expected expected) {
        std::vector<std::string> healthy;
        {
            InjectedFaults book;
            PutFilesBefore();
            EXPECT_EQ(Run(conversion), 0u);
            ExpectCleanState(book, 0, "healthy run");
            healthy = book.trace;
        }
        EXPECT_GT(healthy.size(), 10u);

        size_t points = 0;
        for (size_t k = 1; k <= healthy.size(); ++k) {
            for (uint32_t code : CodesFor(healthy[k - 1])) {
                const std::string where = "operation " + std::to_string(k) + " (" + healthy[k - 1] +
                                          ") failing with " + std::to_string(code);
                {
                    InjectedFaults book;
                    PutFilesBefore();
                    book.FailOperation(k, code);
                    const uint32_t result = Run(conversion);
                    EXPECT_EQ(result, expected(k, code, book)) << where;
                    ExpectCleanState(book, result, where);
                }
                // Nothing of the failure lingers: the next call succeeds.
                InjectedFaults next;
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
    const size_t points = Sweep(Conversion{0, 0, 1}, [](size_t, uint32_t code, const InjectedFaults& book) {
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
        InjectedFaults book;
        PutFilesBefore();
        ASSERT_EQ(Run(Conversion{1, 0, 1}), 0u);
        size_t opens = 0;
        for (size_t i = 0; i < book.trace.size(); ++i) {
            if (book.trace[i] == "openRead" && ++opens == 2) {
                // The second try starts with the block that holds its mapping.
                firstTry = i - 1;
                break;
            }
        }
        ASSERT_EQ(opens, 2u) << "the healthy ladder should succeed on its second try";
        ASSERT_EQ(book.trace[firstTry], "allocZeroed");
    }
    const size_t points = Sweep(Conversion{1, 0, 1}, [&](size_t k, uint32_t code, const InjectedFaults& book) {
        // A first try that fails other than on the content ends the ladder
        // with its code; a later failure hands over to the next try.
        if (k > firstTry || book.failedInputClose) return 0u;
        return code;
    });
    std::printf("ladder run: %zu fault points injected\n", points);
}

}  // namespace
