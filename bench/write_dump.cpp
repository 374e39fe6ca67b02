// Writes the dumps of the table's cases to files, to listen to, to look at
// or to feed the reader by hand:
//
//   write_dump --list             the cases, one a line
//   write_dump FOLDER [CASE...]   each case named (all of them when none is)
//                                 as FOLDER/CASE.wav (or .flac, .mp3, .ogg,
//                                 .opus) and its image as FOLDER/CASE.expected.csx
//
// CASE@K is the case with its K-th other seed, as dump_table --seeds runs it.
// A CASE may also name one of the advice's recordings (write_dump --advice
// lists them), written the same way.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cassix/tape_signal.h"
#include "advice_cases.h"
#include "dump_cases.h"

int main(int argc, char** argv) {
    using namespace cassix;
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fprintf(stderr, "usage: %s --list | FOLDER [CASE...]\n", argv[0]);
        return 2;
    }
    if (std::string(argv[1]) == "--list") {
        for (const dumps::DumpCase& c : dumps::DumpCases()) {
            std::printf("%-24s %-8s %-9s %s; %s\n", c.name, dumps::OutcomeName(c.expected), c.severity,
                        dumps::Describe(c.dump.damage).c_str(), dumps::FormatName(c.dump.format).c_str());
        }
        return 0;
    }
    if (std::string(argv[1]) == "--advice") {
        for (const dumps::AdviceCase& c : dumps::AdviceCases()) {
            std::printf("%-24s %d %s; %s\n", c.name, c.channel, c.empty ? "an empty file" : dumps::Describe(c.dump.damage).c_str(),
                        dumps::FormatName(c.dump.format).c_str());
        }
        return 0;
    }
    const std::string folder = argv[1];
    // In the order named, so that the paths printed match the names given.
    struct Chosen {
        std::string name;
        dumps::Dump dump;
        const dumps::AdviceCase* advice = nullptr;
    };
    std::vector<Chosen> chosen;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        const size_t at = name.find('@');
        const dumps::DumpCase* c = dumps::FindDumpCase(name.substr(0, at));
        if (const dumps::AdviceCase* advice = dumps::FindAdviceCase(name); c == nullptr && advice != nullptr) {
            chosen.push_back({name, advice->dump, advice});
            continue;
        }
        const long k = at == std::string::npos ? 0 : std::strtol(name.c_str() + at + 1, nullptr, 10);
        if (c == nullptr || k < 0 || k > 1000000) {
            std::fprintf(stderr, "%s: no case named %s (see --list and --advice)\n", argv[0], argv[i]);
            return 2;
        }
        dumps::Dump dump = c->dump;
        dump.seed += 1000 * static_cast<uint32_t>(k);
        dump.imageSeed += 1000 * static_cast<uint32_t>(k);
        chosen.push_back({name, dump});
    }
    if (argc == 2) {
        for (const dumps::DumpCase& c : dumps::DumpCases()) chosen.push_back({c.name, c.dump});
    }
    int failed = 0;
    for (const Chosen& c : chosen) {
        const std::string path = folder + "/" + c.name + dumps::ExtensionOf(c.dump.format.container);
        std::string error;
        const bool written = c.advice != nullptr ? dumps::WriteAdviceCase(*c.advice, path, error)
                                                 : dumps::WriteDump(c.dump, path, error);
        if (!written || !tape::WriteBytes(folder + "/" + c.name + ".expected.csx", dumps::ImageOf(c.dump))) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.empty() ? "cannot write the image" : error.c_str());
            ++failed;
            continue;
        }
        std::printf("%s\n", path.c_str());
    }
    return failed == 0 ? 0 : 1;
}
