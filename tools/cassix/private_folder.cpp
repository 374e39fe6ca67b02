/*
 * Ties a temporary folder to an object's lifetime, with an empty path_ meaning none was made.
 */
#include <system_error>

#include "cassix/system.h"

namespace cassix::host {

PrivateFolder::PrivateFolder() {
    std::error_code code;
    const std::filesystem::path base = std::filesystem::temp_directory_path(code);
    if (code) {
        error_ = "no temporary folder: " + code.message();
        return;
    }
    if (!MakePrivateFolder(base, path_, error_)) path_.clear();
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code code;
    // A failed removal lands in code instead of throwing out of the destructor.
    std::filesystem::remove_all(path_, code);
}

}  // namespace cassix::host
