// The optional fields of a SAM line as text, and the text written back from
// what was decoded.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "bam/record/SamTagCodec.h"

using namespace Zelvor::BAM;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto tags = SamTagCodec::Decode(text);
        (void)SamTagCodec::Decode(SamTagCodec::Encode(tags));
    } catch (const std::exception&) {
    }
    return 0;
}
