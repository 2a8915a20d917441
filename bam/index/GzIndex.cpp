/*
 * Stores the block starts of a BGZF file and later walks them in step with rising stream positions
 * to turn those into virtual offsets. The writer keeps a place for the count, appends pairs
 * through a buffer and fills the count in last, so its file can be read only after Finish. The
 * translator holds just the current block and the next one, whether the entries come from a file
 * or from memory. It moves forward only, and its place carries over from one Translate call to the
 * next.
 */
#include "bam/index/GzIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "bam/index/ZviFormat.h"

namespace Zelvor::BAM::internal {
namespace {

constexpr size_t EntryBytes = 16;
// Entries gathered before a write: 4096 of 16 bytes make 64 KiB.
constexpr size_t BufferedEntries = 4096;

void PutUint64(std::vector<unsigned char>& out, uint64_t value)
{
    value = ZviFormat::SwapToLittleEndian(value);
    unsigned char bytes[sizeof(value)];
    std::memcpy(bytes, &value, sizeof(value));
    out.insert(out.end(), bytes, bytes + sizeof(bytes));
}

// Copies the bytes, since the pointer need not be aligned for a uint64_t.
uint64_t GetUint64(const unsigned char* bytes)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return ZviFormat::SwapToLittleEndian(value);
}

// One write may take only part of the data or be interrupted by a signal, hence the loop. On
// false, errno holds the reason, which the caller puts in its message.
bool WriteAll(int fd, const unsigned char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        // A write that takes nothing makes no progress: the device is full.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// " (<the system's reason>)", or " (it ends early)" when a read came up
// short without an error.
std::string Reason(int error)
{
    return std::string{" ("} + (error != 0 ? std::strerror(error) : "it ends early") + ")";
}

}  // namespace

GzIndexWriter::GzIndexWriter(std::string filename) : filename_{std::move(filename)}
{
    fd_ = ::open(filename_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        throw std::runtime_error{"could not create block index file: " + filename_ + " (" +
                                 std::strerror(errno) + ")"};
    }
    // Set only after the exclusive open has succeeded, so Remove unlinks a file only if this
    // object created it.
    created_ = true;
    buffer_.reserve(BufferedEntries * EntryBytes);
    // The count is not known until the end; its place is kept.
    PutUint64(buffer_, 0);
}

GzIndexWriter::~GzIndexWriter()
{
    Remove();
}

void GzIndexWriter::Add(const GzIndexEntry& entry)
{
    PutUint64(buffer_, static_cast<uint64_t>(entry.compressedOffset));
    PutUint64(buffer_, static_cast<uint64_t>(entry.uncompressedOffset));
    ++count_;
    if (buffer_.size() >= BufferedEntries * EntryBytes) WriteBuffered();
}

void GzIndexWriter::WriteBuffered()
{
    // After Remove there is no descriptor left, so a late Add that fills the buffer, or a late
    // Finish, fails here.
    if (fd_ < 0) throw std::runtime_error{"could not write block index file: " + filename_ + Reason(EBADF)};
    if (!WriteAll(fd_, buffer_.data(), buffer_.size())) {
        throw std::runtime_error{"could not write block index file: " + filename_ + Reason(errno)};
    }
    buffer_.clear();
}

void GzIndexWriter::Finish()
{
    // The buffer must go out first: in a small index it still holds the zero placeholder, which
    // would otherwise land on top of the count.
    WriteBuffered();
    std::vector<unsigned char> count;
    PutUint64(count, count_);
    // A short pwrite does not set errno, so it is cleared beforehand; if it is still 0 afterwards,
    // the failure is reported as a full device.
    errno = 0;
    if (::pwrite(fd_, count.data(), count.size(), 0) != static_cast<ssize_t>(count.size())) {
        const int error = errno != 0 ? errno : ENOSPC;
        throw std::runtime_error{"could not write block index file: " + filename_ + Reason(error)};
    }
}

void GzIndexWriter::Remove() noexcept
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (created_) ::unlink(filename_.c_str());
    created_ = false;
}

