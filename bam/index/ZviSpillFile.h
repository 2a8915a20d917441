#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Zelvor::BAM {

// The scratch file in which an index builder parks full column buffers until
// it writes the index. It is created afresh and exclusively: an existing file
// or link at that name is never opened, followed or truncated. The file is
// removed when the builder is done with it, whatever the outcome.
class ZviSpillFile
{
public:
    // Throws "index builder could not open temp file: <name>".
    explicit ZviSpillFile(std::string filename);
    ~ZviSpillFile();

    ZviSpillFile(const ZviSpillFile&) = delete;
    ZviSpillFile& operator=(const ZviSpillFile&) = delete;

    const std::string& Filename() const { return filename_; }

    // Writes the bytes at the end of the file; returns where they start.
    // Throws "index builder could not write temp file: <name> (<reason>)", or
    // the same with "seek in".
    int64_t Append(const void* data, size_t length);

    // Reads back exactly length bytes from the given position. Throws "index
    // builder could not read expected element count from temp file: <name>
    // (<reason>)", or the seek error of Append.
    void ReadAt(int64_t position, void* data, size_t length);

    // Closes and removes the file; later calls do nothing.
    void Remove() noexcept;

private:
    // Throws what + the file name + the system's reason (errno).
    [[noreturn]] void Fail(const char* what) const;

    std::string filename_;
    std::FILE* file_ = nullptr;
};

}  // namespace Zelvor::BAM
