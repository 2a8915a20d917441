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

// One index column under construction: values collect in a 64 KiB buffer, and
// full buffers go to the spill file, so memory stays fixed however many
// records are indexed. WriteTo copies the column's blocks, in order, into the
// index file.
template <typename T>
class ZviField
{
public:
    static constexpr size_t BufferBytes = 65536;
    static constexpr size_t Capacity = BufferBytes / sizeof(T);

    ZviField() { buffer_.reserve(Capacity); }

    void Add(T value) { buffer_.push_back(value); }
    bool IsFull() const { return buffer_.size() >= Capacity; }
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
        for (const auto& block : blocks_) {
            buffer_.resize(block.numElements_);
            spill.ReadAt(block.pos_, buffer_.data(), buffer_.size() * sizeof(T));
            WriteLittleEndian(out, buffer_.data(), buffer_.size());
        }
        buffer_.clear();
    }

private:
    std::vector<T> buffer_;
    std::vector<ZviFieldBlock> blocks_;
};

}  // namespace Zelvor::BAM
