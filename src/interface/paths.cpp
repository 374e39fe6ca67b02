/*
 * Builds a context's five path strings from the caller's path. Length and naming checks all come
 * before the first write, so a refused path changes no field.
 */
#include <cstring>
#include <string_view>

#include "cassix/rules/naming.h"
#include "interface/context.h"

namespace cassix {
namespace {

static_assert(kPathField == CASSIX_MAX_PATH);

// Caller guarantees stemLength + suffix.size() < kPathField.
void Compose(char (&field)[kPathField], const char* stem, size_t stemLength, std::string_view suffix) {
    std::memcpy(field, stem, stemLength);
    std::memcpy(field + stemLength, suffix.data(), suffix.size());
    // Neither copy brings a NUL, so it is added here, at index 259 at most.
    field[stemLength + suffix.size()] = '\0';
}

}  // namespace

bool FillContextPaths(PassContext& context, const char* path) {
    if (path == nullptr || path[0] == '\0') return false;

    // Never measure further than the fields can hold: a longer path is refused.
    size_t length = 0;
    while (length < kPathField && path[length] != '\0') ++length;
    // No NUL among the first 260 characters; 259 is the longest length that goes on.
    if (length == kPathField) return false;

    const rules::RecordingNames names = rules::NameRecording({path, length});
    // Compose checks no bounds itself and relies on this test.
    if (!names.fits) return false;

    Compose(context.wavePath, path, length, names.addsExtension ? rules::kRecordingExtension : "");
    Compose(context.baseName, path, names.baseLength, "");
    Compose(context.headPath, path, names.baseLength, rules::kHeadSuffix);
    Compose(context.bodyPath, path, names.baseLength, rules::kBodySuffix);
    Compose(context.imagePath, path, names.baseLength, rules::kImageSuffix);
    return true;
}

}  // namespace cassix
