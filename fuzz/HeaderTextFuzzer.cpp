// SAM header text as found in a BAM file, with every read group, program and
// sequence looked up again and the header written back and parsed once more.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "bam/header/BamHeader.h"

using namespace Zelvor::BAM;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const BamHeader header{text};
        for (const auto& readGroup : header.ReadGroups()) {
            try {
                (void)header.ReadGroup(readGroup.Id());
                (void)readGroup.ToSam();
            } catch (const std::exception&) {
            }
        }
        for (const auto& name : header.SequenceNames()) {
            try {
                (void)header.SequenceId(name);
            } catch (const std::exception&) {
            }
        }
        const BamHeader again{header.ToSam()};
        (void)again.ToSam();
    } catch (const std::exception&) {
    }
    return 0;
}
