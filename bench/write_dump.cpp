// Writes the dumps of the table's cases to files, to listen to, to look at
// or to feed the reader by hand:
//
//   write_dump --list             the cases, one a line
//   write_dump FOLDER [CASE...]   each case named (all of them when none is)
//                                 as FOLDER/CASE.wav (or .flac, .mp3, .ogg,
//                                 .opus) and its image as FOLDER/CASE.expected.csx
#include <cstdio>
#include <string>

#include "cassix/tape_signal.h"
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
    const std::string folder = argv[1];
    std::vector<const dumps::DumpCase*> chosen;
    for (int i = 2; i < argc; ++i) {
        const dumps::DumpCase* c = dumps::FindDumpCase(argv[i]);
        if (c == nullptr) {
            std::fprintf(stderr, "%s: no case named %s (see --list)\n", argv[0], argv[i]);
            return 2;
        }
        chosen.push_back(c);
    }
    if (chosen.empty()) {
        for (const dumps::DumpCase& c : dumps::DumpCases()) chosen.push_back(&c);
    }
    int failed = 0;
    for (const dumps::DumpCase* c : chosen) {
        const std::string path = folder + "/" + c->name + dumps::ExtensionOf(c->dump.format.container);
        std::string error;
        if (!dumps::WriteDump(c->dump, path, error) ||
            !tape::WriteBytes(folder + "/" + c->name + ".expected.csx", dumps::ImageOf(c->dump))) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.empty() ? "cannot write the image" : error.c_str());
            ++failed;
            continue;
        }
        std::printf("%s\n", path.c_str());
    }
    return failed == 0 ? 0 : 1;
}
