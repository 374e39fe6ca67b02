// Windows: every recording converts in a worker process of its own, as on
// POSIX, so that each starts from the library's state of a fresh process
// and a crash takes one recording down, not the batch. Windows has no
// fork: a worker is the program itself, started again with the same
// command line and told through its environment which recording is its
// own and where its report goes.
#include "host/file_identity.h"
#include "host/file_moves.h"
#include "host/jobs.h"
#include "host/private_folder.h"
#include "host/stop_request.h"
#include "common/files.h"
#include "common/wide_names_win32.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <windows.h>

#include "host/worker_reports.h"

namespace cassix::host {
namespace {

// "INDEX HANDLE": the recording a worker converts and the inherited pipe
// its report goes to. Removed from the worker's environment once read.
constexpr const wchar_t* kWorkerVariable = L"CASSIX_WORKER_REPORT";

struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset(HANDLE h = nullptr) {
        if (value != nullptr) CloseHandle(value);
        value = h;
    }
    HANDLE release() {
        HANDLE h = value;
        value = nullptr;
        return h;
    }
};

bool WriteAll(HANDLE handle, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
        if (!WriteFile(handle, data.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// In a worker: the index and report handle it was given, if it is one.
bool WorkerAssignment(size_t& index, HANDLE& report) {
    wchar_t text[64];
    const DWORD length = GetEnvironmentVariableW(kWorkerVariable, text, 64);
    if (length == 0 || length >= 64) return false;
    SetEnvironmentVariableW(kWorkerVariable, nullptr);
    unsigned long long number = 0;
    unsigned long long handle = 0;
    if (std::swscanf(text, L"%llu %llu", &number, &handle) != 2) return false;
    // Only the pipe the program handed down is written to.
    if (GetFileType(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle))) != FILE_TYPE_PIPE) return false;
    index = static_cast<size_t>(number);
    report = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
    return true;
}

std::string SystemError(const char* what) {
    return std::string(what) + " (system error " + std::to_string(GetLastError()) + ")";
}

// The program's side: workers started on this thread only, so that no other
// thread's inheritable handle leaks into a worker; each report read by a
// thread of its own, so that a worker never waits on a full pipe.
class Workers {
public:
    explicit Workers(size_t count) : reports_(count) {}
    ~Workers() {
        for (std::thread& reader : readers_) reader.join();
    }

    bool Start(size_t index, std::string& error) {
        wchar_t program[MAX_PATH * 4];
        const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
        if (length == 0 || length >= MAX_PATH * 4) {
            error = SystemError("cannot find the program's own file to start a worker");
            return false;
        }
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            error = SystemError("cannot make a pipe");
            return false;
        }
        Handle reader(readEnd);
        Handle writer(writeEnd);
        SetHandleInformation(reader.value, HANDLE_FLAG_INHERIT, 0);
        Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));

        const std::wstring assignment =
            std::to_wstring(index) + L" " + std::to_wstring(reinterpret_cast<uintptr_t>(writer.value));
        SetEnvironmentVariableW(kWorkerVariable, assignment.c_str());
        std::wstring commandLine = GetCommandLineW();
        // Standard input is the worker's to read: a recording from it is
        // read as it comes by the job that takes it (the program itself
        // never reads it).
        Handle input;
        HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
        HANDLE duplicate = nullptr;
        if (own != nullptr && own != INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &duplicate, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
            input.reset(duplicate);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // What a worker prints is lost: all it has to say is in its report.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.value != nullptr ? input.value : nul.value;
        startup.hStdOutput = nul.value;
        startup.hStdError = nul.value;
        PROCESS_INFORMATION process{};
        std::fflush(nullptr);
        const BOOL started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            nullptr, &startup, &process);
        SetEnvironmentVariableW(kWorkerVariable, nullptr);
        if (!started) {
            error = SystemError("cannot start a worker process");
            return false;
        }
        CloseHandle(process.hThread);
        // The worker holds the only write end now: the pipe ends when it does.
        writer.reset();
        HANDLE processHandle = process.hProcess;
        HANDLE pipe = reader.release();
        readers_.emplace_back([this, index, processHandle, pipe] { Collect(index, processHandle, pipe); });
        return true;
    }

    void Wait(size_t& index, Report& report) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return !ended_.empty(); });
        index = ended_.front();
        ended_.erase(ended_.begin());
        report = std::move(reports_[index]);
    }

