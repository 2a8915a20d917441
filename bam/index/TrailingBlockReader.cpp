/*
 * Walks the blocks of a BGZF file while it is still being written and hands the start of each
 * non-empty block after the first to the block index writer. The constructor starts a thread in
 * Trail, which keeps its distance from the end of the file until Stop changes the mode: DRAIN
 * leads on to Drain and the last block, STOP ends the walk where it is. ReadBlock advances the
 * position, while ReadBlockAt keeps no state, so BlockStarts can use it on a finished file. The
 * mode is guarded by the mutex; failures leave the thread through the atomic status.
 */
#include "bam/index/TrailingBlockReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zelvor::BAM::internal {
namespace {

// A BGZF block: a gzip member whose extra field holds the subfield "BC" with
// the block size less one. Its last four bytes give the uncompressed size.
constexpr size_t FixedHeaderBytes = 12;
// The fixed header plus one six-byte "BC" subfield, 12 + 6. A block without other subfields needs
// just one read for its header.
constexpr size_t UsualHeaderBytes = 18;
constexpr size_t TrailerBytes = 8;
// The size field has 16 bits and holds the size less one, so 65535 + 1 is the largest block it can
// describe.
constexpr int64_t MaxBlockBytes = 65536;

// Reads the whole range or fails. A read may return fewer bytes than asked for, so the loop goes
// on from there; an interrupted call is repeated, while an error or the end of the file gives
// false.
bool ReadAt(int fd, unsigned char* data, size_t length, int64_t position)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, data, length, position);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        length -= static_cast<size_t>(got);
        position += got;
    }
    return true;
}

uint32_t Little16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t Little32(const unsigned char* p)
{
    return Little16(p) | Little16(p + 2) << 16;
}

// The block size from the extra subfields, or 0 when "BC" is missing.
int64_t BlockSizeFromExtra(const unsigned char* extra, size_t length)
{
    // A subfield is two identifier bytes, a 16-bit length and that many bytes of data. For 42 43
    // 02 00 1b 00 (hex) the length is 2 and the value 27, so the block has 28 bytes.
    size_t p = 0;
    while (p + 4 <= length) {
        const size_t subfieldLength = Little16(extra + p + 2);
        if (extra[p] == 'B' && extra[p + 1] == 'C' && subfieldLength == 2 && p + 6 <= length) {
            return static_cast<int64_t>(Little16(extra + p + 4)) + 1;
        }
        p += 4 + subfieldLength;
    }
    return 0;
}

}  // namespace

