#include "output/write_outputs.h"

#include <cstddef>

#include "platform/codes.h"
#include "platform/platform.h"

namespace cassix {
namespace {

struct Span {
    const uint8_t* data;
    size_t size;
};

// Room for a temporary name: the target's directory plus a short name.
constexpr size_t kTempPathField = kPathField + 32;

// Removes the temporary, and closes it first if it is still open, unless the
// file was moved into place.
struct TempFileGuard {
    platform::Handle file;
    const char* path;
    bool placed = false;
    ~TempFileGuard() {
        const platform::PlatformOps& sys = platform::Ops();
        const uint32_t code = sys.getLastError();
        if (file != nullptr) sys.closeFile(file);
        if (!placed) sys.removeFile(path);
        sys.setLastError(code);
    }
};

// Writes the parts under a temporary name beside target and moves the result
// over target only once it is complete: a failure leaves no partial file and
// whatever stood at target untouched.
uint32_t WriteWholeFile(const char* target, const Span* parts, size_t count) {
    const platform::PlatformOps& sys = platform::Ops();
    char tempPath[kTempPathField];
    platform::Handle file = sys.createTemp(target, tempPath, sizeof tempPath);
    if (file == nullptr) return sys.getLastError();

    TempFileGuard guard{file, tempPath};
    for (size_t i = 0; i < count; ++i) {
        if (parts[i].size != 0 && !sys.writeFile(file, parts[i].data, parts[i].size)) {
            return sys.getLastError();
        }
    }
    guard.file = nullptr;
    // Some file systems report a failed write only when the file is closed.
    if (!sys.closeFile(file)) return sys.getLastError();
    if (!sys.replaceFile(tempPath, target)) return sys.getLastError();
    guard.placed = true;
    return kErrorSuccess;
}

}  // namespace

uint32_t WriteOutputs(const OutputFiles& files, const TapeRecord& record) {
    const Span header{record.header, kHeaderBytes};
    const Span body{record.body, record.bodyLength};

    if (files.split) {
        const uint32_t result = WriteWholeFile(files.headPath, &header, 1);
        if (result != kErrorSuccess) return result;
    }
    // A body that failed to decode leaves only the header file.
    if (!record.bodyValid) return kErrorSuccess;
    if (files.split) {
        const uint32_t result = WriteWholeFile(files.bodyPath, &body, 1);
        if (result != kErrorSuccess) return result;
    }
    const Span image[] = {header, body};
    return WriteWholeFile(files.imagePath, image, 2);
}

}  // namespace cassix
