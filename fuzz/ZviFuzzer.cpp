// A ".zvi" read index file as found beside a BAM file.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "bam/index/ZviIndexIO.h"
#include "fuzz/FuzzInput.h"

using namespace Zelvor::BAM;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static Zelvor::Fuzz::FuzzFile file{".zvi"};
    // The first byte only picks the form, BGZF or raw; the rest is the file's content, empty for a
    // one-byte input.
    if (Zelvor::Fuzz::WantsCompression(data[0]))
        file.WriteBgzf(data + 1, size - 1);
    else
        file.WriteRaw(data + 1, size - 1);
    // A std::exception is an accepted outcome for a malformed file.
    try {
        const auto index = ZviIndexIO::Load(file.Name());
        (void)index;
    } catch (const std::exception&) {
    }
    return 0;
}
