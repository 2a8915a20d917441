#pragma once

#include <memory>
#include <string>
#include <utility>

namespace Zelvor::BAM {

// An exclusive advisory lock (flock) held through a file, for writers that
// must not share a set of names. The system drops the lock when the process
// ends, however it ends, so a holder that was killed never blocks the next;
// the file it leaves is taken over as it is.
class LockFile
{
public:
    // Takes the lock on `path` without waiting, creating the file when it is
    // missing (its content is never read or changed). Null when another open
    // of the file holds the lock. Throws std::runtime_error naming the file
    // and the reason when the lock cannot be taken at all, and refuses a
    // symbolic link or anything but a regular file at the name.
    static std::unique_ptr<LockFile> TryTake(const std::string& path);

    // Removes the file while the lock is still held, then drops the lock.
    ~LockFile();

    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    LockFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_;
};

}  // namespace Zelvor::BAM
