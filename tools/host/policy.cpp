/*
 * Weighs two readings of one recording: a program the reader settled outranks the library's image,
 * which is tested against the reader's bytes only when nothing was settled.
 */
#include "host/policy.h"

#include <algorithm>

namespace cassix::host {

Judgement Judge(const std::optional<Image>& library, const reader::Program* program) {
    Judgement judgement;
    const bool settled = program != nullptr && program->Decoded();
    if (settled) {
        const Image image = program->Image();
        if (library && *library == image) {
            judgement.verdict = Verdict::kConfirmed;
            return judgement;
        }
        judgement.verdict = Verdict::kReadByReader;
        if (library) {
            const size_t common = std::min(library->size(), image.size());
            for (size_t i = 0; i < common; ++i) {
                if ((*library)[i] != image[i]) judgement.offsets.push_back(i);
            }
            // Offsets past the shorter image count as differences: sizes 5 and 7 add 5 and 6.
            for (size_t i = common; i < std::max(library->size(), image.size()); ++i) judgement.offsets.push_back(i);
        }
        return judgement;
    }
    if (!library) return judgement;
    // With a null program offsets stays empty, so a lone library image ends as kUnconfirmed.
    if (program != nullptr) judgement.offsets = reader::ClearContradictions(*program, *library);
    judgement.verdict = judgement.offsets.empty() ? Verdict::kUnconfirmed : Verdict::kContradicted;
    return judgement;
}

}  // namespace cassix::host