TrailingBlockReader::TrailingBlockReader(const std::string& bgzfFilename, const std::string& gziFilename)
    : filename_{bgzfFilename}, gzi_{gziFilename}
{
    fd_ = ::open(bgzfFilename.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error{"could not open BAM for toy train reading: " + filename_ + " (" +
                                 std::strerror(errno) + ")"};
    }
    // The destructor does not run for a constructor that throws, so the descriptor is closed here
    // if the thread cannot start.
    try {
        thread_ = std::thread{[this] { Run(); }};
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

TrailingBlockReader::~TrailingBlockReader()
{
    // The thread reads through fd_, so it is joined before the descriptor is closed. After Finish
    // no thread is left and Stop returns at once.
    Stop(Mode::STOP);
    ::close(fd_);
}

void TrailingBlockReader::Finish()
{
    Stop(Mode::DRAIN);
}

void TrailingBlockReader::Stop(Mode mode) noexcept
{
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock{mutex_};
        // Set under the mutex, so that the change cannot fall between the thread's check of mode_
        // and its going to sleep, where the wake-up would be lost.
        mode_ = mode;
    }
    wake_.notify_one();
    thread_.join();
}

void TrailingBlockReader::Fail(Status status, const char* detail) noexcept
{
    // Only this reader's thread fails, and the first failure counts: the
    // detail is in place before the status that makes others read it.
    if (status_.load() != OK) return;
    // Copying the text can run out of memory; the status is then still set, without a detail.
    try {
        detail_ = detail;
    } catch (...) {
    }
    status_.store(status);
}

bool TrailingBlockReader::FileSize(int64_t& size) const
{
    struct stat info
    {
    };
    if (::fstat(fd_, &info) != 0) return false;
    size = static_cast<int64_t>(info.st_size);
    return true;
}

// An exception leaving a thread's function would end the process, so each one becomes a status
// here.
void TrailingBlockReader::Run() noexcept
{
    try {
        Trail();
    } catch (const std::exception& e) {
        // Only the block index can throw here: its file could not be written.
        Fail(INDEX_FAILED, e.what());
    } catch (...) {
        Fail(INDEX_FAILED);
    }
}

void TrailingBlockReader::Trail()
{
    int64_t lastSize = 0;
    while (true) {
        {
            std::lock_guard lock{mutex_};
            if (mode_ == Mode::STOP) return;
            if (mode_ == Mode::DRAIN) break;
        }
        int64_t size = 0;
        if (!FileSize(size)) return Fail(SIZE_FAILED, std::strerror(errno));

        bool readAny = false;
        // With 10,000,000 bytes written and 3,400,000 consumed the distance is 6,600,000, so
        // blocks are read until at least 3,446,400 bytes are consumed.
        while (size - consumed_ > static_cast<int64_t>(TrailingDistance)) {
            const BlockResult result = ReadBlock(size);
            if (result == BlockResult::CORRUPT) return Fail(READ_FAILED);
            if (result == BlockResult::TRUNCATED) return Fail(TRAIL_FAILED);
            readAny = true;
        }
        if (size > lastSize) {
            const auto lag = static_cast<uint64_t>(size - consumed_);
            // A new maximum must exceed the last by more than a tenth: after 1,000,000 a lag of
            // 1,050,000 is not stored, 1,200,000 is.
            if (static_cast<double>(lag) > 1.1 * static_cast<double>(maxLag_.load())) maxLag_.store(lag);
            lastSize = size;
        }
        // A file that grows a little at a time is not worth a pass each time.
        if (!readAny) {
            std::unique_lock lock{mutex_};
            wake_.wait_for(lock, std::chrono::milliseconds{100}, [this] { return mode_ != Mode::TRAIL; });
        }
    }
    Drain();
}

// Expects a file that no longer grows, since the size is taken once. An empty file fails as well,
// because lastBlockEmpty_ is still false then.
void TrailingBlockReader::Drain()
{
    int64_t size = 0;
    if (!FileSize(size)) return Fail(SIZE_FAILED, std::strerror(errno));
    while (consumed_ < size) {
        if (ReadBlock(size) != BlockResult::READ) return Fail(READ_FAILED);
    }
    // Anything else than the end-of-file block last means the file was cut short.
    if (!lastBlockEmpty_) return Fail(READ_FAILED);
    gzi_.Finish();
}

// Moves the position only after a whole block was read. If the first block takes 300 bytes in the
// file and holds 1000, the next non-empty block is recorded as 300 and 1000.
TrailingBlockReader::BlockResult TrailingBlockReader::ReadBlock(int64_t fileSize)
{
    int64_t blockSize = 0;
    int64_t dataSize = 0;
    const BlockResult result = ReadBlockAt(fd_, consumed_, fileSize, blockSize, dataSize);
    if (result != BlockResult::READ) return result;
    // An empty block adds no position of its own; the first block starts at 0 and 0.
    if (dataSize > 0 && consumed_ > 0) gzi_.Add(GzIndexEntry{consumed_, uncompressed_});
    consumed_ += blockSize;
    uncompressed_ += dataSize;
    lastBlockEmpty_ = dataSize == 0;
    return BlockResult::READ;
}

TrailingBlockReader::BlockResult TrailingBlockReader::ReadBlockAt(const int fd, const int64_t at,
                                                                  const int64_t fileSize, int64_t& blockSize,
                                                                  int64_t& dataSize)
{
    const int64_t available = fileSize - at;
    if (available < static_cast<int64_t>(UsualHeaderBytes)) return BlockResult::TRUNCATED;
    unsigned char header[UsualHeaderBytes];
    if (!ReadAt(fd, header, sizeof(header), at)) return BlockResult::CORRUPT;
    // The two gzip identifier bytes, method 8 (deflate) and the flag bit for an extra field,
    // without which there is no block size.
    if (header[0] != 0x1f || header[1] != 0x8b || header[2] != 8 || (header[3] & 0x04) == 0) {
        return BlockResult::CORRUPT;
    }

    const size_t extraLength = Little16(header + 10);
    if (extraLength == 6) {
        blockSize = BlockSizeFromExtra(header + FixedHeaderBytes, extraLength);
    } else {
        if (available < static_cast<int64_t>(FixedHeaderBytes + extraLength)) return BlockResult::TRUNCATED;
        unsigned char extra[65535];
        if (!ReadAt(fd, extra, extraLength, at + static_cast<int64_t>(FixedHeaderBytes))) {
            return BlockResult::CORRUPT;
        }
        blockSize = BlockSizeFromExtra(extra, extraLength);
    }
    // With the usual extra field the least size is 12 + 6 + 8 = 26. The bound also turns away the
    // 0 of a missing "BC", with which the callers' loops would never advance.
    if (blockSize < static_cast<int64_t>(FixedHeaderBytes + extraLength + TrailerBytes) ||
        blockSize > MaxBlockBytes) {
        return BlockResult::CORRUPT;
    }
    if (blockSize > available) return BlockResult::TRUNCATED;

    unsigned char size[4];
    if (!ReadAt(fd, size, sizeof(size), at + blockSize - 4)) return BlockResult::CORRUPT;
    dataSize = Little32(size);
    if (dataSize > MaxBlockBytes) return BlockResult::CORRUPT;
    return BlockResult::READ;
}

std::vector<GzIndexEntry> TrailingBlockReader::BlockStarts(const std::string& bgzfFilename,
                                                           int64_t& uncompressedSize)
{
    const auto failure = [&bgzfFilename](const std::string& reason) {
        return std::runtime_error{"could not read the blocks of " + bgzfFilename + " (" + reason + ")"};
    };
    const int fd = ::open(bgzfFilename.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw failure(std::strerror(errno));
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) throw failure(std::strerror(errno));
    const auto fileSize = static_cast<int64_t>(info.st_size);

    std::vector<GzIndexEntry> starts;
    int64_t at = 0;
    int64_t inflated = 0;
    bool lastEmpty = false;
    while (at < fileSize) {
        int64_t blockSize = 0;
        int64_t dataSize = 0;
        switch (ReadBlockAt(fd, at, fileSize, blockSize, dataSize)) {
            case BlockResult::READ:
                break;
            case BlockResult::TRUNCATED:
                throw failure("it ends inside the block at byte " + std::to_string(at));
            case BlockResult::CORRUPT:
                throw failure("no whole BGZF block at byte " + std::to_string(at));
        }
        // The same rule as in ReadBlock; the two must agree for this list to match the block index
        // file.
        if (dataSize > 0 && at > 0) starts.push_back(GzIndexEntry{at, inflated});
        at += blockSize;
        inflated += dataSize;
        lastEmpty = dataSize == 0;
    }
    if (!lastEmpty) throw failure("it does not end with the end-of-file block");
    // Set only on success; a failure leaves the caller's value alone.
    uncompressedSize = inflated;
    return starts;
}

}  // namespace Zelvor::BAM::internal
