#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "bam/record/BamRecordTag.h"

namespace Zelvor::BAM {

struct EnumClassHash
{
    template <typename T>
    size_t operator()(T value) const
    {
        return static_cast<size_t>(static_cast<std::underlying_type_t<T>>(value));
    }
};

struct BamRecordTags
{
    struct BamRecordTagData
    {
        std::string label;
        // One value per pulse rather than one per base.
        bool isPulse;
    };

    // Built before main and only read afterwards; look it up with at(), so an
    // unknown value fails instead of adding a row.
    static const std::unordered_map<BamRecordTag, BamRecordTagData, EnumClassHash> tagLookup;

    // The label of a field row (QUAL, SEQ): these are not aux fields.
    static constexpr const char* FIELD_LABEL = "  ";

    // The two-letter label of a tag; fails with std::out_of_range for a value
    // outside the table.
    static const std::string& LabelFor(BamRecordTag tag) { return Row(tag).label; }
    static bool IsPulse(BamRecordTag tag) { return Row(tag).isPulse; }

private:
    static const BamRecordTagData& Row(BamRecordTag tag);
};

}  // namespace Zelvor::BAM
