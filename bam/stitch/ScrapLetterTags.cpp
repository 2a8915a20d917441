/*
 * Wraps the record's two scrap getters so that a failed read surfaces as a std::runtime_error
 * quoting the stored tag, replacing the getter's own exception.
 */
#include "bam/stitch/ScrapLetterTags.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "bam/record/SamTagCodec.h"

namespace Zelvor::BAM {
namespace {

[[noreturn]] void ThrowUnreadable(const BamRecord& record, const std::string& label, const std::string& wanted)
{
    // Holds this one tag, so the message doesn't quote the record's others.
    TagCollection tag;
    tag[label] = record.Impl().TagValue(label);
    throw std::runtime_error{record.FullName() + ": tag " + SamTagCodec::Encode(tag) + " does not hold " + wanted};
}

}  // namespace

VirtualRegionType StitchedScrapRegionType(const BamRecord& record)
{
    const std::string wanted = "a scrap region type (one of the characters A, B, F, H, L)";
    VirtualRegionType type{};
    try {
        type = record.ScrapRegionType();
    } catch (const std::exception&) {
        ThrowUnreadable(record, "sc", wanted);
    }
    // A getter that returns normally can still yield the zero value, which is no region type.
    if (type == VirtualRegionType{}) ThrowUnreadable(record, "sc", wanted);
    return type;
}

ZmwType StitchedScrapZmwType(const BamRecord& record)
{
    try {
        return record.ScrapZmwType();
    } catch (const std::exception&) {
        // Never returns, so no path leaves without a value.
        ThrowUnreadable(record, "sz", "a ZMW type character");
    }
}

}  // namespace Zelvor::BAM
