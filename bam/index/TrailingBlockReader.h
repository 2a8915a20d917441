#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bam/index/GzIndex.h"

namespace Zelvor::BAM::internal {

// Follows a BGZF file while another thread writes it and records, on a thread
// of its own, where each block starts: in the file and in the uncompressed
// stream. The record goes to a block index file (GzIndexWriter), so memory
// stays small however large the file grows.
//
// It reads only each block's header and trailer, never its data, and keeps
// TrailingDistance bytes behind the end of the file while writing goes on, so
// it never meets a block that is still being written. Once the writer has
// closed the file, Finish reads on to the end-of-file block.
//
// Failures are never thrown from the thread: they set the status, which the
// writer reads after every record and after Finish.
class TrailingBlockReader
{
public:
    enum Status : int32_t
    {
        OK = 0,
        // A block could not be read or is not a BGZF block, or the file does
        // not end in the end-of-file block.
        READ_FAILED = 1,
        // A block while trailing runs past the end of the file.
        TRAIL_FAILED = 2,
        // The block index file could not be written.
        INDEX_FAILED = 3,
        // The size of the file could not be read.
        SIZE_FAILED = 4,
    };

    static constexpr uint64_t TrailingDistance = 6553600;

    // Opens the file (created already by its writer) for reading, creates the
    // block index file and starts the thread. Throws "could not open BAM for
    // toy train reading: <name> (<reason>)" or the error of GzIndexWriter.
    TrailingBlockReader(const std::string& bgzfFilename, const std::string& gziFilename);
    // Stops the thread without reading further and removes the block index file.
    ~TrailingBlockReader();

    TrailingBlockReader(const TrailingBlockReader&) = delete;
    TrailingBlockReader& operator=(const TrailingBlockReader&) = delete;

    // What a reader that followed a file to its end would record, for a file
    // already finished: its block starts, read on the calling thread into
    // memory instead of a block index file, and in `uncompressedSize` the
    // length of its uncompressed stream. Throws "could not read the blocks
    // of <name> (<reason>)" for a file that cannot be read, or that is not a
    // chain of whole BGZF blocks ending in the end-of-file block.
    static std::vector<GzIndexEntry> BlockStarts(const std::string& bgzfFilename, int64_t& uncompressedSize);

    // Call once the file is closed: reads to its end-of-file block, completes
    // the block index file and waits for the thread. Later calls do nothing.
    void Finish();

    // The first failure, or OK; readable at any time.
    Status CurrentStatus() const { return static_cast<Status>(status_.load()); }
    // What the system said about that failure (the block index file's write
    // error, say); empty when it said nothing. Read only once CurrentStatus
    // is not OK.
    const std::string& FailureDetail() const { return detail_; }
    // The largest distance in bytes between the end of the growing file and
    // the reader, as recorded after catching up (each new record more than a
    // tenth above the last); 0 until the file has outgrown TrailingDistance.
    uint64_t MaxLag() const { return maxLag_.load(); }
    // After a successful Finish: the length of the uncompressed stream.
    int64_t UncompressedSize() const { return uncompressed_; }
    const std::string& GziFilename() const { return gzi_.Filename(); }

private:
    enum class Mode
    {
        TRAIL,
        DRAIN,
        STOP,
    };
    enum class BlockResult
    {
        READ,
        TRUNCATED,
        CORRUPT,
    };

    void Run() noexcept;
    void Trail();
    void Drain();
    BlockResult ReadBlock(int64_t fileSize);
    // The block at `at` of a file of `fileSize` bytes: its size in the file
    // and the size of its data.
    static BlockResult ReadBlockAt(int fd, int64_t at, int64_t fileSize, int64_t& blockSize, int64_t& dataSize);
    bool FileSize(int64_t& size) const;
    void Fail(Status status, const char* detail = "") noexcept;
    void Stop(Mode mode) noexcept;

    std::string filename_;
    int fd_ = -1;
    GzIndexWriter gzi_;

    // Touched by the thread only, and by others after joining it.
    int64_t consumed_ = 0;
    int64_t uncompressed_ = 0;
    bool lastBlockEmpty_ = false;

    // Written once, by the thread, before status_ leaves OK.
    std::string detail_;
    std::atomic<int32_t> status_{OK};
    std::atomic<uint64_t> maxLag_{0};

    std::mutex mutex_;
    std::condition_variable wake_;
    Mode mode_ = Mode::TRAIL;

    std::thread thread_;
};

}  // namespace Zelvor::BAM::internal
