/*
 * Acquires file, size, mapping and view in turn into one zeroed block, so that UnmapInput can tell
 * from the null fields how far MapInput got and serves a half-finished attempt as well as a
 * complete one.
 */
#include "wave/mapped_input.h"

namespace cassix {

MappedInput* MapInput(const char* path) {
    const platform::PlatformOps& sys = platform::Ops();
    auto* input = static_cast<MappedInput*>(sys.allocZeroed(sizeof(MappedInput)));
    if (input == nullptr) return nullptr;

    // Each failing step leaves its own code as the last error; releasing what
    // was acquired must not overwrite it.
    auto fail = [&]() -> MappedInput* {
        const uint32_t code = sys.getLastError();
        // If createMapping failed, for example, only file is set, so this closes the file and
        // frees the block.
        UnmapInput(input);
        sys.setLastError(code);
        return nullptr;
    };

    input->file = sys.openRead(path);
    if (input->file == nullptr) return fail();
    if (!sys.getFileSize(input->file, &input->size)) return fail();
    input->mapping = sys.createMapping(input->file, input->size);
    if (input->mapping == nullptr) return fail();
    input->view = sys.mapView(input->mapping, input->size);
    if (input->view == nullptr) return fail();
    return input;
}

void UnmapInput(MappedInput* input) {
    if (input == nullptr) return;
    const platform::PlatformOps& sys = platform::Ops();
    // A non-null view implies a valid size, which is read before mapping.
    if (input->view != nullptr) sys.unmapView(input->view, input->size);
    if (input->mapping != nullptr) sys.closeMapping(input->mapping);
    if (input->file != nullptr) sys.closeFile(input->file);
    // Last, because the handles above are read from this block.
    sys.freeBlock(input);
}

}  // namespace cassix
