// cassix-encode on any tape image with options chosen by the input: its
// first two bytes pick the options, the rest is the image. Whatever they
// are, it ends with 0 or 1; a success leaves its recording and nothing
// else, and a recording in the library's own format decodes back to the
// image exactly; a failure leaves no file; the image is never changed.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cassix.h"
#include "cassix/tape_signal.h"
#include "fuzz_check.h"

// The program's own entry point, built under this name (fuzz/CMakeLists.txt).
int CassixEncodeMain(int argc, char** argv);

namespace {

struct Folder {
    std::string path;
    Folder() {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/cassix-encfuzz-XXXXXX";
        FUZZ_REQUIRE(::mkdtemp(pattern.data()) != nullptr);
        path = pattern;
        // The program reports every recording it writes; thousands a second
        // would drown the fuzzer's own lines.
        FUZZ_REQUIRE(std::freopen("/dev/null", "w", stdout) != nullptr);
    }
    // Gone when the fuzzer exits, with whatever the last input left.
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const Folder& Work() {
    static const Folder folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Folder& folder = Work();
    const std::string image = folder.path + "/in.csx";
    const cassix::tape::Bytes bytes(data + 2, data + size);
    FUZZ_REQUIRE(cassix::tape::WriteBytes(image, bytes));

    static const char* const kOutputs[] = {"out.wav", "out.flac", "out.aiff", "out.wav"};
    static const char* const kRates[] = {"22050", "44100", "11025", "8000"};
    static const char* const kBits[] = {"8", "16", "24", "8"};
    const uint8_t pick = data[0];
    const uint8_t shape = data[1];
    const std::string output = folder.path + "/" + kOutputs[pick & 3];
    std::vector<std::string> args{"cassix-encode", image, "-o", output, "--rate", kRates[(pick >> 2) & 3],
                                  "--bits", kBits[(pick >> 4) & 3]};
    if ((pick & 0x40) != 0) args.insert(args.end(), {"--channels", "2"});
    if ((pick & 0x80) != 0) args.insert(args.end(), {"--polarity", "1"});
    // Shapes the library still decodes with its defaults, and ones it does not.
    if ((shape & 1) != 0) args.insert(args.end(), {"--header-gap", std::to_string(shape >> 1)});
    if ((shape & 2) != 0) args.insert(args.end(), {"--long", "9,12", "--short", "4,7"});
    // The library's own format (WAVE, 22,050 Hz, 8-bit, mono), the default
    // shape and polarity: what the library's defaults decode.
    const bool plain = (pick & 3) % 3 == 0 && ((pick >> 2) & 3) == 0 && ((pick >> 4) & 3) % 3 == 0 &&
                       (pick & 0xC0) == 0 && shape == 0;

    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int status = CassixEncodeMain(static_cast<int>(args.size()), argv.data());
    FUZZ_REQUIRE(status == 0 || status == 1);

    cassix::tape::Bytes now;
    FUZZ_REQUIRE(cassix::tape::ReadBytes(image, now) && now == bytes);
    const std::vector<std::string> entries = FolderEntries(folder.path);
    FUZZ_REQUIRE(entries.size() == (status == 0 ? 2u : 1u));
    if (status == 0) {
        FUZZ_REQUIRE(bytes.size() >= cassix::tape::kHeaderBytes &&
                     bytes.size() == cassix::tape::kHeaderBytes + cassix::tape::BodyLengthOf(bytes));
        if (plain) {
            // Decoded by the library, the recording gives back the image.
            const std::string base = folder.path + "/out";
            FUZZ_REQUIRE(LoadCassix(output.c_str(), 0, 0, 0, 1, 0, 6, 20) == 0);
            cassix::tape::Bytes head, decoded;
            FUZZ_REQUIRE(cassix::tape::ReadBytes(base + "_head.dat", head));
            if (bytes.size() > cassix::tape::kHeaderBytes) {
                FUZZ_REQUIRE(cassix::tape::ReadBytes(base + ".csx", decoded) && decoded == bytes);
            } else {
                FUZZ_REQUIRE(head == bytes);
            }
            for (const char* suffix : {".csx", "_head.dat", "_body.dat"}) ::unlink((base + suffix).c_str());
        }
        ::unlink(output.c_str());
    }
    return 0;
}
