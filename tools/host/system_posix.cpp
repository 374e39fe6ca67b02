// POSIX: every recording converts in a forked process of its own. The
// library's last decided level lives in the process, so a conversion in a
// fresh process starts exactly as a conversion run alone would, whatever ran
// before it or beside it; a crash takes one recording down, not the batch.
#include "host/file_identity.h"
#include "host/file_moves.h"
#include "host/jobs.h"
#include "host/private_folder.h"
#include "cassix/rules/exclusive_file_posix.h"
#include "host/stop_request.h"
#include "common/files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/worker_reports.h"

namespace cassix::host {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int number) { g_signal = number; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The parent restarts its calls, which keeps its reports on standard
// output whole; poll() still returns early, which is all it needs. A worker
// does not: a call that could wait (none should; every open of a user's
// file is non-blocking) ends at the signal instead of waiting on, and the
// library and libsndfile repeat their interrupted reads and writes.
void CatchStopSignals(bool restart) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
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

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    size_t index = 0;
    std::string wire;
};

// Starts job(index) in a worker; 0, or the errno of the failed step with
// error saying which.
int StartWorker(size_t index, const std::function<Report(size_t)>& job, const std::vector<Worker>& running,
                Worker& worker, std::string& error) {
    int fds[2];
    if (::pipe(fds) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return errno;
    }
    // Nothing buffered in the parent may be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int failure = errno;
        error = std::string("cannot start a worker process: ") + std::strerror(failure);
        ::close(fds[0]);
        ::close(fds[1]);
        return failure;
    }
    if (pid == 0) {
        CatchStopSignals(false);
        ::close(fds[0]);
        // The other workers' pipes are theirs: a worker keeps only its own
        // descriptors, so that a tight limit on them still leaves it room.
        for (const Worker& other : running) ::close(other.fd);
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
    return 0;
}

// The private folders a worker that died left: their names carry its
// process number.
void RemoveFoldersOf(pid_t pid) {
    const std::string prefix = "cassix-" + std::to_string(pid) + "-";
    for (const std::filesystem::path& base : PrivateFolderBases()) {
        std::error_code code;
        for (std::filesystem::directory_iterator it(base, code), end; !code && it != end; it.increment(code)) {
            const std::string name = it->path().filename().string();
            struct stat info {};
            if (name.compare(0, prefix.size(), prefix) != 0 || ::lstat(it->path().c_str(), &info) != 0 ||
                !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
                continue;
            }
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}

Report FinishWorker(Worker& worker) {
    ::close(worker.fd);
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    Report report;
    if (WIFSIGNALED(status)) {
        report.lostSignal = WTERMSIG(status);
        // A mapped file cut short under its view: the pages past its new end
        // raise SIGBUS when read.
        report.inputChanged = report.lostSignal == SIGBUS;
        RemoveFoldersOf(worker.pid);
    } else if (!DecodeReport(worker.wire, report)) {
        report = Report{};
        report.lostSignal = -1;
    }
    return report;
}

// Failures that a worker which ends gives back: descriptors, processes,
// memory.
bool WaitingHelps(int error) { return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM; }

// Passes a stop signal on to the workers, which stop at their next pass: a
// signal sent to this process alone (kill, a service manager) must not
// leave them running a long search.
void ForwardStop(const std::vector<Worker>& running) {
    for (const Worker& worker : running) ::kill(worker.pid, static_cast<int>(g_signal));
}

}  // namespace

bool Interrupted() { return g_signal != 0; }

bool IsWorker() { return false; }

bool IsStopSignal(int number) {
    return std::find(std::begin(kStopSignals), std::end(kStopSignals), number) != std::end(kStopSignals);
}

void ExitInterrupted() {
    const int number = g_signal != 0 ? static_cast<int>(g_signal) : SIGINT;
    std::fflush(nullptr);
    std::signal(number, SIG_DFL);
    std::raise(number);
    ::_exit(128 + number);
}

size_t RunJobs(const std::vector<std::string>& keys, const std::vector<uint64_t>& sizes, unsigned jobs,
               const std::function<Report(size_t)>& job, const std::function<void(size_t, const Report&)>& emit) {
    CatchStopSignals(true);
    std::vector<Worker> running;
    bool forwarded = false;
    const auto forwardStop = [&] {
        if (!forwarded) ForwardStop(running);
        forwarded = true;
    };
    const auto start = [&](size_t index, std::string& error) {
        Worker worker;
        const int failure = StartWorker(index, job, running, worker, error);
        if (failure == 0) {
            running.push_back(std::move(worker));
            return StartOutcome::kStarted;
        }
        // Out of descriptors or processes: a worker that ends gives its own back.
        return WaitingHelps(failure) ? StartOutcome::kLater : StartOutcome::kFailed;
    };
    // Reads what the workers send until one of them has ended.
    const auto wait = [&](size_t& index, Report& report) {
        for (;;) {
            std::vector<pollfd> fds;
            for (const Worker& worker : running) fds.push_back({worker.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno != EINTR) {
                    // Nothing sensible is left to wait on: collect the workers one by one.
                    for (pollfd& fd : fds) fd.revents = POLLHUP;
                } else if (Interrupted()) {
                    // A stop signal is passed on at once, not once a worker ends.
                    forwardStop();
                }
            }
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                Worker& worker = running[i];
                char buffer[4096];
                const ssize_t got = ::read(worker.fd, buffer, sizeof buffer);
                if (got > 0) {
                    worker.wire.append(buffer, static_cast<size_t>(got));
                    continue;
                }
                if (got < 0 && errno == EINTR) continue;
                index = worker.index;
                report = FinishWorker(worker);
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    };
    return ScheduleJobs(keys, sizes, jobs, WorkerPool{start, wait, forwardStop}, Interrupted, emit);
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

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
        first.st_ino == second.st_ino) {
        return true;
    }
    std::error_code code;
    const std::filesystem::path one = std::filesystem::weakly_canonical(a, code);
    if (code) return false;
    const std::filesystem::path other = std::filesystem::weakly_canonical(b, code);
    return !code && one == other;
}

std::string FileIdentity(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::string FoldCase(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return folded;
}

bool FolderIgnoresCase(const std::string& folder) {
    static std::map<std::string, bool> known;  // by the folder's identity
    const std::string identity = FileIdentity(folder.empty() ? "." : folder);
    if (identity.empty()) return false;
    const auto found = known.find(identity);
    if (found != known.end()) return found->second;
    bool ignores = false;
    std::error_code code;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, code), end; !code && it != end;
         it.increment(code)) {
        const std::string name = it->path().filename().string();
        std::string flipped = name;
        for (char& c : flipped) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (flipped == name) continue;
        // One name is enough: the folder answers for all of them alike.
        struct stat one {};
        struct stat other {};
        const std::filesystem::path flippedPath = it->path().parent_path() / flipped;
        ignores = ::lstat(it->path().c_str(), &one) == 0 && ::lstat(flippedPath.c_str(), &other) == 0 &&
                  one.st_dev == other.st_dev && one.st_ino == other.st_ino;
        break;
    }
    known.emplace(identity, ignores);
    return ignores;
}

