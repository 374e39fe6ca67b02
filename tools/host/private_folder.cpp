#include <system_error>

#include "cassix.h"
#include "common/files.h"
#include "host/private_folder.h"

namespace cassix::host {
namespace {

// The longest name the host and the library make inside the folder
// ("canonical-NNNN_head.dat" with room to spare), and the folder's own name
// ("cassix-" with a process number and six random characters).
constexpr size_t kLongestInside = 40;
constexpr size_t kLongestFolderName = 32;

}  // namespace

std::vector<std::filesystem::path> PrivateFolderBases() {
    std::vector<std::filesystem::path> bases;
    std::error_code code;
    const std::filesystem::path preferred = std::filesystem::temp_directory_path(code);
    if (!code) bases.push_back(preferred);
    const std::filesystem::path fallback = FallbackTemporaryBase();
    if (!fallback.empty() && (bases.empty() || bases.front() != fallback)) bases.push_back(fallback);
    return bases;
}

std::string FullTemporaryFolder(const std::string& path) {
    // Less than this left, a write there has failed for want of room: files
    // are written a block at a time.
    constexpr uint64_t kNearlyFull = uint64_t{1} << 20;
    uint64_t room = 0;
    if (!RoomLeft(path, room) || room >= kNearlyFull) return "";
    std::filesystem::path base = cli::FilePath(path);
    // A private folder's own name says nothing; its base is what was chosen.
    if (cli::NameOf(base.filename()).rfind("cassix-", 0) == 0) base = base.parent_path();
    const std::string variable = TemporaryFolderVariable();
    return "the temporary folder " + cli::NameOf(base) + " (" + variable + ") is full: make room there, or set " +
           variable + " to a folder with room";
}

PrivateFolder::PrivateFolder() {
    std::error_code code;
    std::filesystem::path base = std::filesystem::temp_directory_path(code);
    if (code) {
        error_ = "cannot use the temporary folder " + NamedTemporaryFolder() + " (" + TemporaryFolderVariable() +
                 "): " + code.message();
        return;
    }
    const std::filesystem::path named = LibraryFolder(base);
    if (named.empty()) {
        const std::string variable = TemporaryFolderVariable();
        error_ = "the temporary folder " + cli::NameOf(base) + " (" + variable +
                 ") has no name in plain ASCII, which cassix.dll needs, not even a short one: set " + variable +
                 " to a folder whose path is plain ASCII";
        return;
    }
    const bool shortened = named != base;
    const std::string longName = cli::NameOf(base);
    base = named;
    // The library takes paths of at most 259 characters: a folder whose path
    // leaves no room for its names inside would make every conversion fail
    // with 87, so a short one of the system's serves instead.
    auto fits = [](const std::filesystem::path& folder) {
        return cli::NameOf(folder).size() + 1 + kLongestFolderName + 1 + kLongestInside < CASSIX_MAX_PATH;
    };
    if (!fits(base)) base = FallbackTemporaryBase();
    if (base.empty() || !fits(base)) {
        error_ = "no temporary folder with a path short enough for the library";
        return;
    }
    if (!MakePrivateFolder(base, path_, error_)) {
        path_.clear();
        if (shortened) error_ += " (the short name of " + longName + ")";
    }
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code code;
    std::filesystem::remove_all(cli::FilePath(path_), code);
}

}  // namespace cassix::host
