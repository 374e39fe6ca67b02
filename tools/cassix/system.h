// What the host needs from the operating system beyond the standard library,
// behind one small interface: system_posix.cpp and system_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cassix::host {

// What one recording's conversion has to say, and whether it succeeded.
struct Report {
    bool ok = false;
    std::string out;  // for standard output
    std::string err;  // for standard error
    std::string document;  // the JSON account, when the batch writes one
    int lostSignal = 0;  // the worker process died of this signal before it reported
    bool inputChanged = false;  // it died because the recording changed size under its view (SIGBUS)
};


// Runs job(i) for every i below count and hands each report to emit, in index
// order. With worker processes each job runs in a fresh process of its own,
// at most `jobs` at once: conversions never overlap within a process, and
// each starts from the same state as a conversion run alone. Jobs with the
// same key (the same tape files) never run at once and start in index
// order, so that the last one's files stand, as in a run one at a time.
// The largest (sizes, when given one for each job) start first, so that
// all workers stay busy to the end. A job that cannot start for want of
// descriptors or processes waits for a running one to end. Stops starting
// jobs once Interrupted(), and passes the stop on to the running ones.
// Returns the number of jobs run.
size_t RunJobs(const std::vector<std::string>& keys, const std::vector<uint64_t>& sizes, unsigned jobs,
               const std::function<Report(size_t)>& job, const std::function<void(size_t, const Report&)>& emit);

// True once the user asked the program to stop (an interrupt or a
// termination signal). Long jobs look at it between steps.
bool Interrupted();

// Ends the program as the interrupt that stopped it would have.
[[noreturn]] void ExitInterrupted();

// Identifies one state of a file: a file replaced or rewritten differs.
struct FileStamp {
    bool exists = false;
    uint64_t size = 0;
    uint64_t identity = 0;  // device and file number, or their nearest equivalent
    int64_t modified = 0;   // nanoseconds, or the platform's own unit
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampFile(const std::string& path);

// True when both names lead to one file: the same file on the same device
// (a link included), or the same path once resolved.
bool SameFile(const std::string& a, const std::string& b);

// A fresh folder only this user can enter, removed with its contents when
// the object goes. Empty path() when it could not be made (error says why).
class PrivateFolder {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

// Makes a fresh folder in base that only this user can enter, named after
// this process, so that the folder of a worker that died can be found.
bool MakePrivateFolder(const std::filesystem::path& base, std::string& path, std::string& error);

// Where private folders are made: the system's temporary folder ($TMPDIR),
// then a short one of the system's for a $TMPDIR whose path is too long.
std::vector<std::filesystem::path> PrivateFolderBases();
std::filesystem::path FallbackTemporaryBase();

// Moves a file over target, replacing it, also across file systems (then by
// a copy beside the target that is renamed into place). False with a
// message on failure; the source is left as it was.
bool MoveReplacing(const std::string& from, const std::string& target, std::string& error);

// Gives the recording at from a second name, to, inside a private folder, so
// that the library's pass writes its tape files there and not beside the
// recording: a hard link, else a symbolic link (a copy where neither works).
bool LinkIntoFolder(const std::string& from, const std::string& to, std::string& error);

}  // namespace cassix::host