GzIndexTranslator::GzIndexTranslator(const std::string& gziFilename, int64_t uncompressedSize)
    : filename_{gziFilename}, uncompressedSize_{uncompressedSize}
{
    errno = 0;
    file_ = std::fopen(gziFilename.c_str(), "rb");
    if (file_ == nullptr) throw std::runtime_error{"could not open gzi file: " + filename_ + Reason(errno)};
    unsigned char count[8];
    if (std::fread(count, 1, sizeof(count), file_) != sizeof(count)) {
        // The message is built before the file is closed, because ReadError asks the stream for
        // its error state. Closing by hand is needed here and below, as no destructor runs for a
        // constructor that throws.
        const std::string error = ReadError();
        std::fclose(file_);
        throw std::runtime_error{error};
    }
    remaining_ = GetUint64(count);
    try {
        hasNext_ = NextEntry(next_);
    } catch (...) {
        std::fclose(file_);
        throw;
    }
}

// remaining_ is counted from the member entries_, not from the moved-from parameter; this relies
// on entries_ being declared before remaining_.
GzIndexTranslator::GzIndexTranslator(std::vector<GzIndexEntry> entries, int64_t uncompressedSize,
                                     const std::string& source)
    : filename_{source}, entries_{std::move(entries)}, uncompressedSize_{uncompressedSize},
      remaining_{entries_.size()}
{
    hasNext_ = NextEntry(next_);
}

GzIndexTranslator::~GzIndexTranslator()
{
    if (file_ != nullptr) std::fclose(file_);
}

// Compares the new entry with current_, so Translate must advance current_ before it asks for
// another. Compressed offsets have to grow strictly, while equal uncompressed offsets are
// accepted, as an empty block yields them.
bool GzIndexTranslator::NextEntry(GzIndexEntry& entry)
{
    if (remaining_ == 0) return false;
    GzIndexEntry found{0, 0};
    if (file_ == nullptr) {
        // With 5 entries and 5 remaining this is index 0; with 1 remaining it is index 4.
        found = entries_[entries_.size() - remaining_];
    } else {
        unsigned char bytes[EntryBytes];
        errno = 0;
        if (std::fread(bytes, 1, sizeof(bytes), file_) != sizeof(bytes)) throw std::runtime_error{ReadError()};
        found = {static_cast<int64_t>(GetUint64(bytes)), static_cast<int64_t>(GetUint64(bytes + 8))};
    }
    --remaining_;
    // Blocks follow one another in both streams; anything else is not an index of this file.
    if (found.compressedOffset <= current_.compressedOffset ||
        found.uncompressedOffset < current_.uncompressedOffset) {
        throw std::runtime_error{"block index out of order: " + filename_};
    }
    entry = found;
    return true;
}

std::string GzIndexTranslator::ReadError() const
{
    return "could not read from gziFile: " + filename_ + Reason(std::ferror(file_) != 0 ? errno : 0);
}

void GzIndexTranslator::Translate(int64_t* positions, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const int64_t position = positions[i];
        // lastPosition_ starts at -1, so position 0 is accepted once; a repeated position is
        // refused like a falling one.
        if (position <= lastPosition_) {
            throw std::runtime_error{"block index does not cover position " + std::to_string(position)};
        }
        // A position exactly on a boundary belongs to the later block, and several blocks may be
        // passed at once. With a block at compressed 18000 and uncompressed 65280, position 65300
        // lies 20 bytes into it and becomes 18000 * 65536 + 20 = 1179648020.
        while (hasNext_ && next_.uncompressedOffset <= position) {
            current_ = next_;
            hasNext_ = NextEntry(next_);
        }
        const int64_t blockEnd = hasNext_ ? next_.uncompressedOffset : uncompressedSize_;
        const int64_t withinBlock = position - current_.uncompressedOffset;
        // The low 16 bits hold the place within the block, so a larger value would spill into the
        // block's offset.
        if (position >= blockEnd || withinBlock > 0xFFFF) {
            throw std::runtime_error{"block index does not cover position " + std::to_string(position)};
        }
        positions[i] = (current_.compressedOffset << 16) | withinBlock;
        lastPosition_ = position;
    }
}

}  // namespace Zelvor::BAM::internal
