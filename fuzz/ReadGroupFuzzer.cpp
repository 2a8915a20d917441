// One @RG line and one DS description on their own: the first input line is
// decoded as a description, the whole input as a line.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "bam/header/ReadGroupInfo.h"

using namespace Zelvor::BAM;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ReadGroupInfo readGroup;
        readGroup.DecodeSamDescription(text.substr(0, text.find('\n')));
        (void)readGroup.EncodeSamDescription();
        (void)readGroup.ToSam();
    } catch (const std::exception&) {
    }
    try {
        const auto readGroup = ReadGroupInfo::FromSam(text);
        (void)ReadGroupInfo::FromSam(readGroup.ToSam());
        (void)readGroup.SequencingChemistry();
    } catch (const std::exception&) {
    }
    return 0;
}
