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
            for (size_t i = common; i < std::max(library->size(), image.size()); ++i) judgement.offsets.push_back(i);
        }
        return judgement;
    }
    if (!library) return judgement;
    // The library's image is withheld only for a reason with a place:
    // bytes both copies, each framed on its own, read clearly and alike
    // against it, or bytes no copy confirms.
    if (program != nullptr) judgement.offsets = reader::ClearContradictions(*program, *library);
    if (!judgement.offsets.empty()) {
        judgement.verdict = Verdict::kContradicted;
        return judgement;
    }
    judgement.offsets = program != nullptr ? reader::UnconfirmedBytes(*program, *library) : std::vector<size_t>{0};
    judgement.verdict = judgement.offsets.empty() ? Verdict::kConfirmedByBytes : Verdict::kUnconfirmed;
    return judgement;
}

}  // namespace cassix::host
