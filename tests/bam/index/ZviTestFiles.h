#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace Zelvor::Test {

// Little-endian byte images of index content, written independently of the
// code under test so that the expected bytes come from the format table.
class ByteImage
{
public:
    template <typename T>
    ByteImage& Put(T value)
    {
        static_assert(std::is_integral_v<T> || std::is_floating_point_v<T>);
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<char>(raw[i]));
        return *this;
    }
    ByteImage& PutText(const std::string& text)
    {
        bytes_ += text;
        return *this;
    }
    ByteImage& Header(uint32_t version, uint16_t sections, uint32_t numReads)
    {
        PutText(std::string{"ZVI\x01", 4}).Put(version).Put(sections).Put(numReads);
        bytes_.append(18, '\0');
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Writes bytes as a BGZF file, as the index writers do.
void WriteBgzfFile(const std::string& path, const std::string& content);

// The uncompressed content of a gzip (BGZF) file, read with zlib.
std::string ReadGzipFile(const std::string& path);

}  // namespace Zelvor::Test
