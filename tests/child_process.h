// Test helpers for work done in other processes (POSIX only): a child that
// runs a piece of a test and reports a 32-bit result, with a time limit so
// that a hang fails the test instead of stalling the suite, and a one-shot
// signal between processes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

namespace cassix::testing {

// A socket pair used to say one thing once: "go", "I am there". Create it
// before fork; then the raiser calls Raise and the waiter Wait. A socket, not
// a pipe, so that raising towards a waiter that died fails instead of
// killing the test with SIGPIPE.
class Signal {
public:
    Signal() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0) ends_[0] = ends_[1] = -1;
    }
    ~Signal() {
        for (int end : ends_) {
            if (end >= 0) ::close(end);
        }
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    void Raise() {
        const char byte = 1;
        while (::send(ends_[1], &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }
    // True when raised. False when no raiser is left: each side closes the
    // end it does not use (Keep...) so that a dead raiser is seen.
    bool Wait() {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(ends_[0], &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            return got == 1;
        }
    }
    // Wakes every waiter at once: each sees the raise end close. It
    // must be the last one open, so fork every waiter first.
    void Broadcast() { CloseEnd(1); }
    void KeepRaiseEnd() { CloseEnd(0); }
    void KeepWaitEnd() { CloseEnd(1); }

private:
    void CloseEnd(int which) {
        if (ends_[which] >= 0) ::close(ends_[which]);
        ends_[which] = -1;
    }
    int ends_[2];
};

struct ChildOutcome {
    bool finished = false;  // body returned within its time and reported
    uint32_t result = 0;    // what body returned
    std::string how;        // how the child ended otherwise, for messages
};

struct Child {
    pid_t pid = -1;
    int report = -1;  // read end of the pipe the child reports through
};

// Forks a child that runs body and leaves with _exit, so that nothing of the
// parent's test machinery runs twice. An alarm ends a child that hangs.
inline Child StartChild(const std::function<uint32_t()>& body, unsigned seconds = 20) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        ::alarm(seconds);
        const uint32_t result = body();
        const ssize_t put = ::write(ends[1], &result, sizeof result);
        ::_exit(put == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return {};
    }
    return Child{pid, ends[0]};
}

inline ChildOutcome FinishChild(const Child& child) {
    ChildOutcome outcome;
    if (child.pid < 0) {
        outcome.how = "could not start";
        return outcome;
    }
    uint32_t result = 0;
    ssize_t got;
    do {
        got = ::read(child.report, &result, sizeof result);
    } while (got < 0 && errno == EINTR);
    ::close(child.report);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        outcome.how = WTERMSIG(status) == SIGALRM ? "hung" : "died of signal " + std::to_string(WTERMSIG(status));
    } else if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.how = "ended without reporting";
    } else {
        outcome.finished = true;
        outcome.result = result;
    }
    return outcome;
}

inline ChildOutcome RunInChild(const std::function<uint32_t()>& body, unsigned seconds = 20) {
    return FinishChild(StartChild(body, seconds));
}

}  // namespace cassix::testing
