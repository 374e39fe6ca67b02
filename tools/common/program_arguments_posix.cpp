#include "common/program_arguments.h"

namespace cassix::cli {

bool ProgramArguments(const char*, int argc, char** argv, std::vector<std::string>& args) {
    args.assign(argv, argv + argc);
    return true;
}

std::string NameAsUtf8(const std::string& name) { return name; }

void PrepareConsole() {}

}  // namespace cassix::cli
