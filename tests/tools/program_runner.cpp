#include "program_runner.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_dir.h"

extern char** environ;

namespace cassix::testing {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args, const Environment& environment,
              int delayMs, int signalNumber, const std::string& input = "/dev/null") {
    TempDir capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";

    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (environment.count(name) == 0) envStrings.push_back(text);
    }
    for (const auto& [name, value] : environment) {
        if (!value.empty()) envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& text : envStrings) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argStrings) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (signalNumber != 0) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    RunResult result;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        result.err = "cannot start " + program + ": " + std::strerror(spawned);
        return result;
    }
    if (signalNumber != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(-pid, signalNumber);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const Environment& environment) {
    return Run(program, args, environment, 0, 0);
}

RunResult RunProgramInterrupted(const std::string& program, const std::vector<std::string>& args,
                                const Environment& environment, int delayMs, int signalNumber) {
    return Run(program, args, environment, delayMs, signalNumber);
}

RunResult RunHost(const std::vector<std::string>& args, const Environment& environment) {
    return RunProgram(CASSIX_HOST_PROGRAM, args, environment);
}

RunResult RunHostReading(const std::string& input, const std::vector<std::string>& args) {
    return Run(CASSIX_HOST_PROGRAM, args, {}, 0, 0, input);
}

RunResult RunEncoder(const std::vector<std::string>& args, const Environment& environment) {
    return RunProgram(CASSIX_ENCODE_PROGRAM, args, environment);
}

}  // namespace cassix::testing
