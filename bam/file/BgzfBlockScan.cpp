/*
 * Hops from block header to block header by the size each one stores, without decompressing. The
 * walk gives false at the first header that is cut short, has other bytes than expected, or claims
 * a size reaching past the end of the file.
 */
#include "bam/file/BgzfBlockScan.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zelvor::BAM {

namespace {

// The fixed part of a BGZF block header: the gzip header with one extra
// subfield 'BC' of two bytes holding the block size less one.
constexpr size_t HeaderSize = 18;

// An extra field length of 6 leaves room for the BC subfield alone, so a block carrying further
// subfields is refused.
bool IsBgzfHeader(const unsigned char* h)
{
    return h[0] == 31 && h[1] == 139 && h[2] == 8 && (h[3] & 4) != 0 && h[10] == 6 && h[11] == 0 &&
           h[12] == 'B' && h[13] == 'C' && h[14] == 2 && h[15] == 0;
}

class Fd
{
public:
    explicit Fd(const std::string& filename) : fd_{::open(filename.c_str(), O_RDONLY | O_CLOEXEC)} {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool ReadFully(const int fd, unsigned char* buffer, const size_t size, const off_t at)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 means the file ended before size bytes were read.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool BgzfBlocksAreWhole(const std::string& filename)
{
    const Fd fd{filename};
    struct stat status{};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) return false;
    const auto fileSize = static_cast<uint64_t>(status.st_size);

    uint64_t at = 0;
    unsigned char header[HeaderSize];
    while (at < fileSize) {
        if (fileSize - at < HeaderSize || !ReadFully(fd.get(), header, HeaderSize, static_cast<off_t>(at))) return false;
        if (!IsBgzfHeader(header)) return false;
        // Little-endian, less one: bytes 27 and 0 give 28.
        const uint64_t blockSize = (uint64_t{header[16]} | uint64_t{header[17]} << 8) + 1;
        // An 8-byte gzip trailer ends each block, so 26 is the minimum; it also keeps the walk
        // advancing.
        if (blockSize < HeaderSize + 8 || blockSize > fileSize - at) return false;
        at += blockSize;
    }
    return fileSize > 0;
}

}  // namespace Zelvor::BAM
