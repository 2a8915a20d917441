#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <htslib/bgzf.h>

#include "bam/index/ZviFormat.h"
#include "bam/index/ZviSpillFile.h"

namespace Zelvor::BAM {

// One buffer of a column that went to the spill file.
struct ZviFieldBlock
{
    int64_t pos_;
    uint64_t numElements_;
};

// One index column under construction: values collect in a buffer of fixed
// byte size (64 KiB unless the builder is told otherwise), and full buffers go
// to the spill file, so memory stays fixed however many records are indexed.
// WriteTo copies the column's blocks, in order, into the index file.
template <typename T>
class ZviField
{
public:
    static constexpr size_t DefaultBufferBytes = 65536;

    explicit ZviField(size_t bufferBytes = DefaultBufferBytes) : capacity_{bufferBytes / sizeof(T)}
    {
        buffer_.reserve(capacity_);
    }

    void Add(T value) { buffer_.push_back(value); }
    bool IsFull() const { return buffer_.size() >= capacity_; }
    const std::vector<ZviFieldBlock>& Blocks() const { return blocks_; }

    // Parks the buffer in the spill file as host-order bytes and empties it.
    void Flush(ZviSpillFile& spill)
    {
        if (buffer_.empty()) return;
        const int64_t pos = spill.Append(buffer_.data(), buffer_.size() * sizeof(T));
        blocks_.push_back(ZviFieldBlock{pos, buffer_.size()});
        buffer_.clear();
    }

    // Writes every flushed block in file byte order; the buffer must be empty.
    void WriteTo(BGZF* out, ZviSpillFile& spill)
    {
        WriteTo(out, spill, [](T*, size_t) {});
    }

    // The same, with each block's values passed through transform(values,
    // count) first, in row order.
    template <typename Transform>
    void WriteTo(BGZF* out, ZviSpillFile& spill, Transform&& transform)
    {
        for (const auto& block : blocks_) {
            buffer_.resize(block.numElements_);
            spill.ReadAt(block.pos_, buffer_.data(), buffer_.size() * sizeof(T));
            transform(buffer_.data(), buffer_.size());
            WriteLittleEndian(out, buffer_.data(), buffer_.size());
        }
        buffer_.clear();
    }

private:
    size_t capacity_;
    std::vector<T> buffer_;
    std::vector<ZviFieldBlock> blocks_;
};

}  // namespace Zelvor::BAM
