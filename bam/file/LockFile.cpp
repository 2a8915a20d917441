#include "bam/file/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "bam/file/FileError.h"

namespace Zelvor::BAM {

std::unique_ptr<LockFile> LockFile::TryTake(const std::string& path)
{
    // A holder removes the file before it lets go of the lock, so the file
    // opened here may be one that no longer has this name once the lock is
    // ours; the lock is then worth nothing and is taken again on the file
    // the name now holds. Without that check, a run starting while another
    // ends could lock a removed file beside a third run locking a new one.
    while (true) {
        // A pipe or a device at the name would block the open: refused
        // before it is opened (and opened without waiting, should one come
        // between).
        struct stat found{};
        if (::lstat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISLNK(found.st_mode))
            throw std::runtime_error{FileError("lock file is not a regular file", path, 0)};
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == ELOOP) throw std::runtime_error{FileError("lock file is a symbolic link", path, 0)};
            throw std::runtime_error{FileError("could not open lock file", path, errno)};
        }
        struct stat opened{};
        if (::fstat(fd, &opened) != 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error{FileError("could not look at lock file", path, error)};
        }
        if (!S_ISREG(opened.st_mode)) {
            ::close(fd);
            throw std::runtime_error{FileError("lock file is not a regular file", path, 0)};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return nullptr;
            throw std::runtime_error{FileError("could not lock", path, error)};
        }
        struct stat named{};
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            return std::unique_ptr<LockFile>(new LockFile(path, fd));
        }
        ::close(fd);
    }
}

LockFile::~LockFile()
{
    // Still locked while the name goes: whoever opens the file from now on
    // finds, once it has the lock, that the name no longer leads to it.
    ::unlink(path_.c_str());
    ::close(fd_);
}

}  // namespace Zelvor::BAM
