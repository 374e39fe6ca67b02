// Windows: no fork, so recordings convert one after the other in this
// process; -j is accepted and has no effect here (the help says so).
#include "cassix/system.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include <windows.h>

namespace cassix::host {

// No job ever runs outside this process, so there is nothing to signal: Interrupted stays false
// and a started run always goes through its whole list.
bool WorkerProcessesAvailable() { return false; }

bool Interrupted() { return false; }

// 130 is the status a shell gives a program ended by signal 2, the interrupt.
void ExitInterrupted() { std::exit(128 + 2); }

// Each report is emitted before the next job begins, so index order holds without a queue, and two
// jobs with equal keys cannot overlap. The sizes and the job limit go unused, and the count
// returned is always the full list.
size_t RunJobs(const std::vector<std::string>& keys, const std::vector<uint64_t>&, unsigned,
               const std::function<Report(size_t)>& job, const std::function<void(size_t, const Report&)>& emit) {
    for (size_t i = 0; i < keys.size(); ++i) emit(i, job(i));
    return keys.size();
}

// Any failure returns the stamp as it was constructed; the fields are filled only once the file's
// information has been read.
FileStamp StampFile(const std::string& path) {
    FileStamp stamp;
    // Access 0 asks for the file's attributes and not its contents, and the full sharing flags let
    // others go on reading, writing or deleting it. A folder cannot be opened this way, so it gets
    // the unfilled stamp too.
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return stamp;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info)) {
        stamp.exists = true;
        // The shift binds tighter than the bar: high 1 and low 5 give 4294967301.
        stamp.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
        // File indexes are unique only within a volume, so the volume's serial number is mixed in.
        stamp.identity = (static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
                         static_cast<uint64_t>(info.dwVolumeSerialNumber) << 40;
        // Counts 100-nanosecond steps from 1601, not Unix time, so compare it only with stamps
        // made here.
        stamp.modified = static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                              info.ftLastWriteTime.dwLowDateTime);
    }
    CloseHandle(file);
    return stamp;
}

bool SameFile(const std::string& a, const std::string& b) {
    const FileStamp first = StampFile(a);
    const FileStamp second = StampFile(b);
    // Identity also matches hard links and different spellings of one file. When either file
    // cannot be stamped, as with an output not yet made, the normalised paths decide instead, and
    // a path that cannot be resolved counts as different.
    if (first.exists && second.exists && first.identity == second.identity) return true;
    std::error_code code;
    const std::filesystem::path one = std::filesystem::weakly_canonical(a, code);
    if (code) return false;
    const std::filesystem::path other = std::filesystem::weakly_canonical(b, code);
    return !code && one == other;
}

std::filesystem::path FallbackTemporaryBase() { return {}; }

bool MakePrivateFolder(const std::filesystem::path& base, std::string& path, std::string& error) {
    // The user's temporary folder is private to the user already;
    // create_directory fails on a name that exists, so the folder is ours.
    std::random_device seed;
    std::error_code code;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("cassix-" + std::to_string(seed()));
        // A name already taken and a real failure both give false; either way another random name
        // is tried, up to 100 times.
        if (std::filesystem::create_directory(candidate, code)) {
            path = candidate.string();
            return true;
        }
    }
    error = "cannot make a temporary folder in " + base.string() + ": " + code.message();
    return false;
}

bool MoveReplacing(const std::string& from, const std::string& target, std::string& error) {
    // Without the copy flag a move to another volume would fail; with it the system copies the
    // file and deletes the source.
    if (MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return true;
    error = "cannot move " + from + " to " + target + " (system error " + std::to_string(GetLastError()) + ")";
    return false;
}

bool LinkIntoFolder(const std::string& from, const std::string& to, std::string& error) {
    // The new name comes first here, the reverse of the copy below.
    if (CreateHardLinkA(to.c_str(), from.c_str(), nullptr)) return true;
    // Another volume, or one without hard links: a copy reads the same.
    if (CopyFileA(from.c_str(), to.c_str(), TRUE)) return true;
    error = "cannot reach " + from + " from the temporary folder (system error " + std::to_string(GetLastError()) + ")";
    return false;
}

}  // namespace cassix::host
