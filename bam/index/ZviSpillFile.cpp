#include "bam/index/ZviSpillFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>


namespace Zelvor::BAM {

ZviSpillFile::ZviSpillFile(std::string filename) : filename_{std::move(filename)}
{
    const int fd = ::open(filename_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        file_ = ::fdopen(fd, "w+b");
        if (file_ == nullptr) {
            const int error = errno;
            ::close(fd);
            ::unlink(filename_.c_str());
            errno = error;
        }
    }
    if (file_ == nullptr) {
        throw std::runtime_error{"index builder could not open temp file: " + filename_ + " (" +
                                 std::strerror(errno) + ")"};
    }
}

ZviSpillFile::~ZviSpillFile()
{
    Remove();
}

int64_t ZviSpillFile::Append(const void* data, size_t length)
{
    // Reads move the position, so appends always go to the end explicitly.
    errno = 0;
    if (::fseeko(file_, 0, SEEK_END) != 0) Fail("index builder could not seek in temp file: ");
    const int64_t position = ::ftello(file_);
    if (position < 0) Fail("index builder could not seek in temp file: ");
    // Flushed at once, so that a full disk is reported by the write that met
    // it rather than by whichever later call flushes the stream's buffer.
    if (std::fwrite(data, 1, length, file_) != length || std::fflush(file_) != 0) {
        Fail("index builder could not write temp file: ");
    }
    return position;
}

void ZviSpillFile::ReadAt(int64_t position, void* data, size_t length)
{
    errno = 0;
    if (::fseeko(file_, position, SEEK_SET) != 0) Fail("index builder could not seek in temp file: ");
    if (std::fread(data, 1, length, file_) != length) {
        if (std::ferror(file_) == 0) errno = 0;
        Fail("index builder could not read expected element count from temp file: ");
    }
}

void ZviSpillFile::Fail(const char* what) const
{
    // Without a system error, the file ended before the data that was written to it.
    const std::string reason = errno != 0 ? std::strerror(errno) : "it ends early";
    throw std::runtime_error{what + filename_ + " (" + reason + ")"};
}

void ZviSpillFile::Remove() noexcept
{
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    ::unlink(filename_.c_str());
}

}  // namespace Zelvor::BAM
