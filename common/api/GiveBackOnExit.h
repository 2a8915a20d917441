#pragma once

#include <cstddef>
#include <tuple>

namespace Zelvor {

// What one such buffer may keep between reads: the buffers of reads of some
// tens of kb stay, those of longer reads go back.
inline constexpr size_t keptBufferBytes = size_t{1} << 20;

// Work buffers a thread keeps from one read to the next spare an allocation
// per read, but keep the size of the longest read the thread has ever seen.
// Those that have grown beyond `maxBytes` are given back instead; the next
// read that needs as much allocates it again.
template <typename Buffer>
void GiveBackIfLarger(Buffer& buffer, size_t maxBytes)
{
    if (buffer.capacity() * sizeof(typename Buffer::value_type) > maxBytes) Buffer().swap(buffer);
}

// GiveBackIfLarger on every buffer named, when the scope ends, however it ends.
template <typename... Buffers>
class GiveBackOnExit
{
public:
    explicit GiveBackOnExit(size_t maxBytes, Buffers&... buffers) : maxBytes_{maxBytes}, buffers_{buffers...} {}
    ~GiveBackOnExit()
    {
        std::apply([this](auto&... buffer) { (GiveBackIfLarger(buffer, maxBytes_), ...); }, buffers_);
    }
    GiveBackOnExit(const GiveBackOnExit&) = delete;
    GiveBackOnExit& operator=(const GiveBackOnExit&) = delete;

private:
    size_t maxBytes_;
    std::tuple<Buffers&...> buffers_;
};

}  // namespace Zelvor