private:
    void Collect(size_t index, HANDLE processHandle, HANDLE pipe) {
        Handle process(processHandle);
        Handle reader(pipe);
        std::string wire;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(reader.value, buffer, sizeof buffer, &got, nullptr) && got > 0) wire.append(buffer, got);
        WaitForSingleObject(process.value, INFINITE);
        Report report;
        if (!DecodeReport(wire, report)) {
            report = Report{};
            report.lostSignal = -1;
        }
        std::lock_guard lock(mutex_);
        reports_[index] = std::move(report);
        ended_.push_back(index);
        done_.notify_one();
    }

    std::vector<Report> reports_;
    std::vector<std::thread> readers_;
    std::vector<size_t> ended_;
    std::mutex mutex_;
    std::condition_variable done_;
};

}  // namespace

bool Interrupted() { return false; }

bool IsWorker() { return GetEnvironmentVariableW(kWorkerVariable, nullptr, 0) != 0; }

bool IsStopSignal(int) { return false; }

void ExitInterrupted() { std::exit(128 + 2); }

size_t RunJobs(const std::vector<std::string>& keys, const std::vector<uint64_t>& sizes, unsigned jobs,
               const std::function<Report(size_t)>& job, const std::function<void(size_t, const Report&)>& emit) {
    size_t index = 0;
    HANDLE report = nullptr;
    if (WorkerAssignment(index, report)) {
        int status = 1;
        if (index < keys.size()) {
            // The job's own guards (its temporary folder) run before the
            // report leaves.
            const std::string wire = EncodeReport(job(index));
            if (WriteAll(report, wire)) status = 0;
        }
        CloseHandle(report);
        std::fflush(nullptr);
        // Nothing of the program's own ending (its summary) belongs to a worker.
        ExitProcess(static_cast<UINT>(status));
    }
    Workers workers(keys.size());
    const WorkerPool pool{[&](size_t i, std::string& error) {
                              return workers.Start(i, error) ? StartOutcome::kStarted : StartOutcome::kFailed;
                          },
                          [&](size_t& i, Report& r) { workers.Wait(i, r); }, nullptr};
    return ScheduleJobs(keys, sizes, jobs, pool, [] { return false; }, emit);
}

FileStamp StampFile(const std::string& path) {
    FileStamp stamp;
    const HANDLE file = CreateFileW(cli::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return stamp;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info)) {
        stamp.exists = true;
        stamp.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
        stamp.identity = (static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
                         static_cast<uint64_t>(info.dwVolumeSerialNumber) << 40;
        stamp.modified = static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                              info.ftLastWriteTime.dwLowDateTime);
    }
    CloseHandle(file);
    return stamp;
}

bool SameFile(const std::string& a, const std::string& b) {
    const FileStamp first = StampFile(a);
    const FileStamp second = StampFile(b);
    if (first.exists && second.exists && first.identity == second.identity) return true;
    std::error_code code;
    const std::filesystem::path one = std::filesystem::weakly_canonical(cli::FilePath(a), code);
    if (code) return false;
    const std::filesystem::path other = std::filesystem::weakly_canonical(cli::FilePath(b), code);
    return !code && one == other;
}

