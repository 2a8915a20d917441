#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <htslib/bgzf.h>

namespace Zelvor::BAM {

// Layout of the uncompressed content of a ".zvi" file: a 32-byte header, then
// the sections, each column a plain little-endian array in row order.
namespace ZviFormat {

inline constexpr char Magic[4] = {'Z', 'V', 'I', '\x01'};
inline constexpr size_t HeaderSize = 32;
inline constexpr size_t ReservedSize = 18;

// Puts a value into file byte order, or back (the same swap both ways).
template <typename T>
T SwapToLittleEndian(T value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

}  // namespace ZviFormat

// A failed write to a BGZF stream, with errno as it was right after it.
struct BgzfWriteError : std::runtime_error
{
    BgzfWriteError(const std::string& message, int errorNumber) : std::runtime_error{message}, error{errorNumber} {}
    int error;
};

// bgzf_write that throws BgzfWriteError "Non-zero returned from bgzf_write().
// Out of disk space?" when the BGZF library reports a failure.
void bgzf_write_safe(BGZF* fp, const void* data, size_t length);

// Writes count values in file byte order.
template <typename T>
void WriteLittleEndian(BGZF* fp, const T* values, size_t count)
{
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        bgzf_write_safe(fp, values, count * sizeof(T));
    } else {
        std::vector<T> swapped(values, values + count);
        for (auto& v : swapped) v = ZviFormat::SwapToLittleEndian(v);
        bgzf_write_safe(fp, swapped.data(), count * sizeof(T));
    }
}

template <typename T>
void WriteLittleEndian(BGZF* fp, T value)
{
    WriteLittleEndian(fp, &value, 1);
}

// Writes the 32-byte header: magic, version, section bits, record count, reserved zeros.
void WriteZviHeader(BGZF* fp, uint32_t version, uint16_t sections, uint32_t numReads);

}  // namespace Zelvor::BAM
