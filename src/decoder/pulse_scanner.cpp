#include "decoder/pulse_scanner.h"

namespace cassix {

// One pass, each word's bits kept in registers for the next.
CASSIX_STAGE_LOOP void FillBatch(PulseScanner& scan, uint64_t lastBefore, size_t words) {
    const size_t skip = scan.skip;
    const bool near = scan.nearDecisions;
    uint64_t previous = scan.lead[0];
    ComputeLeadWords(scan, scan.batchStart + kWordSamples, words, [&](size_t i, uint64_t lead) {
        scan.lead[i + 1] = lead;
        scan.edges[i] = previous & ~((previous << 1) | lastBefore);
        scan.decisions[i] = near ? (previous >> (skip + 1)) | (lead << (63 - skip)) : 0;
        lastBefore = previous >> 63;
        previous = lead;
    });
    scan.edges[words] = 0;
    scan.batchWords = words;
}

bool ProcessorHasFastPext() {
#if defined(CASSIX_HAVE_PEXT)
    return __builtin_cpu_supports("bmi2") &&
           !(__builtin_cpu_is("amd") && (__builtin_cpu_is("amdfam15h") || __builtin_cpu_is("amdfam17h")));
#else
    return false;
#endif
}

}  // namespace cassix
