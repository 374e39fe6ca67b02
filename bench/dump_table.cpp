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

namespace {

std::vector<std::string> Segments(const std::string& report) {
    std::vector<std::string> out;
    for (size_t at = 0; at <= report.size();) {
        size_t end = report.find(" / ", at);
        if (end == std::string::npos) end = report.size();
        out.push_back(report.substr(at, end - at));
        at = end + 3;
    }
    return out;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// What the program said of the blocks, and of the library's own reading
// where it differed: the report line without the files written and without
// the reader's cause repeated.
std::string BlocksOf(const std::string& report) {
    std::string blocks;
    std::string library;
    std::string rest;
    for (const std::string& segment : Segments(report)) {
        if (StartsWith(segment, "program ")) {
            const size_t colon = segment.find(": ");
            if (!blocks.empty()) blocks += "; ";
            blocks += colon == std::string::npos ? segment : segment.substr(colon + 2);
        } else if (StartsWith(segment, "read by the reader")) {
            const size_t gave = segment.find("gave ");
            library = "read by the reader, the library alone: ";
            library += gave == std::string::npos ? segment : segment.substr(gave + 5, segment.find(':', gave) - gave - 5);
        } else if (StartsWith(segment, "error ")) {
            library = "the library: " + segment.substr(0, segment.find(':'));
        } else if (!StartsWith(segment, "wrote ") && !StartsWith(segment, "the tape reader: ")) {
            if (!rest.empty()) rest += "; ";
            rest += segment;
        }
    }
    std::string text = blocks;
    for (const std::string* part : {&rest, &library}) {
        if (part->empty()) continue;
        if (!text.empty()) text += " (";
        text += *part;
        if (text.size() > part->size()) text += ")";
    }
    return text;
}

}  // namespace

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
    std::printf("| Case | Damage | Severity | Recording | Result | Blocks, as the program reports them |\n");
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
        std::string report = run.verdict == testing::Verdict::kNoDump ? run.error : BlocksOf(testing::ReportOf(run));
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
