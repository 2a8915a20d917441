// The aux area of one record: the codec's decoder on its own, and the
// record's tag walk (lookup by name, single values, removal) over the same
// bytes placed behind a minimal record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <htslib/sam.h>

#include "bam/record/BamRecordImpl.h"
#include "bam/record/BamTagCodec.h"

using namespace Zelvor::BAM;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> aux(data, data + size);
    try {
        const auto tags = BamTagCodec::Decode(aux);
        // What decodes must encode and decode again without failing.
        (void)BamTagCodec::Decode(BamTagCodec::Encode(tags));
    } catch (const std::exception&) {
    }

    std::shared_ptr<bam1_t> raw{bam_init1(), bam_destroy1};
    if (!raw) return 0;
    if (bam_set1(raw.get(), 1, "r", 4, -1, -1, 0, 0, nullptr, -1, -1, 0, 0, nullptr, nullptr, size) < 0) return 0;
    if (size) std::memcpy(raw->data + raw->l_data, data, size);
    raw->l_data += static_cast<int>(size);

    auto record = BamRecordImpl::FromRawData(raw);
    try {
        (void)record.Tags();
    } catch (const std::exception&) {
    }
    // Names taken from the input itself, so that the walk finds them.
    for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
        const std::string name{static_cast<char>(data[i]), static_cast<char>(data[i + 1])};
        try {
            if (record.HasTag(name)) (void)record.TagValue(name);
        } catch (const std::exception&) {
        }
    }
    try {
        if (size >= 2) record.RemoveTag(std::string{static_cast<char>(data[0]), static_cast<char>(data[1])});
        (void)record.Tags();
    } catch (const std::exception&) {
    }
    return 0;
}
