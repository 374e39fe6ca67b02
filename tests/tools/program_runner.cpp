/*
 * Starts a program with posix_spawn, feeds it, waits for it under a deadline and hands back its
 * exit status and what it wrote. RunProgramWith does the work, and the other Run functions fill in
 * a RunSetup or pick a program and end there. Output goes to files in a temporary folder and is
 * read only after the program has ended, so a talkative program cannot block on a full pipe. A
 * second thread exists only while standard input is a pipe, and is joined before the result is
 * built.
 */
#include "program_runner.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <atomic>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_dir.h"

extern char** environ;

namespace cassix::testing {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Drops a carriage return only when a line feed follows, so "a\r\nb\rc" becomes "a\nb\rc".
std::string PlainLineEnds(std::string text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        plain += text[i];
    }
    return plain;
}

}  // namespace

// A variable set to the empty string counts as unset and gives the fallback.
std::string Setting(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

RunResult RunProgramWith(const std::string& program, const std::vector<std::string>& args, const RunSetup& setup) {
    const Environment& environment = setup.environment;
    TempDir capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";

    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Names the caller gives are left out here whatever their value, so a new value never
        // stands beside the inherited one, and an empty value removes the variable: {"TMPDIR", ""}
        // is skipped in both loops.
        if (environment.count(name) == 0) envStrings.push_back(text);
    }
    for (const auto& [name, value] : environment) {
        if (!value.empty()) envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // Pointers are taken only once envStrings is complete, since a later push_back could move the
    // strings and leave them dangling. The same holds for argv below.
    for (std::string& text : envStrings) envp.push_back(text.data());
    envp.push_back(nullptr);

    // The emulator, when there is one, runs the Windows programs; it is
    // found through PATH.
    const bool windowsProgram = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
    const std::string emulator = windowsProgram ? Setting("CASSIX_TEST_EMULATOR") : std::string();
    std::vector<std::string> argStrings;
    if (!emulator.empty()) argStrings.push_back(emulator);
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argStrings) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (setup.stdinPipe) {
        // A write to a program that has stopped reading must fail, not end the suite.
        std::signal(SIGPIPE, SIG_IGN);
        // Close-on-exec keeps the write end out of the program. If it held a copy, it would never
        // see the end of its own input. The duplicate made as descriptor 0 stays open across the
        // exec.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) pipeEnds[0] = pipeEnds[1] = -1;
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    } else {
        const std::string& in = setup.stdinPath.empty() ? std::string("/dev/null") : setup.stdinPath;
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    }
    const std::string& out = setup.stdoutPath.empty() ? outPath : setup.stdoutPath;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the program's own pid its group id, so kill(-pid) below reaches it and its
    // workers but not the test suite.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    RunResult result;
    const int spawned = emulator.empty()
                            ? posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data())
                            : posix_spawnp(&pid, emulator.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself. status keeps its default of -1 here, which
    // tells a program that never started from one that failed.
    if (spawned != 0) {
        for (int end : pipeEnds) {
            if (end >= 0) close(end);
        }
        result.err = "cannot start " + program + ": " + std::strerror(spawned);
        return result;
    }
    std::atomic<bool> ended{false};
    std::thread feeder;
    if (pipeEnds[1] >= 0) {
        // With the parent's read end closed, a write fails once no process holds that end, which
        // is how the feeder learns that the program stopped reading.
        close(pipeEnds[0]);
        // Non-blocking writes and the 20 ms poll let the feeder look at ended regularly. A
        // blocking write to a full pipe could hold up the join below.
        fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
        feeder = std::thread([&setup, &ended, fd = pipeEnds[1]] {
            std::string piece;
            while (!ended && setup.stdinPipe(piece)) {
                for (size_t done = 0; done < piece.size() && !ended;) {
                    pollfd ready{fd, POLLOUT, 0};
                    if (poll(&ready, 1, 20) <= 0) continue;
                    const ssize_t written = write(fd, piece.data() + done, piece.size() - done);
                    // A full pipe or an interrupted call is tried again, while any other error
                    // ends the feeding. This stops the feeder alone, as the main loop still waits
                    // for the program.
                    if (written < 0 && errno != EAGAIN && errno != EINTR) ended = true;
                    if (written > 0) done += static_cast<size_t>(written);
                }
            }
            // Closing the write end is what gives the program its end of input.
            close(fd);
        });
    }
    const auto start = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    // With signal number 0 there is nothing to send, so it counts as sent from the start.
    bool signalled = setup.signalNumber == 0;
    bool late = false;
    int status = 0;
    for (;;) {
        // Waiting without blocking leaves room to send the signal and enforce the deadline between
        // looks, 2 ms apart.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (!signalled && elapsedMs() >= setup.delayMs) {
            kill(setup.signalGroup ? -pid : pid, setup.signalNumber);
            signalled = true;
        }
        // After the kill the loop goes on until waitpid has collected the program, so status is
        // filled and no zombie remains.
        if (!late && elapsedMs() >= setup.deadlineMs) {
            kill(-pid, SIGKILL);
            late = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Workers the program left behind go with it.
    kill(-pid, SIGKILL);
    // Set before the join, so that a feeder with input left gives up instead of writing on.
    ended = true;
    if (feeder.joinable()) feeder.join();
    // A missed deadline wins over the kill it caused: -2, not 128 + 9 = 137.
    result.status = late ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // When stdoutPath is set, nothing was written to outPath and out comes back empty.
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    if (windowsProgram) {
        result.out = PlainLineEnds(result.out);
        result.err = PlainLineEnds(result.err);
    }
    return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const Environment& environment) {
    RunSetup setup;
    setup.environment = environment;
    return RunProgramWith(program, args, setup);
}

// A program that ends before delayMs is never signalled, and its own exit status is returned.
RunResult RunProgramInterrupted(const std::string& program, const std::vector<std::string>& args,
                                const Environment& environment, int delayMs, int signalNumber) {
    RunSetup setup;
    setup.environment = environment;
    setup.delayMs = delayMs;
    setup.signalNumber = signalNumber;
    return RunProgramWith(program, args, setup);
}

// The setting is read once, at the first call, so later changes to the environment have no effect.
const std::string& HostProgram() {
    static const std::string program = Setting("CASSIX_TEST_HOST", kHostProgram);
    return program;
}

RunResult RunHost(const std::vector<std::string>& args, const Environment& environment) {
    return RunProgram(HostProgram(), args, environment);
}

RunResult RunHostReading(const std::string& input, const std::vector<std::string>& args) {
    RunSetup setup;
    setup.stdinPath = input;
    return RunProgramWith(CASSIX_HOST_PROGRAM, args, setup);
}

RunResult RunHostPiping(const std::string& input, const std::vector<std::string>& args,
                        const Environment& environment) {
    RunSetup setup;
    setup.environment = environment;
    std::ifstream file(input, std::ios::binary);
    // Gives pieces of up to 65,536 bytes: a file of 150,000 bytes comes as 65,536, 65,536 and
    // 18,928, then an empty piece ends the stream. Capturing file by reference works because
    // RunProgramWith joins the feeder before it returns.
    setup.stdinPipe = [&file](std::string& piece) {
        piece.resize(1 << 16);
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.resize(static_cast<size_t>(file.gcount()));
        return !piece.empty();
    };
    return RunProgramWith(HostProgram(), args, setup);
}

RunResult RunEncoder(const std::vector<std::string>& args, const Environment& environment) {
    static const std::string program = Setting("CASSIX_TEST_ENCODER", kEncodeProgram);
    return RunProgram(program, args, environment);
}

// Uses the same case-sensitive ending test as RunProgramWith, so the tests' expectations and the
// line-end conversion agree on what a Windows program is.
bool TestingWindowsPrograms() {
    const std::string& host = HostProgram();
    return host.size() > 4 && host.compare(host.size() - 4, 4, ".exe") == 0;
}

std::string WindowsProgramTemp() { return Setting("CASSIX_TEST_PROGRAM_TEMP"); }


}  // namespace cassix::testing