std::filesystem::path FallbackTemporaryBase() { return P_tmpdir; }

std::filesystem::path LibraryFolder(const std::filesystem::path& base) { return base; }

bool LibraryTakesName(const std::string&) { return true; }

bool MakePrivateFolder(const std::filesystem::path& base, std::string& path, std::string& error) {
    std::string pattern = (base / ("cassix-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp makes the folder atomically with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno);
        return false;
    }
    path = pattern;
    return true;
}

bool MoveReplacing(const std::string& from, const std::string& target, std::string& error) {
    std::string why;
    const cli::TargetKind kind = cli::ClassifyTarget(target, why);
    if (kind == cli::TargetKind::kRefused) {
        error = "cannot write " + target + ": " + why;
        return false;
    }
    // A device or a pipe is written to, never renamed over.
    if (kind != cli::TargetKind::kStream) {
        if (::rename(from.c_str(), target.c_str()) == 0) {
            // The file was flushed where it was written; its new name is not
            // on the disk until the folder is.
            if (rules::posix::FlushFolderOf(rules::posix::LibcFileCalls{}, target.c_str())) return true;
            error = "cannot write " + target + ": " + std::strerror(errno);
            return false;
        }
        if (errno != EXDEV) {
            error = "cannot move " + from + " to " + target + ": " + std::strerror(errno);
            return false;
        }
    }
    // Another file system, or a stream: a copy beside the target put in
    // place whole, or written to the stream.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0) {
        error = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    cli::Replacement copy(target);
    bool copied = copy.ok();
    char buffer[65536];
    while (copied) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + from + ": " + std::strerror(errno);
            ::close(in);
            return false;
        }
        if (got == 0) break;
        copied = copy.Write(buffer, static_cast<size_t>(got));
    }
    ::close(in);
    if (!copied || !copy.Finish()) {
        error = copy.error();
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

const char* TemporaryFolderVariable() { return "TMPDIR"; }

std::string NamedTemporaryFolder() {
    const char* named = std::getenv("TMPDIR");
    return named != nullptr && *named != '\0' ? named : "/tmp";
}

bool RoomLeft(const std::string& path, uint64_t& bytes) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return false;
    bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

}  // namespace cassix::host
