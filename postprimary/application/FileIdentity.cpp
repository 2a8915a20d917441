/*
 * Asks the file system once, in the constructor, and compares only what was stored then, so a file
 * created or replaced later does not change an existing object.
 */
#include "postprimary/application/FileIdentity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace Zelvor::Primary::Postprimary {

FileIdentity::FileIdentity(const std::string& path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) == 0) {
        exists_ = true;
        device_ = status.st_dev;
        inode_ = status.st_ino;
        return;
    }
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    // If resolving fails, the path is made absolute and tidied as text alone, without following
    // symlinks.
    canonical_ =
        error ? std::filesystem::absolute(path, error).lexically_normal().string() : resolved.string();
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    // An existing file never equals a missing one.
    if (exists_ != other.exists_) return false;
    return exists_ ? device_ == other.device_ && inode_ == other.inode_ : canonical_ == other.canonical_;
}

}  // namespace Zelvor::Primary::Postprimary
