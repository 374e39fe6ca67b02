// A whole conversion of any recording with any settings. The first bytes of
// the input are the seven settings, the rest is the recording. Whatever they
// are, the call must return a code the library can give for a readable file
// in a private folder, and leave beside the recording only the files that
// code allows, each complete.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cassix.h"
#include "cassix/rules/little_endian.h"
#include "fuzz_check.h"
#include "cassix/tape_signal.h"

namespace {

// autoMode, polarity, holdMode, splitOutput, deadBandLevel: one byte each;
// skipCount and threshold: four bytes each, little-endian.
constexpr size_t kSettingsBytes = 13;
using cassix::tape::kHeaderBytes;

constexpr const char* kRecording = "tape.wav";
constexpr const char* kImage = "tape.csx";
constexpr const char* kHead = "tape_head.dat";
constexpr const char* kBody = "tape_body.dat";

// The values a flag argument meets in practice, and the ones it should survive.
int32_t Flag(uint8_t byte) {
    static constexpr int32_t kValues[] = {0, 1, 0, 1, 2, -1, INT32_MAX, INT32_MIN};
    return kValues[byte & 7];
}

int32_t Le32(const uint8_t* p) { return static_cast<int32_t>(cassix::rules::ReadLe32(p)); }

struct Folder {
    std::string path;
    Folder() {
        // Memory-backed when the machine has it: thousands of files a second.
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string pattern = std::string(base) + "/cassix-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        FUZZ_REQUIRE(::mkdtemp(name.data()) != nullptr);
        path = name.data();
    }
    ~Folder() {
        for (const char* name : {kRecording, kImage, kHead, kBody}) ::unlink(At(name).c_str());
        ::rmdir(path.c_str());
    }
    std::string At(const char* name) const { return path + "/" + name; }
};

const Folder& Work() {
    static const Folder folder;
    return folder;
}

// False when the file is not there; one that is must read whole.
bool ReadIfPresent(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (::access(path.c_str(), F_OK) != 0) return false;
    FUZZ_REQUIRE(cassix::tape::ReadBytes(path, bytes));
    return true;
}

// Only the recording and the three outputs may stand in the folder: no
// temporary and nothing else.
void RequireOnlyKnownFiles(const Folder& folder) {
    DIR* dir = ::opendir(folder.path.c_str());
    FUZZ_REQUIRE(dir != nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const bool known = name == kRecording || name == kImage || name == kHead || name == kBody;
        if (!known) std::fprintf(stderr, "unexpected file %s\n", name.c_str());
        FUZZ_REQUIRE(known);
    }
    ::closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSettingsBytes) return 0;
    const int32_t autoMode = Flag(data[0]);
    const int32_t polarity = Flag(data[1]);
    const int32_t holdMode = Flag(data[2]);
    const int32_t splitOutput = Flag(data[3]);
    const int32_t deadBandLevel = Flag(data[4]);
    const int32_t skipCount = Le32(data + 5);
    const int32_t threshold = Le32(data + 9);
    const uint8_t* recording = data + kSettingsBytes;
    const size_t recordingSize = size - kSettingsBytes;

    const Folder& folder = Work();
    FUZZ_REQUIRE(cassix::tape::WriteBytes(folder.At(kRecording), {recording, recordingSize}));
    const uint32_t code = LoadCassix(folder.At("tape").c_str(), autoMode, polarity, holdMode, splitOutput,
                                     deadBandLevel, skipCount, threshold);

    // A readable file in a folder of our own can fail only on its content.
    if (code != 0 && code != 13 && code != 259 && code != 1006) std::fprintf(stderr, "code %u\n", code);
    FUZZ_REQUIRE(code == 0 || code == 13 || code == 259 || code == 1006);
    FUZZ_REQUIRE((code == 1006) == (recordingSize == 0));
    if (recordingSize > 0 && recordingSize <= 40) FUZZ_REQUIRE(code == 13);
    RequireOnlyKnownFiles(folder);

    std::vector<uint8_t> image, head, body;
    const bool haveImage = ReadIfPresent(folder.At(kImage), image);
    const bool haveHead = ReadIfPresent(folder.At(kHead), head);
    const bool haveBody = ReadIfPresent(folder.At(kBody), body);
    const bool split = splitOutput == 1;
    if (code == 0) {
        // The image is the header and exactly the body its bytes 18 and 19 announce.
        FUZZ_REQUIRE(haveImage && image.size() >= kHeaderBytes);
        const size_t announced = static_cast<size_t>(image[18]) | static_cast<size_t>(image[19]) << 8;
        FUZZ_REQUIRE(image.size() == kHeaderBytes + announced);
        FUZZ_REQUIRE(haveHead == split && haveBody == split);
        if (split) {
            FUZZ_REQUIRE(std::equal(head.begin(), head.end(), image.begin()) && head.size() == kHeaderBytes);
            FUZZ_REQUIRE(std::equal(body.begin(), body.end(), image.begin() + kHeaderBytes) &&
                         body.size() == announced);
        }
    } else {
        // A failed conversion never gets as far as the body or the image; in
        // split mode the header of a tape whose body failed may stand.
        FUZZ_REQUIRE(!haveImage && !haveBody);
        FUZZ_REQUIRE(!haveHead || (split && head.size() == kHeaderBytes));
    }
    for (const char* name : {kImage, kHead, kBody}) ::unlink(folder.At(name).c_str());
    return 0;
}
