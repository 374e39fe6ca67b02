// Stereo dumps whose noise is strongest below the pulses' band: the reader
// lines the two channels up by their pulses, not by the noise. Pink noise
// once put the second channel half a pulse late and upside down on most
// seeds (the gap shifted by half a pulse looks like itself inverted), and
// the dumps failed; the table's case alone did not show it.
#include <gtest/gtest.h>

#include <string>

#include "dump_cases.h"
#include "dump_runner.h"
#include "program_runner.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

TEST(StereoDumps, PinkNoiseReadsOnEverySeed) {
    const dumps::DumpCase* c = dumps::FindDumpCase("pink-6");
    ASSERT_NE(c, nullptr);
    for (uint32_t k = 1; k <= 4; ++k) {
        dumps::Dump dump = c->dump;
        dump.seed += 1000 * k;
        dump.imageSeed += 1000 * k;
        TempDir dir;
        const DumpRun run = RunDump(dump, dir.path().string(), "pink-6-" + std::to_string(k), {}, HostProgram());
        EXPECT_EQ(run.verdict, Verdict::kRight) << "seed " << k << ": " << ReportOf(run);
    }
}

}  // namespace
}  // namespace cassix::testing
