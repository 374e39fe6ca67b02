// The host's path for a recording the library cannot read as it stands:
// the format probe, the conversion through libsndfile and libsoxr into a
// private folder, the library's pass on the conversion, and the move of its
// tape files beside the original. The first byte of the input holds the
// settings, the rest is the recording. Whatever it is, nothing hangs, the
// recording is never changed, only its own tape files appear beside it (a
// success never without its image), and the private folder goes.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cassix.h"
#include "host/file_identity.h"
#include "host/file_moves.h"
#include "host/input_conversion.h"
#include "host/private_folder.h"
#include "host/probe.h"
#include "host/recording_path.h"
#include "cassix/rules/naming.h"
#include "cassix/tape_signal.h"
#include "fuzz_check.h"

namespace {

using cassix::tape::kHeaderBytes;

struct Folders {
    std::string root;
    std::string work;  // the recording and its tape files
    std::string tmp;   // TMPDIR: the private folders
    Folders() {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/cassix-hostfuzz-XXXXXX";
        FUZZ_REQUIRE(::mkdtemp(pattern.data()) != nullptr);
        root = pattern;
        work = pattern + "/work";
        tmp = pattern + "/tmp";
        FUZZ_REQUIRE(::mkdir(work.c_str(), 0700) == 0 && ::mkdir(tmp.c_str(), 0700) == 0);
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    // Gone when the fuzzer exits, with whatever the last input left.
    ~Folders() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

const Folders& Work() {
    static const Folders folders;
    return folders;
}

bool Read(const std::string& path, cassix::tape::Bytes& bytes) {
    bytes.clear();
    return ::access(path.c_str(), F_OK) == 0 && cassix::tape::ReadBytes(path, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    const Folders& folders = Work();
    const std::string recording = folders.work + "/tape.rec";
    const cassix::tape::Bytes original(data + 1, data + size);
    FUZZ_REQUIRE(cassix::tape::WriteBytes(recording, original));

    using namespace cassix::host;
    const RecordingPath names = SplitRecordingPath(recording);
    const RecordingKind kind = ProbeRecording(names.openPath);
    const bool split = (settings & 1) != 0;
    uint32_t code = 0xFFFFFFFFu;
    bool moved = true;
    if (kind == RecordingKind::kForeign) {
        const PrivateFolder folder;
        FUZZ_REQUIRE(!folder.path().empty());
        ConversionSettings conversion;
        conversion.channel = static_cast<Channel>((settings >> 1) % 3);
        conversion.dcBlock = (settings & 8) != 0;
        conversion.normalize = (settings & 16) != 0;
        conversion.peakPercent = 1 + (settings >> 5) * 14;
        std::string message;
        const std::string converted = folder.path() + "/recording";
        if (ConvertToLibraryFormat(names.openPath, converted + ".wav", conversion, message) ==
            ConversionStatus::kWritten) {
            code = LoadCassix(converted.c_str(), 1, 0, 0, split ? 1 : 0, 0, 6, 20);
            for (const char* suffix : cassix::rules::kOutputSuffixes) {
                if (::access((converted + suffix).c_str(), F_OK) != 0) continue;
                FUZZ_REQUIRE(!SameFile(names.openPath, names.baseName + suffix));
                moved = MoveReplacing(converted + suffix, names.baseName + suffix, message) && moved;
            }
        } else {
            FUZZ_REQUIRE(!message.empty());
        }
    }
    FUZZ_REQUIRE(moved);
    FUZZ_REQUIRE(FolderEntries(folders.tmp).empty());

    cassix::tape::Bytes now;
    FUZZ_REQUIRE(Read(recording, now) && now == original);
    cassix::tape::Bytes image, head, body;
    const bool haveImage = Read(names.baseName + ".csx", image);
    const bool haveHead = Read(names.baseName + "_head.dat", head);
    const bool haveBody = Read(names.baseName + "_body.dat", body);
    for (const std::string& name : FolderEntries(folders.work)) {
        const bool known = name == "tape.rec" || name == "tape.csx" || name == "tape_head.dat" || name == "tape_body.dat";
        if (!known) std::fprintf(stderr, "unexpected file %s\n", name.c_str());
        FUZZ_REQUIRE(known);
    }
    if (code == 0) {
        // The header and exactly the body it announces: the image, or the
        // header file alone for an empty body.
        const cassix::tape::Bytes& whole = haveImage ? image : head;
        FUZZ_REQUIRE(haveImage || (split && haveHead));
        FUZZ_REQUIRE(whole.size() >= kHeaderBytes);
        FUZZ_REQUIRE(whole.size() == kHeaderBytes + cassix::tape::BodyLengthOf(whole));
        if (split) FUZZ_REQUIRE(haveHead && std::memcmp(head.data(), whole.data(), kHeaderBytes) == 0);
        if (haveBody) FUZZ_REQUIRE(body.size() + kHeaderBytes == whole.size());
    } else {
        FUZZ_REQUIRE(!haveImage && !haveBody);
    }
    for (const char* name : {"/tape.csx", "/tape_head.dat", "/tape_body.dat"}) ::unlink((folders.work + name).c_str());
    return 0;
}
