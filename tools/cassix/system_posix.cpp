// POSIX: every recording converts in a forked process of its own. The
// library's last decided level lives in the process, so a conversion in a
// fresh process starts exactly as a conversion run alone would, whatever ran
// before it or beside it; a crash takes one recording down, not the batch.
#include "cassix/system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cassix::host {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int number) { g_signal = number; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep the library's and libsndfile's reads and writes
    // whole; poll() still returns early, which is all the parent needs.
    action.sa_flags = SA_RESTART;
    for (int number : kStopSignals) sigaction(number, &action, nullptr);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A report crosses the pipe as: ok (1 byte), then each text as a 32-bit
// length and its bytes.
void PutText(std::string& wire, const std::string& text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    wire.append(reinterpret_cast<const char*>(&length), sizeof length);
    wire += text;
}

bool GetText(const std::string& wire, size_t& at, std::string& text) {
    uint32_t length = 0;
    if (wire.size() - at < sizeof length) return false;
    std::memcpy(&length, wire.data() + at, sizeof length);
    at += sizeof length;
    if (wire.size() - at < length) return false;
    text.assign(wire, at, length);
    at += length;
    return true;
}

std::string EncodeReport(const Report& report) {
    std::string wire(1, report.ok ? '\1' : '\0');
    PutText(wire, report.out);
    PutText(wire, report.err);
    PutText(wire, report.document);
    return wire;
}

bool DecodeReport(const std::string& wire, Report& report) {
    if (wire.empty()) return false;
    report.ok = wire[0] == '\1';
    size_t at = 1;
    return GetText(wire, at, report.out) && GetText(wire, at, report.err) &&
           GetText(wire, at, report.document) && at == wire.size();
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    size_t index = 0;
    std::string wire;
};

bool StartWorker(size_t index, const std::function<Report(size_t)>& job, Worker& worker, std::string& error) {
    int fds[2];
    if (::pipe(fds) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // Nothing buffered in the parent may be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start a worker process: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        int status = 0;
        {
            // The job's own guards (its temporary folder) run before the
            // report leaves; _exit skips the parent's atexit work.
            const std::string wire = EncodeReport(job(index));
            if (!WriteAll(fds[1], wire.data(), wire.size())) status = 1;
        }
        ::close(fds[1]);
        ::_exit(status);
    }
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    worker.pid = pid;
    worker.fd = fds[0];
    worker.index = index;
    return true;
}

Report FinishWorker(Worker& worker) {
    ::close(worker.fd);
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    Report report;
    if (WIFSIGNALED(status)) {
        report.lostSignal = WTERMSIG(status);
    } else if (!DecodeReport(worker.wire, report)) {
        report = Report{};
        report.lostSignal = -1;
    }
    return report;
}

bool KeyBusy(const std::vector<Worker>& running, const std::vector<std::string>& keys, size_t index) {
    for (const Worker& worker : running) {
        if (keys[worker.index] == keys[index]) return true;
    }
    return false;
}

}  // namespace

bool WorkerProcessesAvailable() { return true; }

bool Interrupted() { return g_signal != 0; }

void ExitInterrupted() {
    const int number = g_signal != 0 ? static_cast<int>(g_signal) : SIGINT;
    std::fflush(nullptr);
    std::signal(number, SIG_DFL);
    std::raise(number);
    ::_exit(128 + number);
}

size_t RunJobs(const std::vector<std::string>& keys, unsigned jobs, const std::function<Report(size_t)>& job,
               const std::function<void(size_t, const Report&)>& emit) {
    CatchStopSignals();
    const size_t count = keys.size();
    if (jobs == 0) jobs = 1;
    std::vector<Worker> running;
    std::map<size_t, Report> finished;  // waiting for the reports before them
    size_t next = 0;
    size_t emitted = 0;
    while (emitted < next || (next < count && !Interrupted())) {
        while (next < count && running.size() < jobs && !Interrupted() && !KeyBusy(running, keys, next)) {
            Worker worker;
            std::string error;
            if (StartWorker(next, job, worker, error)) {
                running.push_back(std::move(worker));
            } else {
                Report report;
                report.err = error + "\n";
                finished.emplace(next, std::move(report));
            }
            ++next;
        }
        if (!running.empty()) {
            std::vector<pollfd> fds;
            for (const Worker& worker : running) fds.push_back({worker.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                // Nothing sensible is left to wait on: collect the workers one by one.
                for (pollfd& fd : fds) fd.revents = POLLHUP;
            }
            for (size_t i = fds.size(); i-- > 0;) {
                if (fds[i].revents == 0) continue;
                Worker& worker = running[i];
                char buffer[4096];
                const ssize_t got = ::read(worker.fd, buffer, sizeof buffer);
                if (got > 0) {
                    worker.wire.append(buffer, static_cast<size_t>(got));
                    continue;
                }
                if (got < 0 && errno == EINTR) continue;
                finished.emplace(worker.index, FinishWorker(worker));
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        for (auto it = finished.find(emitted); it != finished.end(); it = finished.find(emitted)) {
            emit(emitted, it->second);
            finished.erase(it);
            ++emitted;
        }
    }
    return next;
}

FileStamp StampFile(const std::string& path) {
    struct stat status {};
    FileStamp stamp;
    if (::stat(path.c_str(), &status) != 0) return stamp;
    stamp.exists = true;
    stamp.size = static_cast<uint64_t>(status.st_size);
    stamp.identity = static_cast<uint64_t>(status.st_dev) * 1000003u ^ static_cast<uint64_t>(status.st_ino);
    stamp.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}

bool MakePrivateFolder(const std::filesystem::path& base, std::string& path, std::string& error) {
    std::string pattern = (base / "cassix-XXXXXX").string();
    // mkdtemp makes the folder atomically with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno);
        return false;
    }
    path = pattern;
    return true;
}

bool MoveReplacing(const std::string& from, const std::string& target, std::string& error) {
    if (::rename(from.c_str(), target.c_str()) == 0) return true;
    if (errno != EXDEV) {
        error = "cannot move " + from + " to " + target + ": " + std::strerror(errno);
        return false;
    }
    // Another file system: copy beside the target, then rename into place,
    // so that the target is never seen half written.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    std::string temp = target + ".XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        error = "cannot write beside " + target + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    bool copied = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!WriteAll(out, buffer, static_cast<size_t>(got))) {
            copied = false;
            break;
        }
    }
    const int copyErrno = errno;
    ::close(in);
    // Ordinary permissions for a new file, as the library gives its own.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out, 0666 & ~mask);
    if (::close(out) != 0 && copied) copied = false;
    if (!copied || ::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target + ": " + std::strerror(copied ? errno : copyErrno);
        ::unlink(temp.c_str());
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool LinkIntoFolder(const std::string& from, const std::string& to, std::string& error) {
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    // Another file system, or one without hard links: a symbolic link to the
    // recording's absolute path reads the same bytes.
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(from, code);
    if (!code && ::symlink(absolute.c_str(), to.c_str()) == 0) return true;
    error = "cannot reach " + from + " from the temporary folder: " + std::strerror(errno);
    return false;
}

}  // namespace cassix::host
