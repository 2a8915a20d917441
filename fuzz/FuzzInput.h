#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zelvor::Fuzz {

// A file the readers can open by name, rewritten for every input. File-based
// decoders see exactly the bytes a user could hand them; the file lives in
// shared memory when there is some, so the disk is not worn by millions of
// rewrites.
class FuzzFile
{
public:
    explicit FuzzFile(const std::string& suffix);
    ~FuzzFile();

    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    const std::string& Name() const { return name_; }

    // The bytes as they are.
    void WriteRaw(const uint8_t* data, size_t size);
    // The bytes BGZF-compressed with the end-of-file block, so that mutations
    // reach the decoder behind the compression instead of the inflater's checks.
    void WriteBgzf(const uint8_t* data, size_t size);

private:
    std::string name_;
};

// Inputs of the compressed formats start with one mode byte: odd means the
// rest is written compressed, even that it is written as it is.
constexpr bool WantsCompression(uint8_t modeByte) { return (modeByte & 1) != 0; }

}  // namespace Zelvor::Fuzz
