/*
 * Puts the programs' file functions on Windows calls. Names arrive in UTF-8 and pass through Wide
 * on their way to the system and through Utf8 on their way back. A Replacement asks ClassifyTarget
 * what its target is, then either opens a stream directly or creates a temporary file. Write sends
 * bytes to the handle under its descriptor, and Finish closes it and moves a temporary over the
 * target. The destructor deletes a temporary that was never placed, so Finish has to succeed for
 * the target to change.
 */
#include "common/files.h"

#include <vector>

#include <fcntl.h>
#include <io.h>

#include "cassix/rules/exclusive_file_win32.h"
#include "common/wide_names_win32.h"

namespace cassix::cli {
namespace {

namespace win32 = rules::win32;

// The temporary is held as a C runtime descriptor over its handle, so that a
// library which writes it itself (libsndfile, through sf_open_fd) can be
// given it as on POSIX; closing the descriptor closes the handle.
HANDLE HandleOf(intptr_t descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(descriptor))); }

// The shared rules of putting a file in place, over names in UTF-8.
struct WideFileCalls {
    // The signatures keep narrow LPCSTR names, which the shared rules pass around as UTF-8. The
    // wide copy lives until the call returns, long enough for the pointer handed to the system.
    static HANDLE createFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                             DWORD flags, HANDLE templateFile) {
        return ::CreateFileW(Wide(path).c_str(), access, share, security, disposition, flags, templateFile);
    }
    static BOOL closeHandle(HANDLE handle) { return ::CloseHandle(handle); }
    static BOOL flushFileBuffers(HANDLE handle) { return ::FlushFileBuffers(handle); }
    static BOOL moveFileEx(LPCSTR from, LPCSTR to, DWORD flags) {
        return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags);
    }
};

// Only a sharing violation gets words of its own; code 5, for example, comes out as "system error
// 5".
std::string Reason(DWORD code) {
    if (code == ERROR_SHARING_VIOLATION) return "another program is writing it";
    return "system error " + std::to_string(code);
}

}  // namespace

bool BackslashSeparatesFolders() { return true; }

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

// The path is built from UTF-16, its native form here, so the code page plays no part. NameOf is
// the way back.
std::filesystem::path FilePath(const std::string& name) { return Wide(name); }

std::string NameOf(const std::filesystem::path& path) { return Utf8(path.native()); }

// Goes through generic_wstring, since the narrow generic_string would convert to the code page
// instead of UTF-8.
std::string GenericNameOf(const std::filesystem::path& path) { return Utf8(path.generic_wstring()); }

// For C:\DATA\LONGNA~1.TAP whose long name is "Long name.tap", the part up to the last separator,
// C:\DATA\, is kept and the result is C:\DATA\Long name.tap. A path the system gives no long form
// for comes back unchanged.
std::string LongFileName(const std::string& path) {
    const std::wstring wide = Wide(path);
    const std::wstring longName = LongPathName(wide);
    if (longName.empty()) return path;
    // Only the file's own name changes: the folders stay as the user wrote
    // them, which lead to the same folder whatever their form.
    const size_t own = wide.find_last_of(L"\\/:");
    const size_t found = longName.find_last_of(L"\\/:");
    const std::wstring name = found == std::wstring::npos ? longName : longName.substr(found + 1);
    // A path that ends in a separator has no last name to exchange.
    if (name.empty()) return path;
    return Utf8((own == std::wstring::npos ? std::wstring() : wide.substr(0, own + 1)) + name);
}

std::FILE* OpenRegularFile(const std::string& path, std::string& error) {
    // Folders are looked for first so that they get their own message. A failed query is passed
    // over here, and the open below then reports the failure.
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "it is a folder";
        return nullptr;
    }
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) error = "it cannot be opened";
    return file;
}

