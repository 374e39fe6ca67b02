/*
 * Passes argv on unchanged; the console needs no preparation here.
 */
#include "common/program_arguments.h"

namespace cassix::cli {

bool ProgramArguments(const char*, int argc, char** argv, std::vector<std::string>& args) {
    args.assign(argv, argv + argc);
    return true;
}

void PrepareConsole() {}

}  // namespace cassix::cli
