// Runs every case of the dump table through the cassix program and prints a
// Markdown table of what it did: the README's table of results.
//
//   dump_table [-j N] [--seeds N] [--program PATH] [-- CASSIX-OPTION...]
//
// --seeds N also runs each case with N - 1 other seeds (other noise, clicks
// and phases, another image) and counts those outcomes in a column of their
// own: how far one case's result holds. Those not decoded are listed as
// CASE@K, the name under which bench/write_dump writes that dump.
//
// Every dump that failed is run again with --exact, the library's reading
// alone: the column "Withheld" marks those where that writes the exact
// image, images the program withholds although the library reads them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dump_bench.h"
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
    size_t seeds = 1;
    bench::Command command;
    const bool parsed = bench::ParseCommand(argc, argv, "[-j N] [--seeds N] [--program PATH] [-- CASSIX-OPTION...]", command,
                                            [&](const std::string& arg, const char* value) {
                                                if (arg != "--seeds" || value == nullptr) return 0;
                                                seeds = bench::CountOf(value);
                                                return 2;
                                            });
    if (!parsed) return 2;
    const unsigned jobs = command.jobs;
    const std::string& program = command.program;
    const std::vector<std::string>& args = command.args;
    const auto cases = dumps::DumpCases();
    std::vector<testing::DumpRun> runs(cases.size() * seeds);
    std::vector<char> withheld(runs.size(), 0);
    testing::TempDir folder;
    testing::ForEachInParallel(runs.size(), jobs, [&](size_t n) {
        const size_t i = n / seeds;
        const uint32_t k = static_cast<uint32_t>(n % seeds);
        dumps::Dump dump = cases[i].dump;
        dump.seed += 1000 * k;
        dump.imageSeed += 1000 * k;
        std::string name = cases[i].name;
        name += "-";
        name += std::to_string(k);
        runs[n] = testing::RunDump(dump, folder.path().string(), name, args, program);
        std::error_code ignored;
        if (runs[n].verdict == testing::Verdict::kFailed) {
            withheld[n] = bench::ExactWrites(dump, folder.path().string(), name, args, program);
        }
        // The first seed's dump stays for the table's bit rate; the others go.
        if (k != 0) std::filesystem::remove(runs[n].recording, ignored);
    });

    size_t right = 0, wrong = 0, unexpected = 0, otherRight = 0, otherWrong = 0, others = 0, held = 0, otherHeld = 0;
    std::printf("| Case | Damage | Severity | Recording | Result | Withheld, --exact right |%s Blocks, as the program reports them |\n",
                seeds > 1 ? " Other seeds: right / wrong / failed (withheld) |" : "");
    std::printf("|---|---|---|---|---|---|%s---|\n", seeds > 1 ? "---|" : "");
    for (size_t i = 0; i < cases.size(); ++i) {
        const dumps::DumpCase& c = cases[i];
        const testing::DumpRun& run = runs[i * seeds];
        std::string other;
        if (seeds > 1) {
            size_t r = 0, w = 0, f = 0, h = 0;
            for (size_t k = 1; k < seeds; ++k) {
                const testing::Verdict v = runs[i * seeds + k].verdict;
                r += v == testing::Verdict::kRight;
                w += bench::IsWrong(v);
                f += v == testing::Verdict::kFailed || v == testing::Verdict::kNoDump;
                h += withheld[i * seeds + k] != 0;
            }
            char counts[80];
            std::snprintf(counts, sizeof counts, " %zu / %zu / %zu (%zu) |", r, w, f, h);
            otherHeld += h;
            other = counts;
            otherRight += r;
            otherWrong += w;
            others += seeds - 1;
        }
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
        std::printf("| %s | %s | %s | %s | %s%s | %s |%s %s |\n", c.name, dumps::Describe(c.dump.damage).c_str(), c.severity,
                    format.c_str(), testing::VerdictName(run.verdict), asExpected ? "" : " (expected otherwise)",
                    withheld[i * seeds] != 0 ? "**withheld**" : "", other.c_str(), report.c_str());
        held += withheld[i * seeds] != 0;
        right += run.verdict == testing::Verdict::kRight;
        wrong += bench::IsWrong(run.verdict);
        unexpected += !asExpected;
    }
    std::printf("\n%zu of %zu decoded byte for byte, %zu wrong, %zu not as the table expects, %zu withheld although --exact writes the exact image.\n",
                right, cases.size(), wrong, unexpected, held);
    // What to change in tests/support/dump_cases.cpp when the program's
    // reading has changed on purpose.
    for (size_t i = 0; i < cases.size(); ++i) {
        const bool decoded = runs[i * seeds].verdict == testing::Verdict::kRight;
        if (decoded != (cases[i].expected == dumps::Outcome::kDecoded)) {
            std::printf("- recalibrate %s: now %s (%s in the table)\n", cases[i].name, decoded ? "D" : "F",
                        cases[i].expected == dumps::Outcome::kDecoded ? "D" : "F");
        }
    }
    if (seeds > 1) {
        std::printf("Other seeds: %zu of %zu decoded byte for byte, %zu wrong, %zu withheld although --exact writes the exact image.\n\n",
                    otherRight, others, otherWrong, otherHeld);
        // Each by the name bench/write_dump takes, to write that very dump.
        for (size_t n = 0; n < runs.size(); ++n) {
            if (n % seeds == 0 || runs[n].verdict == testing::Verdict::kRight) continue;
            std::printf("- %s@%zu: %s%s: %s\n", cases[n / seeds].name, n % seeds, testing::VerdictName(runs[n].verdict),
                        withheld[n] != 0 ? " (withheld: --exact writes the exact image)" : "",
                        BlocksOf(testing::ReportOf(runs[n])).c_str());
        }
    }
    return wrong + otherWrong == 0 ? 0 : 1;
}