TargetKind ClassifyTarget(const std::string& path, std::string& why) {
    // Backup semantics opens a folder too; no access asked, so a file held
    // open by another program is still looked at.
    const HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A target that is simply not there leaves why untouched; any other failure fills it, yet
        // still counts as absent.
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) why = Reason(code);
        return TargetKind::kAbsent;
    }
    const DWORD type = GetFileType(file);
    // File information is asked for only when the handle is on a disk; for a device or a pipe the
    // && stops before the call.
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(file);
    // NUL, for example, is a character device and so is written to directly.
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return TargetKind::kStream;
    if (folder) {
        why = "it is a folder";
        return TargetKind::kRefused;
    }
    return TargetKind::kFile;
}

// A constructor that fails returns with error_ set and before open_ is, so the destructor has
// nothing to delete.
Replacement::Replacement(const std::string& target) : target_(target) {
    std::string why;
    switch (ClassifyTarget(target, why)) {
        case TargetKind::kAbsent:
        case TargetKind::kFile: break;
        case TargetKind::kRefused: error_ = "cannot write " + target + ": " + why; return;
        case TargetKind::kStream: {
            const HANDLE device = CreateFileW(Wide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr);
            if (device == INVALID_HANDLE_VALUE) {
                error_ = "cannot write " + target + ": " + Reason(GetLastError());
                return;
            }
            // On success the descriptor owns the handle, and closing the one closes the other. On
            // failure the handle is still ours, hence the CloseHandle below.
            const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(device), _O_BINARY | _O_WRONLY);
            if (descriptor == -1) {
                error_ = "cannot write " + target + ": no descriptor is left for it";
                CloseHandle(device);
                return;
            }
            handle_ = descriptor;
            open_ = true;
            direct_ = true;
            return;
        }
    }
    // CreateExclusiveTemp writes the name it chose into this buffer.
    std::vector<char> name(target.size() + rules::kUniqueMarkField + 1);
    const HANDLE file =
        win32::CreateExclusiveTemp(WideFileCalls{}, target.c_str(), win32::kNameLimits, name.data(), name.size());
    if (file == INVALID_HANDLE_VALUE) {
        error_ = "cannot write " + target + ": " + Reason(GetLastError());
        return;
    }
    temporary_ = name.data();
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_WRONLY);
    if (descriptor == -1) {
        error_ = "cannot write " + target + ": no descriptor is left for it";
        CloseHandle(file);
        // The temporary already exists, but open_ is still false and the destructor would leave it
        // behind, so it is deleted here.
        DeleteFileW(Wide(temporary_).c_str());
        return;
    }
    handle_ = descriptor;
    open_ = true;
}

// Closes before deleting, because a file held open without delete sharing cannot be deleted.
// Finish sets handle_ to -1, so nothing is closed twice.
Replacement::~Replacement() {
    if (handle_ != -1) _close(static_cast<int>(handle_));
    if (open_ && !placed_ && !direct_) DeleteFileW(Wide(temporary_).c_str());
}

bool Replacement::Write(const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile counts in 32 bits, so 5000000000 bytes go as 4294967295 and then 705032705.
        const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
        DWORD written = 0;
        // A call that succeeds but writes nothing would repeat for ever, so it ends the loop as a
        // failure.
        if (!WriteFile(HandleOf(handle_), next, chunk, &written, nullptr) || written == 0) {
            error_ = "cannot write " + target_ + ": " + Reason(written == 0 ? ERROR_DISK_FULL : GetLastError());
            return false;
        }
        next += written;
        size -= written;
    }
    return true;
}

bool Replacement::Finish() {
    // Windows moves no file that is held open unshared: closed first.
    const bool closed = _close(static_cast<int>(handle_)) == 0;
    // Cleared whether or not the close worked, so that the destructor does not close the
    // descriptor again.
    handle_ = -1;
    if (direct_) {
        placed_ = true;
        if (closed) return true;
        error_ = "cannot write " + target_ + ": it could not be closed";
        return false;
    }
    // A failed close stops the move, so the target keeps its old content and the destructor
    // deletes the temporary.
    if (closed && win32::FlushAndMove(WideFileCalls{}, temporary_.c_str(), target_.c_str())) {
        placed_ = true;
        return true;
    }
    error_ = "cannot write " + target_ + ": " + Reason(GetLastError());
    return false;
}

}  // namespace cassix::cli
