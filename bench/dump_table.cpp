// Runs every case of the dump table through the cassix program and prints a
// Markdown table of what it did: the README's table of results.
//
//   dump_table [-j N] [--program PATH] [-- CASSIX-OPTION...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dump_cases.h"
#include "dump_runner.h"
#include "test_dir.h"

int main(int argc, char** argv) {
    using namespace cassix;
    std::string program = CASSIX_HOST_PROGRAM;
    unsigned jobs = 0;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-j" && i + 1 < argc) {
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (arg == "--") {
            args.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr, "usage: %s [-j N] [--program PATH] [-- CASSIX-OPTION...]\n", argv[0]);
            return 2;
        }
    }
    const auto cases = dumps::DumpCases();
    std::vector<testing::DumpRun> runs(cases.size());
    testing::TempDir folder;
    testing::ForEachInParallel(cases.size(), jobs, [&](size_t i) {
        runs[i] = testing::RunDump(cases[i].dump, folder.path().string(), cases[i].name, args, program);
    });

    size_t right = 0, wrong = 0, unexpected = 0;
    std::printf("| Case | Damage | Severity | Recording | Result | The program's report |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (size_t i = 0; i < cases.size(); ++i) {
        const dumps::DumpCase& c = cases[i];
        const testing::DumpRun& run = runs[i];
        std::string format = dumps::FormatName(c.dump.format);
        if (c.dump.format.container == dumps::Container::kMp3 || c.dump.format.container == dumps::Container::kVorbis ||
            c.dump.format.container == dumps::Container::kOpus) {
            char rate[32];
            std::snprintf(rate, sizeof rate, " %.0f kbit/s", run.kbps);
            format += rate;
        }
        std::string report = run.verdict == testing::Verdict::kNoDump ? run.error : testing::ReportOf(run);
        std::replace(report.begin(), report.end(), '|', '/');
        const bool asExpected = (run.verdict == testing::Verdict::kRight) == (c.expected == dumps::Outcome::kDecoded);
        std::printf("| %s | %s | %s | %s | %s%s | %s |\n", c.name, dumps::Describe(c.dump.damage).c_str(), c.severity,
                    format.c_str(), testing::VerdictName(run.verdict), asExpected ? "" : " (expected otherwise)",
                    report.c_str());
        right += run.verdict == testing::Verdict::kRight;
        wrong += run.verdict == testing::Verdict::kWrong || run.verdict == testing::Verdict::kFailedWithFile;
        unexpected += !asExpected;
    }
    std::printf("\n%zu of %zu decoded byte for byte, %zu wrong, %zu not as the table expects.\n", right, cases.size(),
                wrong, unexpected);
    return wrong == 0 ? 0 : 1;
}
