// Folders of the program's own for the library's passes, and the
// recording's second name in one; private_folder.cpp, with the system's
// part in system_posix.cpp and system_win32.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cassix::host {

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

// When the file system of path (a private folder, or the temporary folder
// itself) has no room left: "the temporary folder /tmp (TMPDIR) is full",
// with what to do about it; empty while there is room.
std::string FullTemporaryFolder(const std::string& path);

// The environment variable that names the temporary folder.
const char* TemporaryFolderVariable();

// The temporary folder as the system names it, whether it is there or not.
std::string NamedTemporaryFolder();

// The bytes this user may still write on the file system of path; false
// when the system does not say.
bool RoomLeft(const std::string& path, uint64_t& bytes);

// Makes a fresh folder in base that only this user can enter, named after
// this process, so that the folder of a worker that died can be found.
bool MakePrivateFolder(const std::filesystem::path& base, std::string& path, std::string& error);

// The folder base as the library can be handed names inside it: on POSIX
// as it is; on Windows in plain ASCII, since LoadCassix takes its path in
// the ANSI code page: the folder's short name where its own name is not
// ASCII (a user name beyond it), empty where neither is; a folder that is
// not there as it is, for the making of a folder in it to say so.
std::filesystem::path LibraryFolder(const std::filesystem::path& base);

// Whether the library can be handed path itself (on Windows: whether it is
// plain ASCII). A recording it cannot is handed to it under a second name
// in a private folder, and its tape files are moved to their own names.
bool LibraryTakesName(const std::string& path);

// Where private folders are made: the system's temporary folder ($TMPDIR),
// then a short one of the system's for a $TMPDIR whose path is too long.
std::vector<std::filesystem::path> PrivateFolderBases();
std::filesystem::path FallbackTemporaryBase();

// Gives the recording at from a second name, to, inside a private folder, so
// that the library's pass writes its tape files there and not beside the
// recording: a hard link, else a symbolic link (a copy where neither works).
bool LinkIntoFolder(const std::string& from, const std::string& to, std::string& error);

}  // namespace cassix::host