std::string FileIdentity(const std::string& path) {
    // Backup semantics: a folder's identity too.
    const HANDLE file = CreateFileW(cli::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return {};
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
}

bool FolderIgnoresCase(const std::string&) { return true; }

std::string FoldCase(const std::string& name) {
    // The system's own upper case of the name's characters, as its folders
    // compare them.
    std::wstring wide = cli::Wide(name);
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return cli::Utf8(wide);
}

std::filesystem::path FallbackTemporaryBase() { return {}; }

namespace {

bool PlainAscii(const std::wstring& name) {
    for (const wchar_t c : name) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

std::filesystem::path LibraryFolder(const std::filesystem::path& base) {
    if (PlainAscii(base.native())) return base;
    const std::wstring shortName = cli::ShortPathName(base.native());
    // Not there: making the private folder in it says so, by its own name.
    if (shortName.empty()) return base;
    if (!PlainAscii(shortName)) return {};
    return shortName;
}

bool LibraryTakesName(const std::string& path) { return PlainAscii(cli::Wide(path)); }

bool MakePrivateFolder(const std::filesystem::path& base, std::string& path, std::string& error) {
    // The user's temporary folder is private to the user already;
    // create_directory fails on a name that exists, so the folder is ours.
    std::random_device seed;
    std::error_code code;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("cassix-" + std::to_string(seed()));
        if (std::filesystem::create_directory(candidate, code)) {
            path = cli::NameOf(candidate);
            return true;
        }
    }
    error = "cannot make a temporary folder in " + cli::NameOf(base) + ": " + code.message();
    return false;
}

bool MoveReplacing(const std::string& from, const std::string& target, std::string& error) {
    std::string why;
    const cli::TargetKind kind = cli::ClassifyTarget(target, why);
    if (kind == cli::TargetKind::kRefused) {
        error = "cannot write " + target + ": " + why;
        return false;
    }
    if (kind == cli::TargetKind::kStream) {
        // A device (NUL, CON) or a pipe is written to, never moved over.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(cli::OpenFile(from, "rb"), std::fclose);
        cli::Replacement copy(target);
        bool copied = in != nullptr && copy.ok();
        char buffer[65536];
        while (copied) {
            const size_t got = std::fread(buffer, 1, sizeof buffer, in.get());
            if (got > 0) copied = copy.Write(buffer, got);
            if (got < sizeof buffer) break;
        }
        if (copied && in != nullptr && !std::ferror(in.get()) && copy.Finish()) {
            in.reset();
            DeleteFileW(cli::Wide(from).c_str());
            return true;
        }
        error = copy.ok() && in == nullptr ? "cannot read " + from : copy.error();
        if (error.empty()) error = "cannot write " + target;
        return false;
    }
    if (MoveFileExW(cli::Wide(from).c_str(), cli::Wide(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        return true;
    }
    error = "cannot move " + from + " to " + target + " (system error " + std::to_string(GetLastError()) + ")";
    return false;
}

bool LinkIntoFolder(const std::string& from, const std::string& to, std::string& error) {
    if (CreateHardLinkW(cli::Wide(to).c_str(), cli::Wide(from).c_str(), nullptr)) return true;
    // Another volume, or one without hard links: a copy reads the same.
    if (CopyFileW(cli::Wide(from).c_str(), cli::Wide(to).c_str(), TRUE)) return true;
    error = "cannot reach " + from + " from the temporary folder (system error " + std::to_string(GetLastError()) + ")";
    return false;
}

const char* TemporaryFolderVariable() { return "TMP"; }

std::string NamedTemporaryFolder() {
    wchar_t named[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, named);
    return length == 0 || length > MAX_PATH + 1 ? std::string("(none)") : cli::Utf8(std::wstring(named, length));
}

bool RoomLeft(const std::string& path, uint64_t& bytes) {
    // The folder's own volume: std::filesystem::space asks the drive's root,
    // which is another file system where a folder is mounted on its own.
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(cli::Wide(path).c_str(), &available, nullptr, nullptr)) return false;
    bytes = available.QuadPart;
    return true;
}

}  // namespace cassix::host
